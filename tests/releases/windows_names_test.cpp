// Sound file names in the forms that Windows reads as a host, a device, a drive, a reserved name
// or a stream, and a link that leads out of Assets: one table, played through both delivered
// modules in the stock interpreter. Each such name is a missing file on every platform, and
// none of them may hold the host up; a legitimate ".." inside the tree and a plain name beside
// them still play, so a rule that refuses everything fails too. Where the platform allows such
// a name as a real file (Linux), the file is made, so that a missing rule would play it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/releases/releases_fixture.h"
#include "tests/support/links.h"
#include "tests/support/lua_interpreter.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tonwerk::testing;
namespace fs = std::filesystem;

struct Row {
    const char* name;
    const char* file;    // as the configuration names it, below the Files folder
    const char* made;    // the file made for it (forward slashes, below Files), or nullptr
    std::uint32_t rate;  // of the file made: the trace names it by its rate
    bool plays;          // a legitimate name
};

// Rates of their own, apart from the fixture's sound files.
const Row kRows[] = {
    {"Unc", "\\\\tonwerk-host\\share\\a.wav", nullptr, 0, false},
    {"UncWithSlashes", "//tonwerk-host/share/a.wav", nullptr, 0, false},
    {"DeviceNamespace", "\\\\.\\COM1", nullptr, 0, false},
    {"NamedPipe", "\\\\.\\pipe\\tonwerk", nullptr, 0, false},
    {"RawPath", "\\\\?\\C:\\a.wav", nullptr, 0, false},
    {"DriveAbsolute", "C:\\d.wav", "C:/d.wav", 13000, false},
    {"DriveRelative", "C:e.wav", "C:e.wav", 14000, false},
    {"ReservedName", "CON", "CON", 15000, false},
    {"ReservedWithExtension", "nul.wav", "nul.wav", 17000, false},
    {"ReservedPort", "com1.wav", "com1.wav", 18000, false},
    {"ReservedFolder", "LPT1\\f.wav", "LPT1/f.wav", 19000, false},
    {"AlternateDataStream", "g.wav:x", "g.wav:x", 20000, false},
    {"LinkOutOfAssets", "out\\h.wav", nullptr, 21000, false},
    {"DotDotInsideTheTree", "sub\\..\\a.wav", nullptr, 0, true},
    {"PlainName", "a.wav", nullptr, 0, true},
};

std::string Configuration() {
    std::string xml = "<Tonwerk><Sounds>";
    for (const Row& row : kRows) xml += std::string("<Sound main=\"") + row.file + "\"/>";
    return xml + "</Sounds></Tonwerk>";
}

sg::Tone Tone(std::uint32_t rate) {
    sg::Tone tone;
    tone.rate = rate;
    tone.seconds = 0.04;
    return tone;
}

// On Linux, makes the files that such names would open if a rule were missing; Windows lets
// none of them exist as a file. Then Files/out, a link to a folder beside Assets with h.wav.
void MakeFiles(const TempDir& dir) {
#ifndef _WIN32
    for (const Row& row : kRows) {
        if (!row.made) continue;
        const sg::Bytes bytes = sg::PcmWav(Tone(row.rate));
        dir.Write(std::string(kFilesFolder) + row.made, std::string(bytes.begin(), bytes.end()));
    }
#endif
    const sg::Bytes outside = sg::PcmWav(Tone(21000));
    dir.Write("Outside/h.wav", std::string(outside.begin(), outside.end()));
    ASSERT_TRUE(MakeFolderLink(dir / (std::string(kFilesFolder) + "out"), dir / "Outside"))
        << "cannot make the link out of Assets";
    ASSERT_TRUE(fs::exists(fs::u8path(dir / (std::string(kFilesFolder) + "out/h.wav"))));
}

class WindowsNames : public ::testing::TestWithParam<Release> {};

TEST_P(WindowsNames, AreMissingFilesWhileTheTreeStillPlays) {
    const bool is13 = GetParam() == Release::R13;
    TempDir dir;
    WriteSoundFiles(dir);
    dir.MakeDir("Assets/Pellmore/Tonwerk");
    dir.Write(std::string(kPlayFolder) + "Set1.xml", Configuration());
    MakeFiles(dir);
    if (HasFatalFailure()) return;

    const std::string trace = dir / "trace.txt";
    const std::string module = is13 ? Release13Module() : Release14Module();
    std::string code = LoadFunctionCode(module, "merrow_PlaySoundFile") + LuaHelpers(trace);
    std::string expectedOut;
    std::vector<std::string> expectedPlayed, expectedLog;
    int voices = 0;
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        const Row& row = kRows[i];
        code += "play(merrow_PlaySoundFile, \"Loco\", \"Horn\", \"Set1\", " + std::to_string(i) + ")\n";
        code += std::string("print(\"") + row.name + "\", count(\"voice\"))\n";
        if (row.plays) {
            ++voices;
            expectedPlayed.push_back("a.wav");
        } else if (!is13) {
            expectedLog.push_back("Loading failed.");
        }
        expectedOut += std::string(row.name) + "\t" + std::to_string(voices) + "\n";
    }
    InterpreterOptions options;
    options.workingDirectory = dir.Path();
    options.timeout = std::chrono::seconds(90);  // a name that blocks would hold it up for ever
    options.environment = {{"TONWERK_AUDIO", "null"}, {"TONWERK_AUDIO_TRACE", trace}};
    const InterpreterResult result = RunLua(Interpreter::Lua51, code, options);
    ASSERT_TRUE(result.Succeeded()) << Describe(result);
    EXPECT_EQ(result.out, expectedOut) << "the count of voices after each row";
    EXPECT_TRUE(std::regex_match(result.err, std::regex(is13 ? WavBoxes(2) : std::string()))) << result.err;
    EXPECT_EQ(ReadPlayed(trace).files, expectedPlayed);
    if (!is13) {
        EXPECT_EQ(LogMessages(dir / kLogFile), expectedLog);
    }
}

INSTANTIATE_TEST_SUITE_P(BothReleases, WindowsNames, ::testing::Values(Release::R13, Release::R14),
                         [](const auto& info) { return std::string(info.param == Release::R13 ? "r13" : "r14"); });

}  // namespace
