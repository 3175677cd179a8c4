// tonwerk run: scripts see the six functions of the chosen release, errors read as in lua.c,
// and the tool waits for every sound a script started.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "tests/support/temp_dir.h"
#include "tests/tools/sound_facts.h"
#include "tests/tools/tool_process.h"
#include "tools/soundgen/soundgen.h"

namespace tonwerk::testing {
namespace {

// Every entry of messages is looked for on its own in standard error, so a case can check the
// message and a line of the traceback without fixing what stands between them. The name becomes
// part of the test's name, so it has to be unique in the table and made of letters, digits and
// underscores.
struct LuaFailure {
    const char* name;
    const char* script;
    std::vector<std::string> messages;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it, a failing case would be shown as the raw bytes of the struct.
void PrintTo(const LuaFailure& c, std::ostream* out) { *out << c.name; }

class ToolScriptError : public ::testing::TestWithParam<LuaFailure> {};

TEST_P(ToolScriptError, IsShownWithItsPlaceAndExitsOne) {
    TempDir dir;
    dir.Write("broken.lua", GetParam().script);
    const ToolResult result = RunTool(ToolRun{{"run", "broken.lua"}, dir.Path(), {}});
    EXPECT_EQ(result.exitCode, 1);
    for (const std::string& message : GetParam().messages) {
        // A plain EXPECT, so one missing text does not hide the others; the whole error output is
        // printed with each.
        EXPECT_NE(result.err.find(message), std::string::npos) << "missing: " << message << "\n" << result.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lua, ToolScriptError,
    ::testing::Values(LuaFailure{"RuntimeError",
                                 "local horn = 1\n\nerror('the horn is stuck')\n",
                                 {"tonwerk: broken.lua:3: the horn is stuck\nstack traceback:",
                                  "broken.lua:3: in main chunk"}},
                      LuaFailure{"ErrorInAFunction",
                                 "local function sound()\n  return nil + 1\nend\nsound()\n",
                                 {"tonwerk: broken.lua:2: attempt to perform arithmetic on a nil value",
                                  "broken.lua:4: in main chunk"}},
                      LuaFailure{"SyntaxError", "local a = 1\nlocal = 2\n", {"tonwerk: broken.lua:2: "}},
                      LuaFailure{"ErrorObjectNotAText", "error({})\n", {"tonwerk: (error object is not a string)"}}),
    [](const ::testing::TestParamInfo<LuaFailure>& info) { return info.param.name; });

// The parameter is the release number as the command line takes it; each test below hands it to
// --release and so runs once per release.
class ToolRelease : public ::testing::TestWithParam<std::string> {};

TEST_P(ToolRelease, ScriptSeesTheSixFunctionsAsGlobals) {
    TempDir dir;
    // A global that is missing prints as "name=nil" instead of stopping the script, so a failure
    // shows which of the six is absent. The last line looks into five standard libraries in the
    // same way, so a release must not cost a script its usual Lua functions.
    dir.Write("globals.lua",
              "for _, name in ipairs({'merrow_PlaySoundFile', 'merrow_PlaySingleSoundFile', 'merrow_ExistsSoundFile',\n"
              "    'merrow_GetNumOfPlayIndices', 'merrow_GetMaxPlayIndex', 'merrow_GetSoundFileNameOfSlot'}) do\n"
              "  io.write(name, '=', type(_G[name]), ' ')\n"
              "end\n"
              "io.write(type(string.format), type(os.time), type(io.write), type(math.floor), type(table.concat))\n");
    const ToolResult result = RunTool(ToolRun{{"run", "--release", GetParam(), "globals.lua"}, dir.Path(), {}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Each of the six names is followed by a space, the five library types by none, which is why
    // the expected text ends in "function" five times without a gap.
    EXPECT_EQ(result.out,
              "merrow_PlaySoundFile=function merrow_PlaySingleSoundFile=function merrow_ExistsSoundFile=function "
              "merrow_GetNumOfPlayIndices=function merrow_GetMaxPlayIndex=function "
              "merrow_GetSoundFileNameOfSlot=function functionfunctionfunctionfunctionfunction");
}

TEST_P(ToolRelease, SoundsStartedBeforeAnErrorStillPlayToTheirEnd) {
    TempDir dir;
    soundgen::Tone tone;
    // The script fails directly after starting the tone, so 0.3 seconds of sound are still ahead
    // when the error is raised. A tool that left at once would cut it off.
    tone.seconds = 0.3;
    WriteSound(dir, "Assets/tone.wav", soundgen::PcmWav(tone));
    dir.Write("late.lua", "merrow_PlaySingleSoundFile('Assets/tone.wav')\nerror('after the call')\n");
    const std::string trace = dir / "trace.txt";
    // The environment variable names the file that receives the audio trace; TracedVoices reads it
    // back after the tool has ended.
    const ToolResult result =
        RunTool(ToolRun{{"run", "--release", GetParam(), "late.lua"}, dir.Path(), {{"TONWERK_AUDIO_TRACE", trace}}});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("late.lua:2: after the call"), std::string::npos) << result.err;
    const std::vector<TracedVoice> voices = TracedVoices(trace);
    // ASSERT rather than EXPECT, because the lines below index voices[0], which does not exist
    // when nothing was traced.
    ASSERT_EQ(voices.size(), 1u) << ReadText(trace);
    EXPECT_EQ(voices[0].shape, *FileShape(dir / "Assets/tone.wav"));
    EXPECT_GT(voices[0].endLine, voices[0].startLine) << "the tool left before the sound ended";
}

TEST_P(ToolRelease, ExampleScriptPlaysHornAndBell) {
    TempDir dir;
    const std::string trace = dir / "trace.txt";
    // The tool starts in an empty temporary folder. The sounds can therefore come only from
    // --root, and the script is given by its absolute path.
    const ToolResult result = RunTool(ToolRun{{"run", "--release", GetParam(), "--root", ExampleRoot(),
                                               std::string(TONWERK_SOURCE_DIR) + "/examples/horn.lua"},
                                              dir.Path(),
                                              {{"TONWERK_AUDIO_TRACE", trace}}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string files = ExampleRoot() + "/Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Files/";
    // Voices are recognised by the shape of their audio, not by a file name, so the expected list
    // is computed from the four example files themselves. The four-iterator form of is_permutation
    // also compares the lengths: a sound that is missing, extra or played twice fails the test.
    std::vector<PcmShape> expected;
    for (const char* name : {"horn_pre.wav", "horn_main.wav", "horn_post.ogg", "bell.wav"}) {
        expected.push_back(*FileShape(files + name));
    }
    std::vector<PcmShape> played;
    for (const TracedVoice& voice : TracedVoices(trace)) played.push_back(voice.shape);
    // The bell starts while the horn sounds, so only the set is certain, not the order.
    EXPECT_TRUE(std::is_permutation(played.begin(), played.end(), expected.begin(), expected.end())) << ReadText(trace);
    // Release 1.4 answers no queries, so the script prints nothing there.
    EXPECT_EQ(result.out, GetParam() == "1.3" ? "Loco/Horn/Set1 holds 4 sounds; sound 1 is bell.wav.\n" : "");
}

INSTANTIATE_TEST_SUITE_P(Both, ToolRelease, ::testing::Values(std::string("1.3"), std::string("1.4")),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // A test name cannot hold the dot of "1.3", hence the spelled-out
                             // names. Everything except "1.3" becomes Release14, so a third
                             // release needs its own branch here, or two tests would get the same
                             // name.
                             return info.param == "1.3" ? "Release13" : "Release14";
                         });

TEST(ToolRun, ScriptIsFoundFromTheStartFolderAndRunsFromTheRoot) {
    TempDir dir;
    // The script lies only under the start folder and the marker only under game/. Reading the
    // marker by a relative path thus proves both halves: the script was found from the start
    // folder, and it ran with the root as its working folder. If the open fails, f is nil and the
    // other text is printed, so the failure is readable instead of a Lua error.
    dir.Write("scripts/where.lua",
              "local f = io.open('Assets/marker.txt', 'rb')\nio.write(f and f:read('*a') or 'not in the root')\n");
    dir.Write("game/Assets/marker.txt", "in the root");
    const ToolResult result = RunTool(ToolRun{{"run", "--root", "game", "scripts/where.lua"}, dir.Path(), {}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "in the root");
}

// As lua5.1: "-" reads the script from standard input, -e runs code first; errors name the
// chunk as lua.c does.
struct ChunkCase {
    const char* name;
    std::vector<std::string> args;
    // Set in the cases that pass "-" as the script, nullopt in those that take their code from -e
    // or a file.
    std::optional<std::string> input;
    int exitCode;
    std::string out;
    std::string error;  // in standard error, when not empty
};

void PrintTo(const ChunkCase& c, std::ostream* out) { *out << c.name; }

class ToolRunChunk : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(ToolRunChunk, RunsAsLuaDoes) {
    const ChunkCase& c = GetParam();
    TempDir dir;
    // Written for every case, also for those that do not name it. It prints its arguments joined
    // by commas, so "x" gives "script:x;", and an output without "script:" shows that it did not
    // run.
    dir.Write("script.lua", "io.write('script:', table.concat({...}, ','), ';')\n");
    ToolRun run{c.args, dir.Path(), {}};
    run.input = c.input;
    const ToolResult result = RunTool(run);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    // The whole output is compared, so code that ran twice, in the wrong order or after an error
    // shows up here.
    EXPECT_EQ(result.out, c.out) << result.err;
    if (!c.error.empty()) {
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
    }
}

// StandardInput prints "-:a;" although it is given a and b: Lua cuts "..." to its first value when
// more arguments follow it in the call, and arg[0] is the "-" itself. CodeBeforeTheScript runs
// both -e pieces in their order, and the script then receives only x, not the options before its
// name. In CodeError the empty output shows that script.lua is not started once the -e code has
// failed; otherwise "script:;" would appear.
INSTANTIATE_TEST_SUITE_P(
    Chunks, ToolRunChunk,
    ::testing::Values(
        ChunkCase{"StandardInput", {"run", "-", "a", "b"}, "io.write(arg[0], ':', ..., ';')\n", 0, "-:a;", ""},
        ChunkCase{
            "StandardInputError", {"run", "-"}, "local x = 1\nerror('stuck')\n", 1, "", "tonwerk: stdin:2: stuck"},
        ChunkCase{"CodeAlone", {"run", "-e", "io.write(type(merrow_PlaySoundFile))"}, std::nullopt, 0, "function", ""},
        ChunkCase{"CodeBeforeTheScript",
                  {"run", "-e", "io.write('first;')", "-e", "io.write('second;')", "script.lua", "x"},
                  std::nullopt,
                  0,
                  "first;second;script:x;",
                  ""},
        ChunkCase{"CodeError",
                  {"run", "-e", "error('no')", "script.lua"},
                  std::nullopt,
                  1,
                  "",
                  "tonwerk: (command line):1: no"}),
    [](const ::testing::TestParamInfo<ChunkCase>& info) { return info.param.name; });

TEST(ToolRun, ScriptPathsFollowThePlayFileRules) {
    TempDir dir;
    dir.Write("game/Assets/marker.txt", "in the root");
    const std::string reader =
        "local f = io.open('Assets/marker.txt', 'rb')\nio.write(f and f:read('*a') or 'not in the root')\n";
    // Exists only below the root, and the tool starts one folder higher, so the relative name can
    // be found only through --root.
    dir.Write("game/inroot.lua", reader);
    // Outside the root, yet it reads the same marker: an absolute path decides where the script
    // is, while the working folder remains the root.
    dir.Write("elsewhere/absolute.lua", reader);
    // Relative: from the root folder first; absolute: as given.
    for (const std::string& script : {std::string("inroot.lua"), dir / "elsewhere/absolute.lua"}) {
        const ToolResult result = RunTool(ToolRun{{"run", "--root", "game", script}, dir.Path(), {}});
        EXPECT_EQ(result.exitCode, 0) << script << "\n" << result.err;
        EXPECT_EQ(result.out, "in the root") << script;
    }
}

// Standard input is content as a script file is: at most 16 MiB, refused beyond with the same
// reason, read no further than that.
TEST(ToolRun, StandardInputHasTheLimitOfAScriptFile) {
    // A long comment, then a line that shows that the script ran.
    const auto script = [](std::size_t mebibytes) {
        // mebibytes << 20 turns the number into bytes. The comment marks and the last line take 23
        // bytes of the 64 held back, so the text ends 41 bytes short of the full size: script(15)
        // has 15,728,599 bytes and script(17) has 17,825,751, on either side of the limit of
        // 16,777,216. The filler holds no "]]", so the comment ends just before io.write.
        return "--[[" + std::string((mebibytes << 20) - 64, 'x') + "]]\nio.write('ran')\n";
    };
    TempDir dir;
    ToolRun fits{{"run", "-"}, dir.Path(), {}};
    fits.input = script(15);
    const ToolResult ran = RunTool(fits);
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_EQ(ran.out, "ran");

    ToolRun tooLarge{{"run", "-"}, dir.Path(), {}};
    tooLarge.input = script(17);
    const ToolResult refused = RunTool(tooLarge);
    EXPECT_EQ(refused.exitCode, 1);
    // Empty output shows that a script over the limit is refused as a whole, not cut off and run.
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("tonwerk: cannot read the script from standard input: larger than 16 MiB"),
              std::string::npos)
        << refused.err;

    // The same text as a file: the reason has to match the one for standard input, only the name
    // of the source differs.
    dir.Write("large.lua", script(17));
    const ToolResult file = RunTool(ToolRun{{"run", "large.lua"}, dir.Path(), {}});
    EXPECT_EQ(file.exitCode, 1);
    EXPECT_NE(file.err.find("tonwerk: cannot read large.lua: larger than 16 MiB"), std::string::npos) << file.err;
}

// Every call that the library answers with silence is explained with the script's file:line,
// in the words that play uses for its request; a call that plays is not.
struct SilentCall {
    const char* name;
    std::string release;
    std::string script;
    // Where the order matters, a case lists its texts as they follow each other, for example the
    // explanation, then the suggestion, then the closing line.
    std::vector<std::string> lines;   // each in standard error, in this order
    std::vector<std::string> absent;  // none of these in standard error
};

void PrintTo(const SilentCall& c, std::ostream* out) { *out << c.name; }

class ToolRunSilentCall : public ::testing::TestWithParam<SilentCall> {};

TEST_P(ToolRunSilentCall, IsExplainedWithItsPlace) {
    const SilentCall& c = GetParam();
    TempDir dir;
    dir.Write("calls.lua", c.script);
    const ToolResult result =
        RunTool(ToolRun{{"run", "--release", c.release, "--root", ExampleRoot(), "calls.lua"}, dir.Path(), {}});
    // A call that plays nothing is no error to Lua, so the script reaches its end and the tool
    // exits with 0, even when the number of arguments is wrong.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Each search starts behind the text found before it, which is what checks the order.
    std::size_t at = 0;
    for (const std::string& line : c.lines) {
        const std::size_t found = result.err.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n" << result.err;
        // A text that was not found leaves the position as it is, so the remaining ones are still
        // judged. Adding its length to npos would wrap around: 10 characters would give position
        // 9.
        if (found != std::string::npos) at = found + line.size();
    }
    for (const std::string& text : c.absent) {
        EXPECT_EQ(result.err.find(text), std::string::npos) << text << "\n" << result.err;
    }
}

// Relative to the root folder, as the messages about a missing index print it.
const std::string kSetLocation = "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml";

INSTANTIATE_TEST_SUITE_P(
    Calls, ToolRunSilentCall,
    ::testing::Values(
        SilentCall{"MisspeltFolder13",
                   "1.3",
                   "local x = 1\nmerrow_PlaySoundFile('Loco', 'Hron', 'Set1', 0)\n",
                   {"tonwerk: calls.lua:2: merrow_PlaySoundFile(\"Loco\", \"Hron\", \"Set1\", 0) plays nothing: there "
                    "is no Assets/Merrow/Tonwerk/Tonwerk/Loco/Hron/Set1.xml in " +
                        ExampleRoot(),
                    "did you mean \"Horn\"?", "No sound was played."},
                   {}},
        SilentCall{"MisspeltFolder14",
                   "1.4",
                   "merrow_PlaySoundFile('Loco', 'Horn', 'Sett1', 0)\n",
                   {"tonwerk: calls.lua:1: merrow_PlaySoundFile(\"Loco\", \"Horn\", \"Sett1\", 0) plays nothing: "
                    "there is no Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Sett1.xml",
                    "did you mean \"Set1.xml\"?"},
                   {}},
        SilentCall{"MissingIndex13",
                   "1.3",
                   "merrow_PlaySoundFile('Loco', 'Horn', 'Set1', 3)\n",
                   {"tonwerk: calls.lua:1: merrow_PlaySoundFile(\"Loco\", \"Horn\", \"Set1\", 3) plays nothing: there "
                    "is no sound 3 in " +
                    kSetLocation + "; its sounds have the indices 0, 1, 5 and 6"},
                   {}},
        SilentCall{"MissingIndexThroughPcall14",
                   "1.4",
                   "local function later()\n  pcall(merrow_PlaySoundFile, 'Loco', 'Horn', 'Set1', 2.5)\nend\nlater()\n",
                   {"tonwerk: calls.lua:2: merrow_PlaySoundFile(\"Loco\", \"Horn\", \"Set1\", 2.5) plays nothing: "
                    "there is no sound 2.5 in " +
                    kSetLocation + "; its sounds have the indices 0, 1, 5 and 6"},
                   {}},
        SilentCall{"ProviderPrefix13",
                   "1.3",
                   "merrow_PlaySoundFile('Other/', 'Loco', 'Horn', 'Set1', 0)\n",
                   {"calls.lua:1: merrow_PlaySoundFile(\"Other/\", \"Loco\", \"Horn\", \"Set1\", 0) plays nothing: "
                    "there is no Assets/Other/Tonwerk/Loco/Horn/Set1.xml"},
                   {}},
        SilentCall{"OutsideTheTree14",
                   "1.4",
                   "merrow_PlaySoundFile('../../../..', 'x', 'y', 0)\n",
                   {"calls.lua:1: merrow_PlaySoundFile(\"../../../..\", \"x\", \"y\", 0) plays nothing: "
                    "Assets/Merrow/Tonwerk/Tonwerk/../../../../x/y.xml lies outside the Assets folder"},
                   {}},
        // After the release's own message box, the place and the function.
        SilentCall{"ArgumentCount13",
                   "1.3",
                   "\nmerrow_PlaySoundFile('Tram', 'Signals', 0)\n",
                   {"merrow_Tonwerk: Invalid arg num. Requested 4 or 5 and got 3.\ntonwerk: calls.lua:2: "
                    "merrow_PlaySoundFile(\"Tram\", \"Signals\", 0) has 3 arguments: merrow_PlaySoundFile takes 4, "
                    "or 5 with the provider prefix first"},
                   {"plays nothing"}},
        SilentCall{"ArgumentCount14",
                   "1.4",
                   "merrow_PlaySoundFile('Tram', 'Signals', 0)\n",
                   {"tonwerk: calls.lua:1: merrow_PlaySoundFile(\"Tram\", \"Signals\", 0) has 3 arguments"},
                   {"Invalid arg num"}},
        SilentCall{"SingleFileArgumentCount13",
                   "1.3",
                   "merrow_PlaySingleSoundFile()\n",
                   {"merrow_Tonwerk: Invalid arg num. Requested 1 and got 0.\ntonwerk: calls.lua:1: "
                    "merrow_PlaySingleSoundFile() has 0 arguments: merrow_PlaySingleSoundFile takes 1, the path"},
                   {}},
        // Arguments that the release reads as it reads any value: a number for a text, a text
        // for the index. The call plays, so nothing is said.
        SilentCall{"CallThatPlays13",
                   "1.3",
                   "merrow_PlaySoundFile('Loco', 'Horn', 'Set1', '1')\n",
                   {"playing Files/bell.wav"},
                   {"plays nothing", "No sound was played."}},
        SilentCall{"CallThatPlays14",
                   "1.4",
                   "merrow_PlaySoundFile('Loco', 'Horn', 'Set1', 6)\n",
                   {"playing Files/"},
                   {"plays nothing", "No sound was played."}}),
    [](const ::testing::TestParamInfo<SilentCall>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tonwerk::testing
