// Finding the name an author meant: a configuration's element or attribute name among a
// release's fixed names, a file name among the names in a folder.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonwerk::tool {

// Edits (insert, delete, replace, swap two neighbours) that turn one text into the other,
// byte by byte.
std::size_t EditDistance(std::string_view from, std::string_view to);

// The candidate the author most likely meant by name: the same name in another letter case
// first, else the nearest by edits once letter case is ignored, when it is near enough for a
// typo (one edit in short names, two in longer ones). Nothing when no candidate is that near
// or when name itself is a candidate.
std::optional<std::string> NearestName(std::string_view name, const std::vector<std::string>& candidates);

// The entries of a folder (names only, no links followed); empty when it cannot be read.
std::vector<std::string> FolderEntries(const std::string& folder);

}  // namespace tonwerk::tool
