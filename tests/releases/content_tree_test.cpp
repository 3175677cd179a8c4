// Where content may point: file names from a configuration and the location texts of a script
// stay inside the Assets folder, while Windows-made names (trailing blanks and dots, ".." after
// a folder that does not exist) play as they did on Windows. One table of cases, each run
// against both delivered modules in the stock lua5.1 interpreter on the null output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/releases/releases_fixture.h"
#include "tests/support/lua_interpreter.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tonwerk::testing;

// What one release should do for a case.
struct Outcome {
    std::vector<std::string> played;  // sound files, in the order their voices were made
    std::string out = "";             // what the script prints
    int wavLoads = 0;                 // WAV files release 1.3 loads (two message boxes each)
    std::vector<std::string> log{};   // debug log messages (release 1.4)
};

struct Case {
    const char* name;
    std::string xml;     // Set1.xml of the play location; "<dir>" stands for the test's folder
    std::string script;  // with the six functions as locals
    Outcome r13;
    Outcome r14;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// A sound file beside the tree, with a sample rate that no file in it has: a trace that shows
// "rate 7000" played it.
const char* const kOutsideWav = "outside/out.wav";
const char* const kOutsidePlayed = "rate 7000";

// From the files folder (Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Files/) seven levels up is
// the folder that holds Assets; six is Assets itself.
const std::string kUpToRoot = "../../../../../../../";
const std::string kUpToAssets = "../../../../../../";

std::string Sound(const std::string& attributes) {
    return "<Tonwerk><Sounds><Sound " + attributes + "/></Sounds></Tonwerk>";
}

const char* const kPlay = R"(play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", 0))";
const std::vector<std::string> kFailedOnce = {"Loading failed."};
const std::vector<std::string> kFailedTwice = {"Loading failed.", "Loading failed."};

const Case kCases[] = {
    // ------------------------------------------------ out of the tree: skipped as missing
    {"DotDotOutOfTheTreeInAnAttribute",
     Sound("pre=\"" + kUpToRoot + kOutsideWav + "\" main=\"a.wav\""),
     kPlay,
     {{"a.wav"}, "", 1},
     {{"a.wav"}, "", 0, kFailedOnce}},
    {"DotDotOutOfTheTreeInADefaultAttribute",  // release 1.3 reads defaults from attributes
     "<Tonwerk><Sounds><Pre file=\"" + kUpToRoot + kOutsideWav + "\"/><Sound main=\"a.wav\"/></Sounds></Tonwerk>",
     kPlay,
     {{"a.wav"}, "", 1},
     {{"a.wav"}, "", 0}},
    {"DotDotOutOfTheTreeInADefaultElement",  // release 1.4 reads defaults from file elements
     "<Tonwerk><Sounds><Pre><file>" + kUpToRoot + kOutsideWav +
         "</file></Pre><Sound main=\"a.wav\"/></Sounds></Tonwerk>",
     kPlay,
     {{"a.wav"}, "", 1},
     {{"a.wav"}, "", 0, kFailedOnce}},
    {"AbsolutePath",  // joined to the files folder it names a file there, which is missing
     Sound(std::string("main=\"<dir>/") + kOutsideWav + "\" post=\"b.wav\""),
     kPlay,
     {{"b.wav"}, "", 1},
     {{"b.wav"}, "", 0, kFailedOnce}},
    {"LinksInsideThatPointOutside",
     Sound("pre=\"link.wav\" main=\"outdir/out.wav\" post=\"b.wav\""),
     kPlay,
     {{"b.wav"}, "", 1},
     {{"b.wav"}, "", 0, kFailedTwice}},
    {"ScriptArgumentsLeaveTheTree",
     // The play location and the query location both name outside/Horn/Set1.xml, which exists.
     "",
     R"(play(merrow_PlaySoundFile, "../../../../outside", "Horn", "Set1", 0)
        play(merrow_PlaySoundFile, "Loco", "Horn", "../../../../../../outside/Horn/Set1", 0)
        show(merrow_ExistsSoundFile("../../../outside", "Horn", "Set1"))
        show(merrow_GetNumOfPlayIndices("../../../outside", "Horn", "Set1"))
        show(merrow_GetMaxPlayIndex("../../../outside", "Horn", "Set1"))
        show(merrow_GetSoundFileNameOfSlot("../../../outside", "Horn", "Set1", 0)))",
     {{}, "1\t0\n1\t0\n1\t-1\n1\t\n"},
     {{}, "0\tnil\n0\tnil\n0\tnil\n0\tnil\n"}},

    // ------------------------------------------------ inside the tree: played
    {"DotDotInsideTheTree",
     Sound("main=\"" + kUpToAssets + "Shared/s.wav\" post=\"../Files/b.wav\""),
     kPlay,
     {{"c.wav", "b.wav"}, "", 2},
     {{"c.wav", "b.wav"}}},
    {"LinksInsideThatPointInside",
     Sound("main=\"alias.wav\" post=\"shared/s.wav\""),
     kPlay,
     {{"c.wav", "c.wav"}, "", 2},
     {{"c.wav", "c.wav"}}},
    {"ScriptArgumentsWithDotDotInsideTheTree",  // "Other" does not exist
     Sound("main=\"a.wav\""),
     R"(play(merrow_PlaySoundFile, "Other/../Loco", "Horn", "Set1", 0))",
     {{"a.wav"}, "", 1},
     {{"a.wav"}}},
    {"SingleFileIsTheScriptsOwnPath",
     "",
     std::string("play(merrow_PlaySingleSoundFile, \"") + kOutsideWav + "\")",
     {{kOutsidePlayed}, "", 1},
     {{kOutsidePlayed}}},

    // ------------------------------------------------ Windows-made names
    {"FileNameEndsInABlank",
     Sound("main=\"a.wav \" post=\"b.wav  \""),
     std::string(kPlay) + "\nplay(merrow_PlaySingleSoundFile, FILES .. \"c.wav \")",
     {{"a.wav", "b.wav", "c.wav"}, "", 3},
     {{"a.wav", "b.wav", "c.wav"}}},
    {"FileNameEndsInADotKeepsEachReleasesExtensionRule",
     // Windows would open a.wav, but both releases take the extension from the name as written:
     // after its last dot there is nothing.
     Sound("main=\"a.wav.\" post=\"b.wav\""),
     kPlay,
     {{"b.wav"}, "", 1},
     {{"b.wav"}, "", 0, kFailedOnce}},
    {"FolderNameEndsInADot",
     Sound("main=\"S./d.wav\" post=\"S . /d.wav\""),
     kPlay,
     {{"pre.wav", "pre.wav"}, "", 2},
     {{"pre.wav", "pre.wav"}}},
    {"DotDotAfterAMissingFolder",
     Sound("main=\"sub\\..\\b.wav\" post=\"sub/deeper/../../c.wav\""),
     kPlay,
     {{"b.wav", "c.wav"}, "", 2},
     {{"b.wav", "c.wav"}}},
    {"DotDotAfterAMissingFolderCannotLeaveTheTree",
     Sound("main=\"sub\\" + kUpToRoot + "..\\" + kOutsideWav + "\" post=\"a.wav\""),
     kPlay,
     {{"a.wav"}, "", 1},
     {{"a.wav"}, "", 0, kFailedOnce}},
};

