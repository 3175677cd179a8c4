// The entries of folders, each read once while a listing scope is open: a tool that asks about
// thousands of names in one folder (case lookups, the nearest name for a typo) reads it once
// instead of once per name. Playback never opens a scope: it sees every change on disk.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"

namespace tonwerk::platform {

// One folder's entries in byte order (no "." or ".."); empty when it cannot be read.
struct FolderListing {
    std::vector<std::string> names;
};

// While one lives, ListFolder keeps what it read; the last one to end forgets it all.
class TONWERK_PLATFORM_API FolderListingScope {
public:
    FolderListingScope();
    ~FolderListingScope();
    FolderListingScope(const FolderListingScope&) = delete;
    FolderListingScope& operator=(const FolderListingScope&) = delete;
};

// The entries of directory (a file-system name, "" for the current folder), from the scope's
// store when a scope is open and the folder was read before.
TONWERK_PLATFORM_API std::shared_ptr<const FolderListing> ListFolder(const std::string& directory);

// How often a folder was read from disk since the process began, for tests of the above.
TONWERK_PLATFORM_API std::size_t FolderReads();

namespace detail {
// The case lookup of ResolvePath through the scope's store: the smallest entry whose folded
// name (by fold) equals that of name. Nothing, with cached false, when no scope is open.
std::optional<std::string> CachedCaseVariant(const std::string& directory, std::string_view name,
                                             std::u32string (*fold)(std::string_view), bool& cached);
}  // namespace detail

}  // namespace tonwerk::platform
