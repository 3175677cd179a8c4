// Whether release 1.3 would play a sound file, for content authors' checks.
#pragma once

#include <optional>
#include <string>

namespace release13 {

// Nothing when release 1.3 would play the file that the joined path names, else the reason:
// the extension rule, or the loader's "title: description", or "no sample data"; for a file
// that a configuration names (fromConfiguration) also that it lies outside the Assets folder.
// The same loading code as playback, so the WAV reader's message boxes are shown as usual.
std::optional<std::string> WhyNotPlayable(const std::string& joinedPath, bool fromConfiguration = false);

}  // namespace release13
