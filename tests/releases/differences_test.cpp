// What a script and a content author see of release 1.3 and release 1.4: one table of cases,
// each run against both delivered modules in the stock lua5.1 interpreter on the null output,
// with what each release is expected to play, return, show and log.
#include <gtest/gtest.h>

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
    std::string out;                  // what the script prints
    std::string err;                  // regular expression for the whole of standard error
    std::vector<std::string> log;     // debug log messages
};

struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> configs;  // file below the temp folder, XML text
    std::string script;                                        // with the six functions as locals
    Outcome r13;
    Outcome r14;
    std::string fail = "";                   // TONWERK_AUDIO_FAIL
    std::string filesFolder = kFilesFolder;  // where the sound files lie
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::string Play(const char* xml) { return std::string(kPlayFolder) + xml; }
std::string Query(const char* xml) { return std::string(kQueryFolder) + xml; }

const char* const kThreeAutomatic =
    R"(<Tonwerk><Sounds><Sound main="a.wav"/><Sound main="b.wav"/><Sound main="c.wav"/></Sounds></Tonwerk>)";
const char* const kQueried =
    R"(<Tonwerk><Sounds><Sound index="4" main="a.wav"/><Sound main="b.wav"/><Sound index="2" main="c.wav"/></Sounds></Tonwerk>)";

const std::string kEuroOgg = "h\xE2\x82\xACrn.ogg";
const std::string kEuroWav = "h\xE2\x82\xACrn.wav";

const Case kCases[] = {
    // ------------------------------------------------ differences
    {"QueriesAnswerOnlyIn13",
     {{Query("Set1.xml"), kQueried}},
     R"(show(merrow_ExistsSoundFile("Loco", "Horn", "Set1"))
        show(merrow_GetNumOfPlayIndices("Loco", "Horn", "Set1"))
        show(merrow_GetMaxPlayIndex("Loco", "Horn", "Set1"))
        show(merrow_GetSoundFileNameOfSlot("Loco", "Horn", "Set1", 5))
        show(merrow_ExistsSoundFile("Merrow/Tonwerk/", "Loco", "Horn", "Set1")))",
     {{}, "1\t1\n1\t3\n1\t4\n1\tb.wav\n1\t1\n", "", {}},
     {{}, "0\tnil\n0\tnil\n0\tnil\n0\tnil\n0\tnil\n", "", {}}},
    {"QueriesOnAMissingConfigurationFallBackIn13",
     {},
     R"(show(merrow_ExistsSoundFile("Loco", "Horn", "Set1"))
        show(merrow_GetNumOfPlayIndices("Loco", "Horn", "Set1"))
        show(merrow_GetMaxPlayIndex("Loco", "Horn", "Set1"))
        show(merrow_GetSoundFileNameOfSlot("Loco", "Horn", "Set1", 0)))",
     {{}, "1\t0\n1\t0\n1\t-1\n1\t\n", "", {}},
     {{}, "0\tnil\n0\tnil\n0\tnil\n0\tnil\n", "", {}}},
    {"PlaySoundFileWithSixArguments",
     {{Play("Set1.xml"), kThreeAutomatic}},
     R"(play(merrow_PlaySoundFile, "x", "y", "Loco", "Horn", "Set1", 1))",
     {{"b.wav"}, "", PlaySoundFileBox(6) + WavBoxes(1), {}},
     {{}, "", "", {}}},
    {"PlaySingleSoundFileWithTwoArgumentsOrNone",
     {},
     R"(play(merrow_PlaySingleSoundFile, FILES .. "a.wav", FILES .. "b.wav")
        play(merrow_PlaySingleSoundFile))",
     {{"b.wav"}, "", SingleFileBox(2) + WavBoxes(1) + SingleFileBox(0), {}},
     {{}, "", "", {}}},
    {"RootElementNotNamedTonwerk",
     {{Play("Set1.xml"), R"(<Config><Sounds><Sound main="a.wav"/></Sounds></Config>)"}},
     R"(play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", 0))",
     {{"a.wav"}, "", WavBoxes(1), {}},
     {{}, "", "", {}}},
    {"PhaseDefaultFromAttributeOrChildElement",
     {{Play("Set1.xml"),
       R"(<Tonwerk><Sounds><Main file="attr.wav"><file>child.wav</file></Main><Sound/></Sounds></Tonwerk>)"}},
     R"(play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", 0))",
     {{"attr.wav"}, "", WavBoxes(1), {}},
     {{"child.wav"}, "", "", {}}},
    {"DefaultsGivenAsAttributesOnly",
     {{Play("Set1.xml"),
       R"(<Tonwerk><Sounds><Pre file="pre.wav"/><Main file="attr.wav"/><Sound/><Sound main="a.wav"/></Sounds></Tonwerk>)"}},
     R"(play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", 0)
        play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", 1))",
     {{"pre.wav", "attr.wav", "pre.wav", "a.wav"}, "", WavBoxes(4), {}},
     {{"a.wav"}, "", "", {}}},
    {"HexadecimalIndex",
     {{Play("Set1.xml"),
       R"(<Tonwerk><Sounds><Sound index="0x10" main="a.wav"/><Sound main="b.wav"/></Sounds></Tonwerk>)"}},
     // 1.3 numbers the sounds 0 and 1, 1.4 numbers them 16 and 17.
     R"(play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", 16)
        play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", 1))",
     {{"b.wav"}, "", WavBoxes(1), {}},
     {{"a.wav"}, "", "", {}}},
    {"IndexAsAChildElement",
     {{Play("Set1.xml"),
       R"(<Tonwerk><Sounds><Sound index="5" main="a.wav"><index>7</index></Sound><Sound main="b.wav"/></Sounds></Tonwerk>)"}},
     // 1.3 prefers the child element and numbers the sounds 0 and 1; 1.4 reads the attribute: 5, 6.
     R"(play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", 5)
        play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", 1))",
     {{"b.wav"}, "", WavBoxes(1), {}},
     {{"a.wav"}, "", "", {}}},
    {"UpperCaseExtension",
     {{Play("Set1.xml"), R"(<Tonwerk><Sounds><Sound main="horn.WAV"/></Sounds></Tonwerk>)"}},
     R"(play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", 0)
        play(merrow_PlaySingleSoundFile, FILES .. "horn.WAV"))",
     {{}, "", "", {}},
     {{"horn.WAV", "horn.WAV"}, "", "", {}}},
    {"FileNameBeyondLatin1",
     {{Play("Set1.xml"),
       "<Tonwerk><Sounds><Sound main=\"" + kEuroOgg + "\"/><Sound main=\"" + kEuroWav + "\"/></Sounds></Tonwerk>"}},
     R"(play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", 0)
        play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", 1))",
     {{kEuroOgg, kEuroWav}, "", WavBoxes(1), {}},
