/*
 * Builds each exception class in the ways its constructors and SetInfo allow and compares the
 * stored fields. SetInfo has a text form and a result-code form. Both cut the file name at its
 * last backslash, and the code form looks its description up. The derived classes compose their
 * title and description from their arguments, and the conditional ones leave the object in its
 * default state when the checked value is valid. Handing kestPointerException a null pointer
 * throws from within the constructor, so those tests read the fields in a handler. Tests that look
 * at the working directory first move the process into a temporary folder.
 */
#include "release13/kest/kestException.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// Result codes read best as unsigned hexadecimal. Converting them here lets every comparison with
// resultCode take place in one type.
constexpr HRESULT_T Code(std::uint32_t value) { return static_cast<HRESULT_T>(value); }

TEST(KestException, NewObjectHasTheDefaultState) {
    const kestException e;
    EXPECT_EQ(e.resultCode, Code(0x8000FFFF));
    EXPECT_FALSE(e.flag);
    EXPECT_EQ(e.line, 0);
    EXPECT_TRUE(e.fileName.empty());
    EXPECT_TRUE(e.functionName.empty());
    EXPECT_TRUE(e.title.empty());
    EXPECT_TRUE(e.description.empty());
    EXPECT_TRUE(e.workingDirectory.empty());
}

// A file argument as passed, and the fileName expected from it.
struct FileNameCase {
    const char* file;
    const char* stored;
};

class KestExceptionFileName : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(KestExceptionFileName, KeepsOnlyThePartAfterTheLastBackslash) {
    kestException text;
    // The type of the fifth argument selects the form: a std::string goes to the text form, an
    // HRESULT_T to the code form. Both have to shorten the file name alike.
    text.SetInfo(GetParam().file, "f", 1, "t", std::string("d"), false);
    EXPECT_EQ(text.fileName, GetParam().stored);

    kestException code;
    code.SetInfo(GetParam().file, "f", 1, "t", Code(0x887C0002), false);
    EXPECT_EQ(code.fileName, GetParam().stored);
}

// Only backslashes separate. "a/b\c/d.cpp" is cut at its single backslash and keeps "c/d.cpp", a
// path with forward slashes stays whole, and a trailing backslash leaves nothing.
INSTANTIATE_TEST_SUITE_P(Cases, KestExceptionFileName,
                         ::testing::Values(FileNameCase{"C:\\src\\kest\\kestEntityFileReader", "kestEntityFileReader"},
                                           FileNameCase{"src/kest/kestText.cpp", "src/kest/kestText.cpp"},
                                           FileNameCase{"a/b\\c/d.cpp", "c/d.cpp"},
                                           FileNameCase{"merrow_Tonwerk", "merrow_Tonwerk"},
                                           FileNameCase{"folder\\", ""}, FileNameCase{"", ""}));

TEST(KestException, TextFormFillsEveryFieldAndRecordsTheWorkingDirectory) {
    tonwerk::testing::TempDir folder;
    // SetInfo records the directory of the process at the time of the call, so the change has to
    // come first.
    tonwerk::testing::ScopedCurrentDirectory inside(folder.Path());

    kestException e;
    e.SetInfo("x\\kestEntityFileReader", "kest::Entity::FileReader::Open", 42, "Title", std::string("Text"), true);
    // The text form replaces the default failure code with 0, because there is no result code
    // behind the error.
    EXPECT_EQ(e.resultCode, 0);
    EXPECT_TRUE(e.flag);
    EXPECT_EQ(e.line, 42);
    EXPECT_EQ(e.fileName, "kestEntityFileReader");
    EXPECT_EQ(e.functionName, "kest::Entity::FileReader::Open");
    EXPECT_EQ(e.title, "Title");
    EXPECT_EQ(e.description, "Text");
    // The temporary path may lead through symbolic links while the recorded one is resolved, so
    // the expectation is made canonical before comparing.
    EXPECT_EQ(e.workingDirectory, std::filesystem::canonical(folder.Path()).string());
}

TEST(KestException, WorkingDirectoryTooLongForItsBufferIsRecordedEmpty) {
    tonwerk::testing::TempDir folder;
    // The path grows by 201 characters a step until it reaches 2100. With a folder path of 20
    // characters that takes 11 steps, as 10 give only 2030. Many short components are used because
    // file systems limit the length of a single name.
    std::string deep;
    while (folder.Path().size() + deep.size() < 2100) deep += "/" + std::string(200, 'd');
    // The leading slash is dropped so that the path is taken relative to the temporary folder.
    const std::string path = folder.MakeDir(deep.substr(1));
    tonwerk::testing::ScopedCurrentDirectory inside(path);

    kestException e;
    e.SetInfo("f", "g", 1, "t", std::string("d"), true);
    // A directory that does not fit is left out altogether, not cut short, and the other fields
    // are still filled.
    EXPECT_TRUE(e.workingDirectory.empty());
    EXPECT_EQ(e.description, "d");
}

