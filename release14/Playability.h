// Whether release 1.4 would play a sound file, for the content check tool. The answer comes
// from the loading code that playback itself uses.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/audio/xaudio2.h"

namespace release14 {

using tonwerk::audio::WAVEFORMATEX;
using tonwerk::audio::XAUDIO2_BUFFER;

// Nothing when release 1.4 would play the file; otherwise why not: "Loading failed." and
// what failed, or why a loaded file would still not be heard. fromConfiguration: the file is
// named by a configuration, so it must lie inside the Assets folder.
std::optional<std::string> WhyNotPlayable(const std::wstring& path, bool fromConfiguration = false);

// The same, and when the file plays, inspect sees its samples as playback would get them (for
// the check tool's levels, so that a file is read once for both).
using InspectSamples = std::function<void(const WAVEFORMATEX& format, const XAUDIO2_BUFFER& buffer)>;
std::optional<std::string> WhyNotPlayable(const std::wstring& path, bool fromConfiguration,
                                          const InspectSamples& inspect);

}  // namespace release14
