/*
 * Checks how Path cuts text into directories, a name and an extension, and joins them again with
 * backslashes. A table of texts covers the parsing, and single tests then change, copy and clear a
 * path to see which parts and which file name digest survive. The last two tests create real files
 * in a temporary directory and make it current, because opening by FullPath() and resolving by
 * AbsolutePath() both depend on the current directory.
 */
#include "release13/kest/kestEntityPath.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/temp_dir.h"

namespace {

using kest::Entity::Path;

// The values are given by position, so the field order matters. fullFileName and written differ
// when the text has no dot: "noext" gives FileName() "noext." but the digest is taken from
// "noext".
struct PathCase {
    const char* name;
    std::u16string text;
    std::vector<std::u16string> directories;
    std::u16string fileName;
    std::u16string extension;
    std::u16string fullFileName;  // FileName()
    std::u16string fullPath;
    std::u16string written;  // the file component as written: what hashedName names
};

class KestPathParse : public ::testing::TestWithParam<PathCase> {};

TEST_P(KestPathParse, SplitsDirectoriesNameAndExtension) {
    const PathCase& c = GetParam();
    const Path path(c.text);
    EXPECT_EQ(path.directories, c.directories);
    EXPECT_EQ(path.Name(), c.fileName);
    EXPECT_EQ(path.Extension(), c.extension);
    EXPECT_EQ(path.FileName(), c.fullFileName);
    EXPECT_EQ(path.FullPath(), c.fullPath);
    EXPECT_EQ(path.firstDirectory, 0u);
    // Doubled, leading and blank-only pieces must vanish instead of becoming empty directories,
    // which would put extra backslashes into FullPath().
    for (const std::u16string& directory : path.directories) EXPECT_FALSE(directory.empty());
    // The digest names the file as written; a path without a file has none.
    const kestHashedName expected = c.written.empty() ? kestHashedName() : kestHashedName(c.written);
    EXPECT_EQ(path.hashedName.digest, expected.digest);
}

// What follows the last separator is the file, so "x/y/" has directories only. The last dot splits
// it: "a.b.c" gives "a.b" and "c", and ".hidden" has an empty name. Blanks go from each piece, not
// just from the ends of the text. A drive or server name is an ordinary directory, and the leading
// backslashes of a share are lost.
INSTANTIATE_TEST_SUITE_P(
    Cases, KestPathParse,
    ::testing::Values(
        PathCase{"Plain",
                 u"Assets/a/b/c.xml",
                 {u"Assets", u"a", u"b"},
                 u"c",
                 u"xml",
                 u"c.xml",
                 u"Assets\\a\\b\\c.xml",
                 u"c.xml"},
        PathCase{"Blanks",
                 u"  Assets / a /\tb / c.xml  ",
                 {u"Assets", u"a", u"b"},
                 u"c",
                 u"xml",
                 u"c.xml",
                 u"Assets\\a\\b\\c.xml",
                 u"c.xml"},
        PathCase{"DoubledSeparators", u"a//b/c.wav", {u"a", u"b"}, u"c", u"wav", u"c.wav", u"a\\b\\c.wav", u"c.wav"},
        PathCase{"MixedSeparators", u"a\\\\b/\\c.wav", {u"a", u"b"}, u"c", u"wav", u"c.wav", u"a\\b\\c.wav", u"c.wav"},
        PathCase{"LeadingBackslash", u"\\a\\f.wav", {u"a"}, u"f", u"wav", u"f.wav", u"a\\f.wav", u"f.wav"},
        PathCase{"NetworkShare",
                 u"\\\\server\\share\\f.wav",
                 {u"server", u"share"},
                 u"f",
                 u"wav",
                 u"f.wav",
                 u"server\\share\\f.wav",
                 u"f.wav"},
        PathCase{"Directory", u"x/y/", {u"x", u"y"}, u"", u"", u"", u"x\\y\\", u""},
        PathCase{"DirectoryWithDots", u"x.d/y.e\\", {u"x.d", u"y.e"}, u"", u"", u"", u"x.d\\y.e\\", u""},
        PathCase{"SeveralDots", u"a.b.c", {}, u"a.b", u"c", u"a.b.c", u"a.b.c", u"a.b.c"},
        PathCase{"Hidden", u".hidden", {}, u"", u"hidden", u".hidden", u".hidden", u".hidden"},
        PathCase{"NoExtension", u"noext", {}, u"noext", u"", u"noext.", u"noext.", u"noext"},
        PathCase{"TrailingDot", u"d/name.", {u"d"}, u"name", u"", u"name.", u"d\\name.", u"name."},
        PathCase{"Drive", u"C:/dir/f.wav", {u"C:", u"dir"}, u"f", u"wav", u"f.wav", u"C:\\dir\\f.wav", u"f.wav"},
        PathCase{"Empty", u"", {}, u"", u"", u"", u"", u""},
        PathCase{"BlanksOnly", u" \t \r\n", {}, u"", u"", u"", u"", u""},
        PathCase{"SlashOnly", u"/", {}, u"", u"", u"", u"", u""},
        PathCase{"SeparatorsAndBlanks", u" / \\ / ", {}, u"", u"", u"", u"", u""},
        PathCase{"NonLatin",
                 u"\u00C4/\u20AC.ogg",
                 {u"\u00C4"},
                 u"\u20AC",
                 u"ogg",
                 u"\u20AC.ogg",
                 u"\u00C4\\\u20AC.ogg",
                 u"\u20AC.ogg"}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST(KestPath, NarrowTextIsReadAsUtf8) {
    const Path path("Assets/\xC3\x84/f\xC3\xBC.wav");
    EXPECT_EQ(path.FullPath(), u"Assets\\\u00C4\\f\u00FC.wav");
    Path bytes;
    // 0xE4 would open a three-byte UTF-8 sequence, but a dot cannot continue one, so the whole
    // text falls back to single bytes.
    bytes.Set(std::string("\xE4.wav"));  // not UTF-8: one character per byte
    EXPECT_EQ(bytes.Name(), u"\u00E4");
    // The cast picks the narrow text constructor, as a bare nullptr carries no character type.
    // Null then reads like an empty text.
    const Path none(static_cast<const char*>(nullptr));
    EXPECT_EQ(none.FullPath(), u"");
}

TEST(KestPath, SetReplacesEverythingOfThePreviousPath) {
    Path path(u"a/b/c.wav");
    // The new text ends in a separator, so this fails if Set adds to the old directories or leaves
    // the old file parts in place.
    path.Set(u"x/y/");
    EXPECT_EQ(path.directories, (std::vector<std::u16string>{u"x", u"y"}));
    EXPECT_FALSE(path.HasName());
    EXPECT_FALSE(path.HasExtension());
    // No file, so no stale name of the previous one either.
    EXPECT_EQ(path.hashedName.digest, kestDigest{});
    path.Set(u"");
    EXPECT_FALSE(path.HasDirectories());
}

TEST(KestPath, SetDirectoryKeepsTheFile) {
    Path path(u"a/b/c.wav");
    const kestHashedName before = path.hashedName;
    // Each piece counts as a directory here, even the last one without a separator after it: y
    // does not become a file name. The digest covers the file name alone and therefore stays the
    // same.
    path.SetDirectory(u" Assets / x\\y ");
    EXPECT_EQ(path.FullPath(), u"Assets\\x\\y\\c.wav");
    EXPECT_EQ(path.hashedName, before);
    path.SetDirectory(u"  ");
    EXPECT_FALSE(path.HasDirectories());
    EXPECT_EQ(path.FullPath(), u"c.wav");
}

TEST(KestPath, SetNameAndExtensionRehashTheFileName) {
    Path path(u"d/c.wav");
    // Each setter changes one part and keeps the other, and the digest must follow at once: it is
    // that of "e.wav" here and of "e.ogg" after the next call.
    path.SetName(u"e");
    EXPECT_EQ(path.FullPath(), u"d\\e.wav");
    EXPECT_EQ(path.hashedName, kestHashedName(std::u16string(u"e.wav")));
    path.SetExtension(u"ogg");
    EXPECT_EQ(path.FileName(), u"e.ogg");
    EXPECT_EQ(path.hashedName, kestHashedName(std::u16string(u"e.ogg")));
    EXPECT_TRUE(path.IsBareFileName() == false);
}

// A bare file name needs a name and an extension and no directory: "noext" lacks the extension,
// ".hidden" the name.
TEST(KestPath, Predicates) {
    EXPECT_TRUE(Path(u"f.wav").IsBareFileName());
    EXPECT_FALSE(Path(u"d/f.wav").IsBareFileName());
    EXPECT_FALSE(Path(u"noext").IsBareFileName());
    EXPECT_FALSE(Path(u".hidden").IsBareFileName());
    EXPECT_TRUE(Path(u"d/").HasDirectories());
}

TEST(KestPath, CopyAndClear) {
    Path original(u"a/b.c");
    Path copy = original;
    // Clearing the original after the copy shows that the two share no state.
    original.Clear();
    EXPECT_EQ(copy.FullPath(), u"a\\b.c");
    EXPECT_EQ(copy.hashedName, kestHashedName(std::u16string(u"b.c")));
    EXPECT_EQ(original.FullPath(), u"");
    EXPECT_FALSE(original.HasDirectories());
    EXPECT_EQ(original.hashedName.digest, kestDigest{});
}

TEST(KestPath, FullPathOpensTheFileFromTheCurrentDirectory) {
    tonwerk::testing::TempDir folder;
    folder.Write("Assets/a/b/c.xml", "<x/>");
    // Declared after folder and so destroyed before it, while the directory still exists.
    tonwerk::testing::ScopedCurrentDirectory inside(folder.Path());
    const Path path(" Assets / a // b / c.xml ");
    // FullPath() is "Assets\a\b\c.xml" on each platform, so OpenFile has to take backslashes as
    // separators even where the system does not.
    std::FILE* file = tonwerk::platform::OpenFile(tonwerk::platform::Utf16ToUtf8(path.FullPath()), "rb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
}

struct AbsoluteCase {
    const char* text;
    const char* below;  // where the result points, relative to the current directory's parent
};

TEST(KestPath, AbsolutePathResolvesAgainstTheCurrentDirectory) {
    tonwerk::testing::TempDir folder;
    folder.Write("work/f.wav", "1");
    folder.Write("work/a/f.wav", "2");
    folder.Write("work/b/f.wav", "3");
    folder.Write("g.wav", "4");
    tonwerk::testing::ScopedCurrentDirectory inside(folder / "work");

    // A text without directories, or one that starts with "." or "..", is resolved from work. In
    // "./a/../b/f.wav" the dot is dropped and ".." cancels a, which leaves work/b/f.wav. "./"
    // names a directory and keeps its final separator.
    const AbsoluteCase cases[] = {
        {"f.wav", "work/f.wav"}, {"./f.wav", "work/f.wav"},          {"./a/f.wav", "work/a/f.wav"},
        {"../g.wav", "g.wav"},   {"./a/../b/f.wav", "work/b/f.wav"}, {"./a/./f.wav", "work/a/f.wav"},
        {"./", "work/"},
    };
    for (const AbsoluteCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::u16string absolute = Path(c.text).AbsolutePath();
        // Stops the test on an empty result, as substr(1, 2) would throw on it and front() would
        // be undefined.
        ASSERT_FALSE(absolute.empty());
#ifdef _WIN32
        EXPECT_EQ(absolute.substr(1, 2), u":\\");  // from the drive
#else
        EXPECT_EQ(absolute.front(), u'\\');
#endif
        // canonical() resolves symbolic links, so a temporary folder reached through a link still
        // compares equal to the real location of the current directory.
        std::string expected = std::filesystem::canonical(folder.Path()).string() + "/" + c.below;
        for (char& ch : expected)
            if (ch == '/') ch = '\\';
        EXPECT_EQ(tonwerk::platform::Utf16ToUtf8(absolute), expected);
    }
    // A path that names its own folders is kept as it is.
    for (const char* text : {"a/f.wav", "a/../b/f.wav", "C:/dir/f.wav"}) {
        SCOPED_TRACE(text);
        // The ".." inside "a/../b/f.wav" stays, because the path starts with a named directory,
        // whereas the table above reduces "./a/../b/f.wav".
        EXPECT_EQ(Path(text).AbsolutePath(), Path(text).FullPath());
    }
    std::FILE* file =
        tonwerk::platform::OpenFile(tonwerk::platform::Utf16ToUtf8(Path("../g.wav").AbsolutePath()), "rb");
    ASSERT_NE(file, nullptr);
    // Each file was written with its own digit, so 4 proves that g.wav beside work was opened.
    EXPECT_EQ(std::fgetc(file), '4');
    std::fclose(file);
}

}  // namespace