#ifdef _WIN32
     // No Windows file name holds a '?': the narrowed name is a file that cannot be there.
     {{kEuroWav}, "", "", {"Loading failed."}}},
#else
     {{"h?rn.ogg", kEuroWav}, "", "", {}}},
#endif
    {"OutputCannotBeCreated",
     {{Play("Set1.xml"), kThreeAutomatic}},
     // 1.4 makes the output, and logs its failure, before the call returns.
     R"(merrow_PlaySoundFile("Loco", "Horn", "Set1", 0)
        print(logLines())
        settle())",
     {{}, "0\n", "", {}},
     {{}, "2\n", "", {"Create Mastering Voice: Out of memory.", "Failed to initialize the Tonwerk."}},
     "mastering=0x8007000E"},
    {"EngineCannotBeInitialized",
     {},
     R"(play(merrow_PlaySingleSoundFile, FILES .. "a.wav"))",
     {{}, "", "", {}},
     {{}, "", "", {"Create XAudio Device: Invalid call.", "Failed to initialize the Tonwerk."}},
     "initialize=0x88960001"},
    {"MissingPhaseFile",
     {{Play("Set1.xml"),
       R"(<Tonwerk><Sounds><Sound pre="missing.wav" main="a.wav" post="b.wav"/></Sounds></Tonwerk>)"}},
     R"(play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", 0))",
     {{"a.wav", "b.wav"}, "", WavBoxes(2), {}},
     {{"a.wav", "b.wav"}, "", "", {"Loading failed."}}},
    {"BlanksAroundAFolderName",
     {{Play("Set1.xml"), kThreeAutomatic}},
     // 1.3 trims every path component; 1.4 opens the location as formatted.
     R"(play(merrow_PlaySoundFile, " Loco ", "Horn", "Set1", 0))",
     {{"a.wav"}, "", WavBoxes(1), {}},
     {{}, "", "", {}}},

    // ------------------------------------------------ the same in both
    {"ExplicitIndexWinsOverAutomaticNumber",
     {{Play("Set1.xml"),
       R"(<Tonwerk><Sounds><Sound main="a.wav"/><Sound main="b.wav"/><Sound index="0" main="c.wav"/></Sounds></Tonwerk>)"}},
     R"(play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", 0))",
     {{"c.wav"}, "", WavBoxes(1), {}},
     {{"c.wav"}, "", "", {}}},
    {"IndexAsTextOrFraction",
     {{Play("Set1.xml"), kThreeAutomatic}},
     R"(play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", "2")
        play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", 2.9)
        play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", -0.5))",
     {{"c.wav", "c.wav", "a.wav"}, "", WavBoxes(3), {}},
     {{"c.wav", "c.wav", "a.wav"}, "", "", {}}},
    {"ReverbAndPositionChangeNothing",
     {{Play("Set1.xml"),
       R"(<Tonwerk><Sounds><ReverbEffects><ReverbEffect slot="1" inheritFromSlot="0"/></ReverbEffects>)"
       R"(<Positions><Position name="cab"/></Positions>)"
       R"(<Sound index="0" main="a.wav" reverb="1" position="cab"/><Sound index="1" main="a.wav"/></Sounds></Tonwerk>)"}},
     R"(play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", 0)
        play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", 1))",
     {{"a.wav", "a.wav"}, "", WavBoxes(2), {}},
     {{"a.wav", "a.wav"}, "", "", {}}},
    {"PhasesInTheirFixedOrder",
     {{Play("Set1.xml"),
       R"(<Tonwerk><Sounds><Sound postpost="c.wav" main="b.wav" prepre="a.wav"/></Sounds></Tonwerk>)"}},
     R"(play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", 0))",
     {{"a.wav", "b.wav", "c.wav"}, "", WavBoxes(3), {}},
     {{"a.wav", "b.wav", "c.wav"}, "", "", {}}},
    {"FiveArgumentsNameTheProvider",
     {{"Assets/Maker/Tonwerk/Loco/Horn/Set1.xml", kThreeAutomatic}},
     R"(play(merrow_PlaySoundFile, "Maker/", "Loco", "Horn", "Set1", 1))",
     {{"b.wav"}, "", WavBoxes(1), {}},
     {{"b.wav"}, "", "", {}},
     "",
     "Assets/Maker/Tonwerk/Loco/Horn/Files/"},
    {"NothingToPlay",
     {{Play("Set1.xml"), kThreeAutomatic},
      {Play("Broken.xml"), R"(<Tonwerk><Sounds><Sound main="a.wav"/></Tonwerk>)"},
      {Play("NoSounds.xml"), R"(<Tonwerk><Sound main="a.wav"/></Tonwerk>)"}},
     R"(play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", 3)
        play(merrow_PlaySoundFile, "Loco", "Horn", "Missing", 0)
        play(merrow_PlaySoundFile, "Loco", "Horn", "Broken", 0)
        play(merrow_PlaySoundFile, "Loco", "Horn", "NoSounds", 0)
        show(merrow_ExistsSoundFile("Loco", "Horn")))",
     {{}, "0\tnil\n", "", {}},
     {{}, "0\tnil\n", "", {}}},
    {"SingleFile",
     {},
     R"(play(merrow_PlaySingleSoundFile, FILES .. "a.wav"))",
     {{"a.wav"}, "", WavBoxes(1), {}},
     {{"a.wav"}, "", "", {}}},
};