// A result code with the description it must produce. flagIn is passed to SetInfo and flagOut is
// what must be stored; they differ only where no description is found.
struct HresultCase {
    const char* name;
    std::uint32_t hresult;
    bool flagIn;
    std::string description;
    bool flagOut;
};

class KestExceptionHresult : public ::testing::TestWithParam<HresultCase> {};

TEST_P(KestExceptionHresult, DescribesTheCode) {
    const HresultCase& c = GetParam();
    kestException e;
    e.SetInfo("dir\\file", "function", 7, "Title", Code(c.hresult), c.flagIn);
    EXPECT_EQ(e.description, c.description);
    EXPECT_EQ(e.flag, c.flagOut);
    EXPECT_EQ(e.title, "Title");
    EXPECT_EQ(e.fileName, "file");
    EXPECT_EQ(e.line, 7);
    // The code of the failure is kept; 0 would claim success.
    EXPECT_EQ(e.resultCode, Code(c.hresult));
    // This has to be an ASSERT, since back() on an empty string is undefined.
    ASSERT_FALSE(e.description.empty());
    EXPECT_NE(e.description.back(), '\n');
    EXPECT_NE(e.description.back(), '\r');
}

// The system texts are fetched with strerror so that they follow the C library in use. The table
// rows run from 0x887C0001 to 0x887C0004, so 0x887C0005 checks the upper edge. Codes without a
// text set the flag even when false was passed, while known codes keep the flag they were given.
INSTANTIATE_TEST_SUITE_P(
    Cases, KestExceptionHresult,
    ::testing::Values(HresultCase{"SystemTextWithoutLineBreak", 0x80070002u, false, std::strerror(ENOENT), false},
                      HresultCase{"SystemTextKeepsTrueFlag", 0x80070005u, true, std::strerror(EACCES), true},
                      HresultCase{"TableFileNotFound", 0x887C0002u, false,
                                  "D3D11_ERROR_FILE_NOT_FOUND: The file was not found.", false},
                      HresultCase{"TableFirstRow", 0x887C0001u, false,
                                  "D3D11_ERROR_TOO_MANY_UNIQUE_STATE_OBJECTS: There are too many unique instances of a "
                                  "particular type of state object.",
                                  false},
                      HresultCase{
                          "TableLastRow", 0x887C0004u, true,
                          "D3D11_ERROR_DEFERRED_CONTEXT_MAP_WITHOUT_INITIAL_DISCARD: The first call to "
                          "ID3D11DeviceContext::Map after either ID3D11Device::CreateDeferredContext or "
                          "ID3D11DeviceContext::FinishCommandList per Resource was not D3D11_MAP_WRITE_DISCARD.",
                          true},
                      HresultCase{"UnknownForcesFlag", 0x12345678u, false, "No information available.", true},
                      HresultCase{"JustPastTheTable", 0x887C0005u, false, "No information available.", true}),
    [](const ::testing::TestParamInfo<HresultCase>& info) { return std::string(info.param.name); });

TEST(KestException, DerivedClassesFillTheirTexts) {
    // The caller supplies all the texts here, but not the flag: this class sets it to true, as
    // does the memory exception below.
    const kestExceptionDynamic dynamic("a\\merrow_Tonwerk", "merrow_PlaySoundFile", 10, "Caption", "Full text");
    EXPECT_EQ(dynamic.fileName, "merrow_Tonwerk");
    EXPECT_EQ(dynamic.functionName, "merrow_PlaySoundFile");
    EXPECT_EQ(dynamic.title, "Caption");
    EXPECT_EQ(dynamic.description, "Full text");
    EXPECT_TRUE(dynamic.flag);
    EXPECT_EQ(dynamic.resultCode, 0);

    const kestMemoryAllocationException memory("kestMemory", "kestAllocateObject", 12);
    EXPECT_EQ(memory.title, "Memory allocation failed");
    EXPECT_EQ(memory.description, "KEST was not able to allocate enough memory. Do you have enough capacities?");
    EXPECT_TRUE(memory.flag);
    EXPECT_EQ(memory.line, 12);

    // The description puts the name in quotes and adds the full stop after the requested values,
    // so callers pass the values without one. The last argument becomes the flag.
    const kestArgumentException argument("FileName", "a path to a file", "kestEntityFileReader", "Open", 3, false);
    EXPECT_EQ(argument.title, "Invalid argument value");
    EXPECT_EQ(argument.description,
              "The argument 'FileName' went out of range or is invalid. Following values are requested: a path "
              "to a file.");
    EXPECT_FALSE(argument.flag);
}

