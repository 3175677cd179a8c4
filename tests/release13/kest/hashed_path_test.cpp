/*
 * Pins down how a slash-separated text becomes a list of hashed components with indices, a count
 * of leading parent steps and a flag for the ending. Set splits and trims the text, then passes
 * the components to BuildHashList, which takes the bracketed index off and hashes the name that is
 * left. The case table drives both through Set. The remaining tests cover the default state, a
 * rejected negative index and BuildHashList called directly.
 */
#include "release13/kest/kestEntityHashedPath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "release13/kest/kestException.h"

namespace {

using kest::Entity::BuildHashList;
using kest::Entity::HashedPath;

struct Entry {
    std::string name;
    std::int32_t index;
};

struct HashedPathCase {
    const char* label;
    std::string text;
    std::vector<Entry> entries;
    // False for "a/b/" and also for empty or blank texts; true for "../..", although that gives no
    // entries.
    bool noTrailingSlash;
    // Counts only the ".." steps before the first named component: "../../x" gives 2, while
    // "x/../y" gives 0 and keeps ".." as an entry.
    std::int32_t parentCount;
};

class KestHashedPath : public ::testing::TestWithParam<HashedPathCase> {};

TEST_P(KestHashedPath, ParsesComponentsIndicesAndParents) {
    const HashedPathCase& c = GetParam();
    HashedPath path;
    path.Set(c.text);
    ASSERT_EQ(path.entries.size(), c.entries.size());
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(path.entries[i].hashedName, kestHashedName(c.entries[i].name));
        // Name equality compares digests only, so the text needs its own check.
        EXPECT_EQ(path.entries[i].hashedName.text, c.entries[i].name);
        EXPECT_EQ(path.entries[i].index, c.entries[i].index);
    }
    EXPECT_EQ(path.noTrailingSlash, c.noTrailingSlash);
    EXPECT_EQ(path.parentCount, c.parentCount);
    EXPECT_EQ(path.reserved, 0);

    // Setting the same text again, over the previous content, gives the same digests.
    path.Set(c.text);
    // A second Set must replace the entries, not append: "a/b[2]/c" still gives three.
    ASSERT_EQ(path.entries.size(), c.entries.size());
    const HashedPath fresh(c.text);
    for (std::size_t i = 0; i < c.entries.size(); ++i)
        EXPECT_EQ(path.entries[i].hashedName, fresh.entries[i].hashedName);
}

