/*
 * Checks the text helpers on narrow and wide strings: conversion, trimming, searching, splitting,
 * replacing, joining and lower case. The functions build on common rules, so the tables belong
 * together: splitting skips the overlapping matches that the search reports, and replacing puts
 * split parts together with a new separator. The tables for trimming, splitting and replacing run
 * each case a second time on widened text. Lower case depends on environment variables, which a
 * fixture saves and restores around each test.
 */
#include "release13/kest/kestText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using namespace std::string_literals;

TEST(KestText, ToWideReadsUtf8ElseEachByte) {
    EXPECT_EQ(kestToWide(""), u"");
    EXPECT_EQ(kestToWide("Assets/a.xml"), u"Assets/a.xml");
    EXPECT_EQ(kestToWide("\xC3\xA4.wav"), u"\u00E4.wav");  // UTF-8
    EXPECT_EQ(kestToWide("\xE4.wav"), u"\u00E4.wav");      // not UTF-8: the byte's code
    EXPECT_EQ(kestToWide("\xE2\x82\xAC"), u"\u20AC");
    // The s suffix keeps all five characters in the argument, so it is the function that stops at
    // the zero and not the literal.
    EXPECT_EQ(kestToWide("ab\0cd"s), u"ab");  // ends at the first zero
}

TEST(KestText, ToNarrowKeepsCodesUpTo255) {
    EXPECT_EQ(kestToNarrow(u""), "");
    EXPECT_EQ(kestToNarrow(u"\u20AC"), "?");     // 8364
    EXPECT_EQ(kestToNarrow(u"\u00E4"), "\xE4");  // 228
    // 255 is the last code that fits a byte, and 256 is the first to become a question mark.
    EXPECT_EQ(kestToNarrow(u"\u00FF\u0100"), "\xFF?");
    EXPECT_EQ(kestToNarrow(u"a\0b"s), "a");
    // The way back does not write UTF-8: two bytes become one character, U+00E4, which returns as
    // the single byte 0xE4.
    EXPECT_EQ(kestToNarrow(kestToWide("\xC3\xA4")), "\xE4");
}

TEST(KestText, Concat) {
    EXPECT_EQ(kestConcat("ab"s, "cd"s), "abcd");
    EXPECT_EQ(kestConcat("ab"s, "."), "ab.");
    EXPECT_EQ(kestConcat(u"ab"s, u"cd"s), u"abcd");
    EXPECT_EQ(kestConcat(u"name"s, u"."), u"name.");
}

struct TrimCase {
    std::string text;
    std::string trimmed;
};

class KestTrim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(KestTrim, RemovesCodesUpTo32AtBothEnds) {
    EXPECT_EQ(kestTrim(GetParam().text), GetParam().trimmed);
    // The wide form trims the same codes.
    const std::u16string wide(GetParam().text.begin(), GetParam().text.end());
    // Where char is signed, this copy turns 0xE4 into 0xFFE4 instead of 0x00E4. Input and
    // expectation are widened alike, and both values lie above 32, so the comparison holds either
    // way.
    const std::u16string expected(GetParam().trimmed.begin(), GetParam().trimmed.end());
    EXPECT_EQ(kestTrim(wide), expected);
}

// Bytes must be compared as unsigned: 0x80 and 0xE4 are negative in a signed char and would be
// trimmed as codes below 32. The border lies between 0x20, which goes, and 0x21, which stays. A
// zero is trimmed like a blank.
INSTANTIATE_TEST_SUITE_P(Cases, KestTrim,
                         ::testing::Values(TrimCase{"", ""}, TrimCase{"abc", "abc"}, TrimCase{"  a b  ", "a b"},
                                           TrimCase{" \t\r\n\v\f ", ""}, TrimCase{"\x01x\x1F\x20", "x"},
                                           TrimCase{"\0a\0"s, "a"}, TrimCase{"\xE4 x \xFF", "\xE4 x \xFF"},
                                           TrimCase{" \x80 ", "\x80"}, TrimCase{"\x21", "\x21"}));

TEST(KestText, TrimWideKeepsCodesAbove32) {
    EXPECT_EQ(kestTrim(u"\u00A0a\u3000"), u"\u00A0a\u3000");
    // The low byte of U+0100 is zero, so a comparison cut down to eight bits would wrongly trim
    // it.
    EXPECT_EQ(kestTrim(u" \u0100 "), u"\u0100");
}

