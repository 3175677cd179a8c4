/*
 * Parses a textual path into hashed names with indexes. HashedPath::Set resets its fields, turns
 * the separators into '/', and passes the split components to BuildHashList, which separates each
 * name from its bracket number. Set then takes the parent steps off the front of that list and
 * moves the rest into entries.
 */
#include "release13/kest/kestEntityHashedPath.h"

#include <climits>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "release13/kest/kestException.h"

namespace kest::Entity {

namespace {

// atoi's reading (blanks, sign, leading digits, else 0), but clamped instead of overflowing.
std::int32_t DecimalValue(const std::string& text) {
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

}  // namespace

HashList BuildHashList(const kestStrings& components, bool noTrailingSlash) {
    HashList list;
    list.reserve(components.size());
    for (const std::string& component : components) {
        // npos (no bracket) lies after every real position.
        const std::size_t open = component.rfind('[');
        const std::size_t close = component.rfind(']');
        HashListEntry entry;
        // "b[2]" gives name "b" and index 2, and so does "b[2" with its bracket left open. Without
        // '[', with a ']' before it, or with nothing in front of it as in "[2]", the whole
        // component is the name.
        if (open >= close || open == 0) {
            entry.hashedName = kestHashedName(component);
        } else {
            const std::size_t length = close == std::string::npos ? std::string::npos : close - open - 1;
            const std::int32_t index = DecimalValue(component.substr(open + 1, length));
            if (index < 0)
                throw kestArgumentException("List = " + kestJoin(components, noTrailingSlash), "Positive index",
                                            "kestEntityPath", "BuildHashList", __LINE__, true);
            entry.hashedName = kestHashedName(component.substr(0, open));
            entry.index = index;
        }
        list.push_back(std::move(entry));
    }
    return list;
}

void HashedPath::Set(const std::string& text) {
    entries.clear();
    reserved = 0;
    noTrailingSlash = false;
    parentCount = 0;
    if (text.empty()) return;

    std::string normalised = kestReplace(text, "//", "/", true, false);
    normalised = kestReplace(normalised, "\\\\", "/", true, false);
    normalised = kestReplace(normalised, "\\", "/", true, false);
    if (normalised.empty()) return;
    // "a/b" gives true and "a/b/" false; taken from the text before it is cut into components.
    noTrailingSlash = normalised.back() != '/';

    HashList list = BuildHashList(kestSplit(normalised, '/', true, true), noTrailingSlash);

    const kestHashedName parent("..");
    // Only the leading run is counted: "../../a" gives parentCount 2 and one entry, while a ".."
    // after a name stays an entry.
    std::size_t parents = 0;
    while (parents < list.size() && list[parents].hashedName == parent) ++parents;
    parentCount = static_cast<std::int32_t>(parents);
    entries.assign(std::make_move_iterator(list.begin() + static_cast<std::ptrdiff_t>(parents)),
                   std::make_move_iterator(list.end()));
}

}  // namespace kest::Entity