// The last '[' starts the index, so "a[1][2]" is name "a[1]" with index 2, but a '[' in first
// place stays part of the name. The index takes the leading digits: "12x" gives 12, no digits give
// 0, and a value too large stops at INT32_MAX. Blanks are trimmed around the whole component
// before the bracket is split off, which is why "b [1]" leaves the name "b " with its blank.
INSTANTIATE_TEST_SUITE_P(
    Cases, KestHashedPath,
    ::testing::Values(HashedPathCase{"Indexed", "a/b[2]/c", {{"a", 0}, {"b", 2}, {"c", 0}}, true, 0},
                      HashedPathCase{"TrailingSlash", "a/b/", {{"a", 0}, {"b", 0}}, false, 0},
                      HashedPathCase{"Parents", "../../x", {{"x", 0}}, true, 2},
                      HashedPathCase{"InnerParent", "x/../y", {{"x", 0}, {"..", 0}, {"y", 0}}, true, 0},
                      HashedPathCase{"OnlyParents", "../..", {}, true, 2},
                      HashedPathCase{"Backslash", "a\\b", {{"a", 0}, {"b", 0}}, true, 0},
                      HashedPathCase{"DoubleBackslash", "a\\\\b", {{"a", 0}, {"b", 0}}, true, 0},
                      HashedPathCase{"DoubleSlash", "a//b", {{"a", 0}, {"b", 0}}, true, 0},
                      HashedPathCase{"Blanks", "  a / b [1] / ", {{"a", 0}, {"b ", 1}}, false, 0},
                      HashedPathCase{"EmptyBrackets", "b[]", {{"b", 0}}, true, 0},
                      HashedPathCase{"NotANumber", "b[x]", {{"b", 0}}, true, 0},
                      HashedPathCase{"Unclosed", "b[3", {{"b", 3}}, true, 0},
                      HashedPathCase{"LeadingDigits", "b[12x]", {{"b", 12}}, true, 0},
                      HashedPathCase{"SignAndBlanks", "b[ +7]", {{"b", 7}}, true, 0},
                      HashedPathCase{"Huge", "b[99999999999]", {{"b", INT32_MAX}}, true, 0},
                      HashedPathCase{"MinusZero", "b[-0]", {{"b", 0}}, true, 0},
                      HashedPathCase{"BracketFirst", "[4]", {{"[4]", 0}}, true, 0},
                      HashedPathCase{"CloseBeforeOpen", "a]b[5", {{"a]b[5", 0}}, true, 0},
                      HashedPathCase{"CloseOnly", "x]y", {{"x]y", 0}}, true, 0},
                      HashedPathCase{"LastBracketsCount", "a[1][2]", {{"a[1]", 2}}, true, 0},
                      HashedPathCase{"Empty", "", {}, false, 0}, HashedPathCase{"BlanksOnly", "   ", {}, false, 0},
                      HashedPathCase{"SlashOnly", "/", {}, false, 0}),
    [](const ::testing::TestParamInfo<HashedPathCase>& info) { return std::string(info.param.label); });

TEST(KestHashedPath, DefaultState) {
    const HashedPath path;
    EXPECT_TRUE(path.entries.empty());
    EXPECT_EQ(path.reserved, 0);
    EXPECT_FALSE(path.noTrailingSlash);
    EXPECT_EQ(path.parentCount, 0);
}

struct NegativeCase {
    std::string text;
    std::string argumentName;
    bool noTrailingSlash;
};

TEST(KestHashedPath, NegativeIndexThrowsAndLeavesThePathReset) {
    const NegativeCase cases[] = {
        {"b[-1]", "List = b[-1]", true},
        {"../a/b[-2]/", "List = ../a/b[-2]/", false},
    };
    for (const NegativeCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting with three entries shows that a failed Set clears the old content too.
        HashedPath path("x/y[3]/z");
        try {
            path.Set(c.text);
            ADD_FAILURE() << "no exception";
        } catch (const kestArgumentException& e) {
            EXPECT_EQ(e.title, "Invalid argument value");
            // The message quotes the whole path text, not just the component with the bad index.
            EXPECT_EQ(e.description, "The argument '" + c.argumentName +
                                         "' went out of range or is invalid. Following values are requested: "
                                         "Positive index.");
            EXPECT_EQ(e.fileName, "kestEntityPath");
            EXPECT_EQ(e.functionName, "BuildHashList");
            EXPECT_TRUE(e.flag);
        }
        EXPECT_TRUE(path.entries.empty());
        EXPECT_EQ(path.parentCount, 0);
        // The flag already describes the new text when the exception leaves Set, whereas
        // parentCount is 0 even for the text that starts with "../".
        EXPECT_EQ(path.noTrailingSlash, c.noTrailingSlash);
    }
}

TEST(KestBuildHashList, TakesComponentsAsGiven) {
    // No trimming here: Set trims before it calls.
    const kest::Entity::HashList list = BuildHashList({" a ", "b[1]", ""}, true);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].hashedName, kestHashedName(" a "));
    EXPECT_EQ(list[1].hashedName, kestHashedName("b"));
    EXPECT_EQ(list[1].index, 1);
    // An empty component becomes an entry here, while Set drops the one in "a//b" before the call.
    EXPECT_EQ(list[2].hashedName, kestHashedName(""));
    EXPECT_TRUE(BuildHashList({}, false).empty());
}

}  // namespace
