// Whether release 1.4 would play a sound file, for the content check tool. The answer comes
// from the loading code that playback itself uses.
#pragma once

#include <optional>
#include <string>

namespace release14 {

// Nothing when release 1.4 would play the file; otherwise why not: "Loading failed." and
// what failed, or why a loaded file would still not be heard. fromConfiguration: the file is
// named by a configuration, so it must lie inside the Assets folder.
std::optional<std::string> WhyNotPlayable(const std::wstring& path, bool fromConfiguration = false);

}  // namespace release14
