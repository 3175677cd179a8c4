// Hints that go with a release's reason for not playing a file: what would fix it. The
// release's own text stays as it is; a hint is said after it.
#pragma once

#include <optional>
#include <string>

namespace tonwerk::tool {

// What the author can do about a file the release refused. path: the joined path as the
// release opens it ('/' or '\', relative to the current folder); name: the file name as the
// configuration or the user gave it. Nothing when there is nothing to add. Hints:
// - the accepted formats, with the file's own, when the loader refused its format;
// - the nearest existing name (letter case, small edits) of the first part of the path that
//   does not exist;
// - a name that begins or ends in a blank;
// - an extension in the wrong letter case, or one that no release plays;
// - a WAV file named .ogg, an Ogg file named .wav.
std::optional<std::string> HintFor(const std::string& path, const std::string& name, const std::string& reason);

// The nearest existing name for the first part of path (a file or folder, '/' or '\') that
// does not exist, as "did you mean ...?"; nothing when the path exists or nothing is near.
std::optional<std::string> NearestExistingHint(const std::string& path);

}  // namespace tonwerk::tool