class ContentTree : public ::testing::TestWithParam<std::tuple<Case, Release>> {
protected:
    void Link(const std::string& target, const std::string& name) {
        ASSERT_EQ(symlink(target.c_str(), (dir / name).c_str()), 0) << name;
    }
    void WriteTone(const std::string& file, std::uint32_t rate) {
        sg::Tone tone;
        tone.rate = rate;
        tone.seconds = 0.04;
        const sg::Bytes bytes = sg::PcmWav(tone);
        dir.Write(file, std::string(bytes.begin(), bytes.end()));
    }

    tonwerk::testing::TempDir dir;
};

TEST_P(ContentTree, StaysInsideAndPlaysWindowsNames) {
    const Case& c = std::get<0>(GetParam());
    const bool is13 = std::get<1>(GetParam()) == Release::R13;
    const Outcome& expected = is13 ? c.r13 : c.r14;
    const std::string files = kFilesFolder;

    WriteSoundFiles(dir);
    dir.MakeDir("Assets/Pellmore/Tonwerk");  // so that a line 1.4 writes is kept
    WriteTone(kOutsideWav, 7000);
    WriteTone("outside/Horn/Files/out.wav", 7000);
    dir.Write("outside/Horn/Set1.xml", Sound("main=\"out.wav\""));
    WriteTone("Assets/Shared/s.wav", 12000);  // sounds as c.wav
    WriteTone(files + "S/d.wav", 16000);      // sounds as pre.wav
    Link(dir / kOutsideWav, files + "link.wav");
    Link(kUpToRoot + "outside", files + "outdir");
    Link(kUpToAssets + "Shared/s.wav", files + "alias.wav");
    Link(dir / "Assets/Shared", files + "shared");
    if (!c.xml.empty()) {
        std::string xml = c.xml;
        const std::string placeholder = "<dir>";
        for (std::size_t at; (at = xml.find(placeholder)) != std::string::npos;)
            xml.replace(at, placeholder.size(), dir.Path());
        dir.Write(std::string(kPlayFolder) + "Set1.xml", xml);
    }

    const std::string trace = dir / "trace.txt";
    const std::string module = is13 ? tonwerk::testing::Release13Module() : tonwerk::testing::Release14Module();
    std::string code;
    for (const char* name : {"merrow_PlaySoundFile", "merrow_PlaySingleSoundFile", "merrow_ExistsSoundFile",
                             "merrow_GetNumOfPlayIndices", "merrow_GetMaxPlayIndex", "merrow_GetSoundFileNameOfSlot"})
        code += tonwerk::testing::LoadFunctionCode(module, name);
    code += LuaHelpers(trace) + c.script + "\nsettle()\n";

    tonwerk::testing::InterpreterOptions options;
    options.workingDirectory = dir.Path();
    options.environment = {{"TONWERK_AUDIO", "null"}, {"TONWERK_AUDIO_TRACE", trace}};
    const auto result = tonwerk::testing::RunLua(tonwerk::testing::Interpreter::Lua51, code, options);

    ASSERT_TRUE(result.Succeeded()) << tonwerk::testing::Describe(result);
    EXPECT_EQ(result.out, expected.out);
    EXPECT_TRUE(std::regex_match(result.err, std::regex(is13 ? WavBoxes(expected.wavLoads) : std::string())))
        << "stderr:\n"
        << result.err;
    EXPECT_EQ(ReadPlayed(trace).files, expected.played);
    EXPECT_EQ(LogMessages(dir / kLogFile), expected.log);
}

INSTANTIATE_TEST_SUITE_P(Table, ContentTree,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(Release::R13, Release::R14)),
                         CaseAndReleaseName());

}  // namespace