TEST(KestException, ConditionalArgumentExceptionFillsTextsOnlyWhenInvalid) {
    // The leading bool says whether the argument is valid. With true the constructor stores
    // nothing, not even the line: 5 was passed and 0 remains. In neither case does this
    // constructor throw by itself; the object has to be thrown by its user.
    const kestArgumentException valid(true, "FileName", "a path to a file", "f", "g", 5, true);
    EXPECT_TRUE(valid.title.empty());
    EXPECT_TRUE(valid.description.empty());
    EXPECT_EQ(valid.resultCode, Code(0x8000FFFF));
    EXPECT_EQ(valid.line, 0);

    const kestArgumentException invalid(false, "FileName", "a path to a file", "f", "g", 5, true);
    EXPECT_EQ(invalid.title, "Invalid argument value");
    EXPECT_EQ(invalid.description,
              "The argument 'FileName' went out of range or is invalid. Following values are requested: a path "
              "to a file.");
    EXPECT_EQ(invalid.line, 5);
    EXPECT_TRUE(invalid.flag);
}

TEST(KestException, LongArgumentTextsAreKeptWhole) {
    // Texts of 3000 characters show that the descriptions are not cut to some smaller fixed
    // length.
    const std::string name(3000, 'n');
    const std::string values(3000, 'v');
    const kestArgumentException argument(name, values, "f", "g", 1, true);
    EXPECT_EQ(
        argument.description,
        "The argument '" + name + "' went out of range or is invalid. Following values are requested: " + values + ".");
    try {
        // The constructor itself throws on null, so the description can be read only from the
        // caught object.
        kestPointerException check(nullptr, name, "f", "g", 1);
        FAIL() << "no throw";
    } catch (const kestPointerException& e) {
        EXPECT_EQ(e.description, "The argument '" + name + "' points to nullptr.");
    }
}

TEST(KestException, PointerExceptionWithAPointerIsAPlainObject) {
    int value = 0;
    // With a valid pointer the constructor returns normally and the object keeps its default
    // fields, so it serves as a plain check statement.
    EXPECT_NO_THROW({
        const kestPointerException check(&value, "rawBuffer", "kestEntityFileReader", "Open", 9);
        EXPECT_TRUE(check.title.empty());
        EXPECT_TRUE(check.description.empty());
        EXPECT_EQ(check.resultCode, Code(0x8000FFFF));
        EXPECT_EQ(check.line, 0);
    });
}

TEST(KestException, PointerExceptionWithNullThrowsACopy) {
    tonwerk::testing::TempDir folder;
    tonwerk::testing::ScopedCurrentDirectory inside(folder.Path());
    try {
        // The declaration never completes: the exception leaves the constructor, and the handler
        // receives a separate, fully filled object.
        kestPointerException check(nullptr, "rawBuffer", "src\\kestEntityFileReader", "kest::Entity::FileReader::Open",
                                   77);
        FAIL() << "constructing with a null pointer did not throw";
    } catch (const kestPointerException& e) {
        EXPECT_EQ(e.title, "Invalid argument pointer");
        EXPECT_EQ(e.description, "The argument 'rawBuffer' points to nullptr.");
        EXPECT_EQ(e.fileName, "kestEntityFileReader");
        EXPECT_EQ(e.functionName, "kest::Entity::FileReader::Open");
        EXPECT_EQ(e.line, 77);
        EXPECT_TRUE(e.flag);
        EXPECT_EQ(e.resultCode, 0);
        EXPECT_EQ(e.workingDirectory, std::filesystem::canonical(folder.Path()).string());
    }
}

TEST(KestException, EveryClassIsCaughtAsTheBase) {
    // Lambdas without captures convert to plain function pointers. The last one needs no throw
    // expression, because constructing a kestPointerException from null already throws.
    const std::vector<void (*)()> throwers = {
        [] { throw kestExceptionDynamic("f", "g", 1, "t", "d"); },
        [] { throw kestMemoryAllocationException("f", "g", 1); },
        [] { throw kestArgumentException("a", "b", "f", "g", 1, true); },
        [] { kestPointerException(nullptr, "p", "f", "g", 1); },
    };
    for (std::size_t i = 0; i < throwers.size(); ++i) {
        try {
            throwers[i]();
            // ADD_FAILURE does not leave the function, so the remaining throwers are still tried.
            ADD_FAILURE() << "thrower " << i << " did not throw";
        } catch (const kestException& e) {
            // Catching by reference keeps the object whole, and a title that is not empty shows
            // that the derived class's text can be read through the base.
            EXPECT_FALSE(e.title.empty()) << "thrower " << i;
        }
    }
}

}  // namespace
