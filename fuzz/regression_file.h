// Regression inputs are kept as text: XML and paths as they are, binary inputs as `.hex`
// files (pairs of hex digits; blanks and line breaks are ignored, `#` starts a comment that
// runs to the end of the line), so that no binary is committed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tonwerk::fuzz {

// The input a regression file stands for; nothing when it cannot be read or a `.hex` file
// holds anything but hex digit pairs and comments.
std::optional<std::vector<std::uint8_t>> ReadRegressionFile(const std::string& path);

// The regular files directly in a folder (not below it), sorted by name; a file given
// instead of a folder is itself the list.
std::vector<std::string> RegressionFiles(const std::string& fileOrFolder);

}  // namespace tonwerk::fuzz
