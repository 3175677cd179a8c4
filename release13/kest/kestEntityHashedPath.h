// kest::Entity::HashedPath: an entity path such as "a/b[2]/c" as a list of hashed components,
// each with its bracket index; leading ".." components are counted instead of stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "release13/kest/kestHash.h"
#include "release13/kest/kestText.h"

namespace kest::Entity {

struct HashListEntry {
    kestHashedName hashedName;  // the text before the last '[', or the whole component
    std::int32_t index = 0;     // the number in the brackets; 0 without one
};

using HashList = std::vector<HashListEntry>;

// One entry per component. A negative bracket index throws kestArgumentException; the flag
// only shapes the component list quoted in its description.
HashList BuildHashList(const kestStrings& components, bool noTrailingSlash);

class HashedPath {
public:
    HashedPath() = default;
    explicit HashedPath(const std::string& text) { Set(text); }

    // Parses '/'- or '\'-separated text. On a failure of BuildHashList the path stays reset.
    void Set(const std::string& text);

    HashList entries;
    std::int32_t reserved = 0;
    bool noTrailingSlash = false;
    std::int32_t parentCount = 0;
};

}  // namespace kest::Entity
