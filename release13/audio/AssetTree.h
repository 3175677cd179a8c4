// Content stays in its tree: a configuration, and every file that a configuration names, lies
// inside the Assets folder. What content names outside it is a file that is not there.
#pragma once

#include "release13/kest/kestEntityPath.h"

namespace release13 {

// Why a file that a configuration names is not played when it lies outside the tree.
constexpr const char* kOutsideAssetTree =
    "the file lies outside the Assets folder, and a configuration may name only files inside it";

// Whether what the path's FullPath opens lies inside the Assets folder of the current
// directory, after ".." and every symbolic link (tonwerk::platform::IsInTree).
bool InAssetTree(const kest::Entity::Path& path);

}  // namespace release13