class Differences : public ::testing::TestWithParam<std::tuple<Case, Release>> {};

TEST_P(Differences, EachReleaseBehavesAsItsOwn) {
    const Case& c = std::get<0>(GetParam());
    const bool is13 = std::get<1>(GetParam()) == Release::R13;
    const Outcome& expected = is13 ? c.r13 : c.r14;

    tonwerk::testing::TempDir dir;
    WriteSoundFiles(dir, c.filesFolder);
    dir.MakeDir("Assets/Pellmore/Tonwerk");  // so that a line 1.4 writes is kept
    for (const auto& [file, xml] : c.configs) dir.Write(file, xml);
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
    if (!c.fail.empty()) options.environment.emplace_back("TONWERK_AUDIO_FAIL", c.fail);
    const auto result = tonwerk::testing::RunLua(tonwerk::testing::Interpreter::Lua51, code, options);

    ASSERT_TRUE(result.Succeeded()) << tonwerk::testing::Describe(result);
    EXPECT_EQ(result.out, expected.out);
    EXPECT_TRUE(std::regex_match(result.err, std::regex(expected.err))) << "stderr:\n" << result.err;
    EXPECT_EQ(ReadPlayed(trace).files, expected.played);
    EXPECT_EQ(LogMessages(dir / kLogFile), expected.log);
}

INSTANTIATE_TEST_SUITE_P(Table, Differences,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(Release::R13, Release::R14)),
                         CaseAndReleaseName());

}  // namespace
