// Windows-style paths on a case-sensitive file system.
#include "platform/platform.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

using tonwerk::platform::OpenFile;
using tonwerk::platform::ResolvePath;
using tonwerk::testing::ScopedCurrentDirectory;
using tonwerk::testing::TempDir;

// An asset tree as it would come from a Windows machine, where letter case does not matter.
class PathTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.Write("Assets/Merrow/Tonwerk/Bus/Files/horn.wav", "horn");
        dir.Write("Assets/Merrow/Tonwerk/Bus/Files/Bell.wav", "Bell");
        dir.Write("Assets/Merrow/Tonwerk/Bus/Files/bell.wav", "bell");
        dir.Write("Assets/\xC3\x84rger/\xD0\x97\xD0\xB2\xD1\x83\xD0\xBA.ogg", "utf8");  // Ärger/Звук.ogg
        dir.MakeDir("Assets/Empty");
    }
    TempDir dir;
};

struct ResolveCase {
    const char* name;
    const char* input;
    const char* expected;
};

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
    {"DotComponents", ".\\assets\\..\\ASSETS\\Empty", "./Assets/../Assets/Empty"},
    {"Empty", "", ""},
};

class ResolvePathCases : public PathTest, public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(ResolvePathCases, RelativeToCurrentDirectory) {
    ScopedCurrentDirectory cd(dir.Path());
    EXPECT_EQ(ResolvePath(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ResolvePathCases, ::testing::ValuesIn(kResolveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PathTest, AbsolutePathResolvesBelowTheRoot) {
    EXPECT_EQ(ResolvePath(dir.Path() + "\\ASSETS\\merrow\\Tonwerk"), dir.Path() + "/Assets/Merrow/Tonwerk");
    EXPECT_EQ(ResolvePath("\\"), "/");
}

std::string ReadAll(std::FILE* file) {
    std::string content;
    char buffer[64];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
    return content;
}

TEST_F(PathTest, OpenFileReadsTheResolvedFile) {
    ScopedCurrentDirectory cd(dir.Path());
    for (const char* path : {"ASSETS\\MERROW\\TONWERK\\BUS\\FILES\\HORN.WAV", "Assets/Merrow/Tonwerk/Bus/Files/bell.wav"}) {
        std::FILE* file = OpenFile(path, "rb");
        ASSERT_NE(file, nullptr) << path;
        EXPECT_EQ(ReadAll(file), std::string(path).find("HORN") != std::string::npos ? "horn" : "bell");
        std::fclose(file);
    }
}

TEST_F(PathTest, OpenFileCreatesInTheExistingCaseVariantFolder) {
    ScopedCurrentDirectory cd(dir.Path());
    std::FILE* file = OpenFile("assets\\EMPTY\\log.txt", "ab");
    ASSERT_NE(file, nullptr);
    std::fputs("line\r\n", file);
    std::fclose(file);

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
        {"Assets\\Empty", "rb", EISDIR},   // Linux would open a folder for reading
        {"assets\\empty", "r", EISDIR},
        {"Assets\\Empty\\", "rb", EISDIR},
        {"Assets\\Empty", "ab", EISDIR},
        {"Assets\\Empty", "wb", EISDIR},
        {"Assets\\Missing.wav", "rb", ENOENT},
        {"Assets\\Missing\\new.txt", "wb", ENOENT},
    };
    for (const auto& c : cases) {
        errno = 0;
        std::FILE* file = OpenFile(c.path, c.mode);
        EXPECT_EQ(file, nullptr) << c.path << " " << c.mode;
        if (file) std::fclose(file);
        EXPECT_EQ(errno, c.error) << c.path << " " << c.mode;
    }
}

}  // namespace