// A range holds the first and the last index of a match, both inclusive, so a single character
// gives {1, 1}. The search goes on one position after each start, hence the overlap in "aaa". An
// empty pattern matches nowhere.
TEST(KestText, FindAll) {
    EXPECT_EQ(kestFindAll("a/b/c"s, '/'), (kestRanges{{1, 1}, {3, 3}}));
    EXPECT_EQ(kestFindAll("aaa"s, "aa"s), (kestRanges{{0, 1}, {1, 2}}));  // overlapping
    EXPECT_EQ(kestFindAll("a///b"s, "//"s), (kestRanges{{1, 2}, {2, 3}}));
    EXPECT_EQ(kestFindAll("abc"s, ""s), kestRanges{});
    EXPECT_EQ(kestFindAll("ab"s, "abc"s), kestRanges{});
    EXPECT_EQ(kestFindAll(""s, 'a'), kestRanges{});
    EXPECT_EQ(kestFindAll(""s, "a"s), kestRanges{});
    EXPECT_EQ(kestFindAll("abc"s, "abc"s), (kestRanges{{0, 2}}));
    EXPECT_EQ(kestFindAll(u"x\\y\\"s, u'\\'), (kestRanges{{1, 1}, {3, 3}}));
    EXPECT_EQ(kestFindAll(u"\u00E4\u00E4\u00E4"s, u"\u00E4\u00E4"s), (kestRanges{{0, 1}, {1, 2}}));
}

struct SplitCase {
    std::string text;
    std::string separator;
    bool trimParts;
    bool removeEmpty;
    kestStrings parts;
};

class KestSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(KestSplit, CutsAtEveryNonOverlappingSeparator) {
    const SplitCase& c = GetParam();
    EXPECT_EQ(kestSplit(c.text, c.separator, c.trimParts, c.removeEmpty), c.parts);
    // A separator of one character also goes through the overload that takes a character, and both
    // must agree.
    if (c.separator.size() == 1) {
        EXPECT_EQ(kestSplit(c.text, c.separator[0], c.trimParts, c.removeEmpty), c.parts);
    }
    // The wide form splits the same way.
    const std::u16string wideText(c.text.begin(), c.text.end());
    const std::u16string wideSeparator(c.separator.begin(), c.separator.end());
    kestWideStrings wideParts;
    for (const std::string& part : c.parts) wideParts.emplace_back(part.begin(), part.end());
    EXPECT_EQ(kestSplit(wideText, wideSeparator, c.trimParts, c.removeEmpty), wideParts);
}

// In "a///b" the matches are 1-2 and 2-3; the second begins inside the first and is skipped, so
// "/b" remains. "aaaa" is cut at 0-1 and 2-3, which leaves three empty parts. Without any match
// the text comes back whole and both flags are ignored, so "" gives one empty part, while ",,"
// with both flags gives an empty list.
INSTANTIATE_TEST_SUITE_P(
    Cases, KestSplit,
    ::testing::Values(SplitCase{"a/b/c", "/", false, false, {"a", "b", "c"}},
                      SplitCase{"a///b", "//", false, false, {"a", "/b"}},  // the overlapping match is skipped
                      SplitCase{"a////b", "//", false, false, {"a", "", "b"}},
                      SplitCase{"aaa", "aa", false, false, {"", "a"}},
                      SplitCase{"aaaa", "aa", false, false, {"", "", ""}}, SplitCase{"aaaa", "aa", true, true, {}},
                      SplitCase{"", "/", false, false, {""}},
                      SplitCase{"", "/", true, true, {""}},  // no separator: the text, untouched
                      SplitCase{"  x  ", "/", true, true, {"  x  "}},
                      SplitCase{"/a//b/", "/", false, false, {"", "a", "", "b", ""}},
                      SplitCase{"/a//b/", "/", false, true, {"a", "b"}},
                      SplitCase{" a , , b ", ",", false, false, {" a ", " ", " b "}},
                      SplitCase{" a , , b ", ",", true, false, {" a ", " ", " b "}},  // trim only with removeEmpty
                      SplitCase{" a , , b ", ",", false, true, {" a ", " ", " b "}},
                      SplitCase{" a , , b ", ",", true, true, {"a", "b"}}, SplitCase{",,", ",", true, true, {}},
                      SplitCase{"ab", "abc", true, true, {"ab"}}, SplitCase{"a.b", "", false, false, {"a.b"}}));

struct ReplaceCase {
    std::string text;
    std::string from;
    std::string to;
    bool trim;
    bool removeEmpty;
    std::string result;
};

class KestReplace : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(KestReplace, JoinsThePartsWithTheReplacement) {
    const ReplaceCase& c = GetParam();
    EXPECT_EQ(kestReplace(c.text, c.from, c.to, c.trim, c.removeEmpty), c.result);
    const auto wide = [](const std::string& s) { return std::u16string(s.begin(), s.end()); };
    EXPECT_EQ(kestReplace(wide(c.text), wide(c.from), wide(c.to), c.trim, c.removeEmpty), wide(c.result));
}

// "aaa" splits into "" and "a", and joining them with "b" gives "ba". With trim alone the parts
// keep their blanks and just the ends of the result lose them, even when nothing matched: "  x  "
// becomes "x". With removeEmpty as well, each part is trimmed before joining.
INSTANTIATE_TEST_SUITE_P(
    Cases, KestReplace,
    ::testing::Values(
        ReplaceCase{"a/b/c", "/", "\\", false, false, "a\\b\\c"},
        ReplaceCase{" a / b ", "/", "\\", true, false, "a \\ b"},  // only the whole is trimmed
        ReplaceCase{" a / b ", "/", "\\", true, true, "a\\b"}, ReplaceCase{"a//b", "/", "\\", false, true, "a\\b"},
        ReplaceCase{"a///b", "//", "/", true, false, "a//b"}, ReplaceCase{"aaa", "aa", "b", false, false, "ba"},
        ReplaceCase{"//", "/", "x", true, true, "//"},  // nothing left: unchanged
        ReplaceCase{"  x  ", "/", "\\", true, false, "x"}, ReplaceCase{"  x  ", "/", "\\", false, false, "  x  "},
        ReplaceCase{"", "/", "\\", true, false, ""}, ReplaceCase{"x/", "/", "", false, false, "x"}));

