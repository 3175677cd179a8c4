// Windows-style paths on a case-sensitive file system.
#include "platform/platform.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cerrno>

#include <cstdio>
#include <string>

namespace {

using tonwerk::platform::IsInTree;
using tonwerk::platform::OpenFile;
using tonwerk::platform::ResolvePath;
using tonwerk::testing::ScopedCurrentDirectory;
using tonwerk::testing::TempDir;

// An asset tree as it would come from a Windows machine, where letter case does not matter.
class PathTest : public ::testing::Test {
protected:
    // The folder needs a file system that tells Bell.wav from bell.wav; on one that ignores case
    // the second write would land on the first file. Each of the three files holds its own name
    // without the extension, so a test can tell from the bytes which one was opened. horn.wav has
    // no case variant beside it and is therefore the one match for any casing.
    void SetUp() override {
        dir.Write("Assets/Merrow/Tonwerk/Bus/Files/horn.wav", "horn");
        dir.Write("Assets/Merrow/Tonwerk/Bus/Files/Bell.wav", "Bell");
        dir.Write("Assets/Merrow/Tonwerk/Bus/Files/bell.wav", "bell");
        dir.Write("Assets/\xC3\x84rger/\xD0\x97\xD0\xB2\xD1\x83\xD0\xBA.ogg", "utf8");  // Ärger/Звук.ogg
        dir.MakeDir("Assets/Empty");
        // The name runs through the whole ASCII alphabet, so a single lookup in capitals checks
        // the folding of each letter.
        dir.Write("Assets/Letters/abcdefghijklmnopqrstuvwxyz.wav", "ascii");
        // Every small letter of Latin-1 (U+00E0 to U+00FE without the division sign), in UTF-8.
        dir.Write(std::string("Assets/Letters/") + kLatin1Small + ".wav", "latin1");
        // In Latin-1 × is 0xD7 and ÷ is 0xF7, 0x20 apart, the same distance as from À (0xC0) to à
        // (0xE0). A folding that shifts the whole range by 0x20 would take one sign for the other.
        // The letters around the signs differ between the two files, so a wrong match can come
        // from one file alone.
        dir.Write("Assets/Signs/a\u00F7b.wav", "divide");  // a÷b: a sign, not a letter
        dir.Write("Assets/Signs/c\u00D7d.wav", "times");   // c×d
    }
    // From U+00E0 to U+00FE there are 31 code points, 30 without U+00F7. ÿ (U+00FF) is not in the
    // list: its capital is U+0178, outside Latin-1.
    static constexpr const char* kLatin1Small =
        "\u00E0\u00E1\u00E2\u00E3\u00E4\u00E5\u00E6\u00E7\u00E8\u00E9\u00EA\u00EB\u00EC\u00ED\u00EE\u00EF"
        "\u00F0\u00F1\u00F2\u00F3\u00F4\u00F5\u00F6\u00F8\u00F9\u00FA\u00FB\u00FC\u00FD\u00FE";
    // GoogleTest builds a new fixture object for each test, so a file that one test creates is not
    // in the tree of the next.
    TempDir dir;
};

// name becomes the last part of the test's name, so it must be unique in the table and made of
// letters and digits. expected is compared as a whole string, a trailing slash included.
struct ResolveCase {
    const char* name;
    const char* input;
    const char* expected;
};

// Components are matched from the left, and one that is not found stays as written:
// assets\MERROW\Missing\Files\New.txt becomes Assets/Merrow and then the given rest. Among several
// inexact matches the smallest by bytes wins, Bell.wav before bell.wav, since 'B' is 0x42 and 'b'
// 0x62. A ".." takes away the component before it if there is one: in ..\x\..\..\Assets the second
// removes x, while the first and third remain, giving ../../Assets. Components that cancel out
// completely give ".", but an empty input stays empty.
const ResolveCase kResolveCases[] = {
    {"BackslashesExact", "Assets\\Merrow\\Tonwerk\\Bus\\Files\\horn.wav", "Assets/Merrow/Tonwerk/Bus/Files/horn.wav"},
    {"MixedAndDoubledSeparators", "Assets//Merrow\\\\Tonwerk/\\Bus\\Files//horn.wav",
     "Assets/Merrow/Tonwerk/Bus/Files/horn.wav"},
    {"NestedCaseVariants", "ASSETS\\merrow\\tonWERK\\bus\\FILES\\Horn.WAV", "Assets/Merrow/Tonwerk/Bus/Files/horn.wav"},
    {"ExactNameWinsLower", "Assets\\Merrow\\Tonwerk\\Bus\\Files\\bell.wav", "Assets/Merrow/Tonwerk/Bus/Files/bell.wav"},
    {"ExactNameWinsUpper", "assets\\Merrow\\Tonwerk\\Bus\\Files\\Bell.wav", "Assets/Merrow/Tonwerk/Bus/Files/Bell.wav"},
    // Neither variant is exact: the choice must not depend on the order of the folder.
    {"SeveralVariantsPickSmallest", "Assets\\Merrow\\Tonwerk\\Bus\\Files\\BELL.WAV",
     "Assets/Merrow/Tonwerk/Bus/Files/Bell.wav"},
    {"MissingComponentKept", "assets\\MERROW\\Missing\\Files\\New.txt", "Assets/Merrow/Missing/Files/New.txt"},
    {"MissingFileKept", "assets\\merrow\\tonwerk\\bus\\files\\NEW.wav", "Assets/Merrow/Tonwerk/Bus/Files/NEW.wav"},
    {"Utf8Letters", "assets\\\xC3\xA4rger\\\xD0\xB7\xD0\xB2\xD1\x83\xD0\xBA.OGG",
     "Assets/\xC3\x84rger/\xD0\x97\xD0\xB2\xD1\x83\xD0\xBA.ogg"},
    // A Latin-1 name (not UTF-8) is read as the runtime reads it and finds the UTF-8 name.
    {"Latin1FindsUtf8", "Assets\\\xE4rger", "Assets/\xC3\x84rger"},
    {"TrailingSeparatorKept", "assets\\empty\\", "Assets/Empty/"},
    // Letter case is ignored for the whole alphabet and for Latin-1, but × and ÷ are signs
    // that have no other case: neither finds the other.
    {"WholeAlphabet", "Assets\\LETTERS\\ABCDEFGHIJKLMNOPQRSTUVWXYZ.WAV",
     "Assets/Letters/abcdefghijklmnopqrstuvwxyz.wav"},
    {"Latin1Capitals",
     "Assets\\Letters\\\u00C0\u00C1\u00C2\u00C3\u00C4\u00C5\u00C6\u00C7\u00C8\u00C9\u00CA\u00CB\u00CC\u00CD\u00CE"
     "\u00CF\u00D0\u00D1\u00D2\u00D3\u00D4\u00D5\u00D6\u00D8\u00D9\u00DA\u00DB\u00DC\u00DD\u00DE.wav",
     "Assets/Letters/\u00E0\u00E1\u00E2\u00E3\u00E4\u00E5\u00E6\u00E7\u00E8\u00E9\u00EA\u00EB\u00EC\u00ED\u00EE\u00EF"
     "\u00F0\u00F1\u00F2\u00F3\u00F4\u00F5\u00F6\u00F8\u00F9\u00FA\u00FB\u00FC\u00FD\u00FE.wav"},
    {"TimesIsNotACapitalOfDivide", "Assets\\Signs\\A\u00D7B.wav", "Assets/Signs/A\u00D7B.wav"},
    {"DivideIsNotASmallTimes", "Assets\\Signs\\C\u00F7D.wav", "Assets/Signs/C\u00F7D.wav"},
    // Windows applies "." and ".." to the text before it asks the disk.
    {"DotComponents", ".\\assets\\..\\ASSETS\\Empty", "Assets/Empty"},
    {"DotDotAfterAMissingFolder", "Assets\\Merrow\\Tonwerk\\Bus\\Files\\sub\\..\\horn.wav",
     "Assets/Merrow/Tonwerk/Bus/Files/horn.wav"},
    {"DotDotAfterAMissingFileName", "assets\\empty\\missing.wav\\..\\..\\EMPTY", "Assets/Empty"},
    {"DotDotsCancelOut", "Assets\\..", "."},
    {"LeadingDotDotKept", "..\\x\\..\\..\\Assets", "../../Assets"},
    {"DotDotBeyondTheRootStaysThere", "\\..\\..\\tmp", "/tmp"},
    // Windows drops trailing blanks and dots of every component.
    {"TrailingBlankOfAFileName", "Assets\\Merrow\\Tonwerk\\Bus\\Files\\horn.wav  ",
     "Assets/Merrow/Tonwerk/Bus/Files/horn.wav"},
    {"TrailingDotsAndBlanksOfFolders", "Assets.\\Merrow .\\Tonwerk. .\\Bus\\Files\\horn.wav.",
     "Assets/Merrow/Tonwerk/Bus/Files/horn.wav"},
    {"TrailingBlankThenCaseVariant", "ASSETS \\merrow\\tonwerk\\bus\\files\\HORN.WAV ",
     "Assets/Merrow/Tonwerk/Bus/Files/horn.wav"},
    {"LeadingBlankStays", "Assets\\ Empty", "Assets/ Empty"},
    {"DotsOnlyAreTheFolderItself", "Assets\\...\\. .\\Empty", "Assets/Empty"},
    {"DotDotWithTrailingBlanks", "Assets\\Merrow\\..  \\Empty", "Assets/Empty"},
    {"Empty", "", ""},
};

class ResolvePathCases : public PathTest, public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(ResolvePathCases, RelativeToCurrentDirectory) {
    // The inputs are relative, so the test's own tree has to be the current directory before
    // ResolvePath looks anything up.
    ScopedCurrentDirectory cd(dir.Path());
    EXPECT_EQ(ResolvePath(GetParam().input), GetParam().expected);
}

// The lambda turns the name field into the test's suffix, so a row can be run alone, for example
// as Table/ResolvePathCases.RelativeToCurrentDirectory/BackslashesExact.
INSTANTIATE_TEST_SUITE_P(Table, ResolvePathCases, ::testing::ValuesIn(kResolveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PathTest, AbsolutePathResolvesBelowTheRoot) {
    // No current directory is set here, as the input starts at the root. The folder's own path
    // must come back unchanged, with case corrected just in the part below it.
    EXPECT_EQ(ResolvePath(dir.Path() + "\\ASSETS\\merrow\\Tonwerk"), dir.Path() + "/Assets/Merrow/Tonwerk");
    EXPECT_EQ(ResolvePath("\\"), "/");
}

// ---------------------------------------------------------------- the asset tree

// An asset tree with links inside it, a folder beside it, and the same tree reached through
// a linked Assets folder.
class TreeTest : public ::testing::Test {
protected:
    // A relative link target counts from the folder that holds the link: ../../Other in
    // Assets/Loco/Files leads to Assets/Other, inside the tree. The targets built with dir / are
    // absolute and lie beside Assets.
    void SetUp() override {
        dir.Write("Assets/Loco/Files/horn.wav", "horn");
        dir.Write("Assets/Other/Files/bell.wav", "bell");
        dir.Write("outside/secret.wav", "secret");
        dir.Write("Linked/Assets/Files/horn.wav", "horn");
        Link(dir / "outside", "Assets/Loco/Files/out");
        Link(dir / "outside/secret.wav", "Assets/Loco/Files/secret.wav");
        Link("../../Other/Files/bell.wav", "Assets/Loco/Files/bell.wav");
        Link("../../Other", "Assets/Loco/Files/other");
        Link(dir / "nowhere", "Assets/Loco/Files/dangling.wav");
        // The link names itself, so following it never arrives at a file.
        Link("loop.wav", "Assets/Loco/Files/loop.wav");
        Link("Linked/Assets", "LinkedRoot");
    }
    // symlink does not check that the target exists, which the dangling link relies on. A failed
    // ASSERT leaves Link but not SetUp; GoogleTest then still skips the test body because a fatal
    // failure was recorded.
    void Link(const std::string& target, const std::string& name) {
        ASSERT_EQ(symlink(target.c_str(), (dir / name).c_str()), 0) << name;
    }
    TempDir dir;
};

struct TreeCase {
    const char* name;
    const char* path;  // "<dir>" stands for the test's folder
    bool inside;
};

// The answer depends on where a path really ends, not on its text or on whether the file exists: a
// missing file below Assets is inside, an existing link to outside/secret.wav is not. The
// AssetsMore row begins with the same letters as the tree, so comparing bare prefixes without a
// separator would wrongly accept it.
const TreeCase kTreeCases[] = {
    {"File", "Assets\\Loco\\Files\\horn.wav", true},
    {"CaseVariant", "ASSETS\\loco\\files\\HORN.WAV", true},
    {"MissingFileInside", "Assets\\Loco\\Files\\missing.wav", true},
    {"MissingFolderInside", "Assets\\New\\Files\\missing.wav", true},
    {"TheTreeItself", "Assets", true},
    {"DotDotStayingInside", "Assets\\Loco\\Files\\..\\..\\Other\\Files\\bell.wav", true},
    {"DotDotAfterAMissingFolder", "Assets\\Loco\\Files\\sub\\..\\horn.wav", true},
    {"LinkToAFileInside", "Assets\\Loco\\Files\\bell.wav", true},
    {"LinkToAFolderInside", "Assets\\Loco\\Files\\other\\Files\\bell.wav", true},
    {"DotDotOutOfTheTree", "Assets\\Loco\\Files\\..\\..\\..\\outside\\secret.wav", false},
    {"DotDotOutAndBackIn", "Assets\\..\\Assets\\Loco\\Files\\horn.wav", true},
    {"DotDotToASiblingWithTheSamePrefix", "Assets\\..\\AssetsMore\\x.wav", false},
    {"MissingFileOutside", "Assets\\..\\missing.wav", false},
    {"AbsolutePathOutside", "<dir>/outside/secret.wav", false},
    {"AbsolutePathInside", "<dir>/Assets/Loco/Files/horn.wav", true},
    {"SystemFile", "/etc/passwd", false},
    {"LinkToAFileOutside", "Assets\\Loco\\Files\\secret.wav", false},
    {"LinkToAFolderOutside", "Assets\\Loco\\Files\\out\\secret.wav", false},
    {"MissingFileBelowALinkOutside", "Assets\\Loco\\Files\\out\\missing.wav", false},
    {"DanglingLink", "Assets\\Loco\\Files\\dangling.wav", false},
    {"LoopingLink", "Assets\\Loco\\Files\\loop.wav", false},
    {"LeadingDotDot", "..\\Assets\\x.wav", false},
};

class TreeCases : public TreeTest, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(TreeCases, RealPathBelowTheTree) {
    ScopedCurrentDirectory cd(dir.Path());
    std::string path = GetParam().path;
    // The table is built before any temporary folder exists, hence the placeholder. rfind with
    // position 0 matches at the start alone, and substr(5) drops the five characters of the mark:
    // "<dir>/outside/secret.wav" keeps "/outside/secret.wav".
    if (path.rfind("<dir>", 0) == 0) path = dir.Path() + path.substr(5);
    EXPECT_EQ(IsInTree(path), GetParam().inside) << path;
}

INSTANTIATE_TEST_SUITE_P(Table, TreeCases, ::testing::ValuesIn(kTreeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TreeTest, TheTreeIsTakenAtItsRealPath) {
    ScopedCurrentDirectory cd(dir.Path());
    // A linked tree holds what lies in its target ...
    EXPECT_TRUE(IsInTree("LinkedRoot\\Files\\horn.wav", "LinkedRoot"));
    // The path goes straight to the target and the tree is named through the link, in the wrong
    // case. They agree only once the tree's name has been matched without case and its link
    // followed.
    EXPECT_TRUE(IsInTree(dir.Path() + "/Linked/Assets/Files/horn.wav", "linkedroot"));
    // ... and nothing else.
    EXPECT_FALSE(IsInTree("Assets\\Loco\\Files\\horn.wav", "LinkedRoot"));
    // A tree that does not exist holds nothing, not even itself.
    EXPECT_FALSE(IsInTree("Missing\\x.wav", "Missing"));
    EXPECT_FALSE(IsInTree("Missing", "Missing"));
}

// Reads from the current position to the end in pieces of up to 64 bytes. Appending n bytes keeps
// zero bytes and a short last piece intact. The file must not be null, and closing it is left to
// the caller.
std::string ReadAll(std::FILE* file) {
    std::string content;
    char buffer[64];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
    return content;
}

TEST_F(PathTest, OpenFileReadsTheResolvedFile) {
    ScopedCurrentDirectory cd(dir.Path());
    for (const char* path :
         {"ASSETS\\MERROW\\TONWERK\\BUS\\FILES\\HORN.WAV", "Assets/Merrow/Tonwerk/Bus/Files/bell.wav"}) {
        std::FILE* file = OpenFile(path, "rb");
        ASSERT_NE(file, nullptr) << path;
        // find is case-sensitive, so HORN occurs in the first path alone. The second path must
        // give "bell"; "Bell" would mean the neighbouring variant was opened.
        EXPECT_EQ(ReadAll(file), std::string(path).find("HORN") != std::string::npos ? "horn" : "bell");
        std::fclose(file);
    }
}

TEST_F(PathTest, OpenFileCreatesInTheExistingCaseVariantFolder) {
    ScopedCurrentDirectory cd(dir.Path());
    // log.txt does not exist yet, so its name is kept while the folder is matched to Empty.
    // Without that match the call would fail, since opening for append creates a file but no
    // folder.
    std::FILE* file = OpenFile("assets\\EMPTY\\log.txt", "ab");
    ASSERT_NE(file, nullptr);
    std::fputs("line\r\n", file);
    std::fclose(file);

    // Plain fopen with the exact name bypasses the code under test, so this finds the file only if
    // it was created in Assets/Empty. The earlier fclose has already flushed the line.
    std::FILE* back = std::fopen((dir / "Assets/Empty/log.txt").c_str(), "rb");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ReadAll(back), "line\r\n");
    std::fclose(back);
}

struct OpenFailure {
    const char* path;
    const char* mode;
    int error;
};

TEST_F(PathTest, OpenFileFailsLikeWindows) {
    ScopedCurrentDirectory cd(dir.Path());
    const OpenFailure cases[] = {
        {"Assets\\Empty", "rb", EISDIR},  // Linux would open a folder for reading
        {"assets\\empty", "r", EISDIR},        {"Assets\\Empty\\", "rb", EISDIR},
        {"Assets\\Empty", "ab", EISDIR},       {"Assets\\Empty", "wb", EISDIR},
        {"Assets\\Missing.wav", "rb", ENOENT}, {"Assets\\Missing\\new.txt", "wb", ENOENT},
    };
    for (const auto& c : cases) {
        // Several rows in a row expect EISDIR; without the reset a value left by one row could
        // satisfy the next.
        errno = 0;
        std::FILE* file = OpenFile(c.path, c.mode);
        EXPECT_EQ(file, nullptr) << c.path << " " << c.mode;
        // EXPECT goes on after a failure, so a file that was opened against expectation still has
        // to be closed.
        if (file) std::fclose(file);
        EXPECT_EQ(errno, c.error) << c.path << " " << c.mode;
    }
}

}  // namespace