TEST(KestText, RemoveEmptyKeepsOrder) {
    kestStrings narrow = {"", "a", "", "b", ""};
    kestRemoveEmpty(narrow);
    EXPECT_EQ(narrow, (kestStrings{"a", "b"}));
    // A single blank is not empty and stays, since nothing is trimmed here.
    kestWideStrings wide = {u"x", u"", u" "};
    kestRemoveEmpty(wide);
    EXPECT_EQ(wide, (kestWideStrings{u"x", u" "}));
}

TEST(KestText, Contains) {
    EXPECT_TRUE(kestContains(u"a.b", u'.'));
    EXPECT_FALSE(kestContains(u"ab", u'.'));
    EXPECT_FALSE(kestContains(u"", u'.'));
}

// The flag leaves out the slash after the last part. Two empty parts would give "//" and so give
// "/" with it, while an empty list has no slash to leave out.
TEST(KestText, Join) {
    EXPECT_EQ(kestJoin({"a", "b"}, false), "a/b/");
    EXPECT_EQ(kestJoin({"a", "b"}, true), "a/b");
    EXPECT_EQ(kestJoin({"a"}, true), "a");
    EXPECT_EQ(kestJoin({}, false), "");
    EXPECT_EQ(kestJoin({}, true), "");
    EXPECT_EQ(kestJoin({"", ""}, true), "/");
}

// kestToLower reads the user's locale from the environment each time; the fixture restores it.
class KestToLower : public ::testing::Test {
protected:
    // The value is copied into a string because a later setenv may invalidate the pointer from
    // getenv. A variable that is not set leaves its optional empty.
    void SetUp() override {
        for (const char* name : kNames)
            if (const char* value = std::getenv(name)) saved[Index(name)] = value;
    }
    // Runs after a failed test too, so a changed locale does not reach later tests. Variables that
    // were unset before are removed again, as an empty value is not the same as none.
    void TearDown() override {
        for (const char* name : kNames) {
            if (saved[Index(name)])
                setenv(name, saved[Index(name)]->c_str(), 1);
            else
                unsetenv(name);
        }
    }
    // Finds the slot in saved that belongs to a name. The callers pass entries of kNames, so the
    // final return is not reached; a new name needs the sizes and this bound raised together.
    static std::size_t Index(const char* name) {
        for (std::size_t i = 0; i < 3; ++i)
            if (std::string(kNames[i]) == name) return i;
        return 0;
    }
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::optional<std::string> saved[3];
};

#ifdef _WIN32
// Windows names the user's locale itself (GetUserDefaultLocaleName; the variables do not count).
TEST(KestToLowerOnWindows, LowersUnderTheUsersWindowsLocale) {
    EXPECT_EQ(kestToLower("ABC"), "abc");
    EXPECT_EQ(kestToLower("Assets/Merrow/WAV.Xml"), "assets/merrow/wav.xml");
    EXPECT_EQ(kestToLower("CUE "), "cue ");
    EXPECT_EQ(kestToLower(""), "");
}
#else
TEST_F(KestToLower, LowersUnderTheUserLocale) {
    for (const char* locale : {"C.UTF-8", "POSIX", "C"}) {
        SCOPED_TRACE(locale);
        // LC_ALL takes precedence over LC_CTYPE and LANG, so setting it alone decides the locale
        // whatever the user has set.
        setenv("LC_ALL", locale, 1);
        EXPECT_EQ(kestToLower("ABC"), "abc");
        EXPECT_EQ(kestToLower("Assets/Merrow/WAV.Xml"), "assets/merrow/wav.xml");
        EXPECT_EQ(kestToLower(""), "");
        EXPECT_EQ(kestToLower("\xC4\xD6 abc 09"), "\xC4\xD6 abc 09");  // no mapping for these bytes
    }
}

TEST_F(KestToLower, NoLocaleVariableMeansTheClassicLocale) {
    // All three have to go, as any one left over from the user's environment could still name a
    // locale.
    for (const char* name : kNames) unsetenv(name);
    EXPECT_EQ(kestToLower("WAV"), "wav");
}

TEST_F(KestToLower, UnknownLocaleNameThrowsTheRuntimeError) {
    setenv("LC_ALL", "xx_NOWHERE.bogus", 1);
    try {
        kestToLower("ABC");
        // Without this a call that returns normally would pass the test. An exception of another
        // type is not caught below, and GoogleTest reports it as a failure.
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "bad locale name");
    }
}
#endif

}  // namespace
