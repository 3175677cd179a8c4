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

struct LuaFailure {
    const char* name;
    const char* script;
    std::vector<std::string> messages;
};

void PrintTo(const LuaFailure& c, std::ostream* out) { *out << c.name; }

class ToolScriptError : public ::testing::TestWithParam<LuaFailure> {};

TEST_P(ToolScriptError, IsShownWithItsPlaceAndExitsOne) {
    TempDir dir;
    dir.Write("broken.lua", GetParam().script);
    const ToolResult result = RunTool(ToolRun{{"run", "broken.lua"}, dir.Path(), {}});
    EXPECT_EQ(result.exitCode, 1);
    for (const std::string& message : GetParam().messages) {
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

class ToolRelease : public ::testing::TestWithParam<std::string> {};

TEST_P(ToolRelease, ScriptSeesTheSixFunctionsAsGlobals) {
    TempDir dir;
    dir.Write("globals.lua",
              "for _, name in ipairs({'merrow_PlaySoundFile', 'merrow_PlaySingleSoundFile', 'merrow_ExistsSoundFile',\n"
              "    'merrow_GetNumOfPlayIndices', 'merrow_GetMaxPlayIndex', 'merrow_GetSoundFileNameOfSlot'}) do\n"
              "  io.write(name, '=', type(_G[name]), ' ')\n"
              "end\n"
              "io.write(type(string.format), type(os.time), type(io.write), type(math.floor), type(table.concat))\n");
    const ToolResult result = RunTool(ToolRun{{"run", "--release", GetParam(), "globals.lua"}, dir.Path(), {}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
              "merrow_PlaySoundFile=function merrow_PlaySingleSoundFile=function merrow_ExistsSoundFile=function "
              "merrow_GetNumOfPlayIndices=function merrow_GetMaxPlayIndex=function "
              "merrow_GetSoundFileNameOfSlot=function functionfunctionfunctionfunctionfunction");
}

TEST_P(ToolRelease, SoundsStartedBeforeAnErrorStillPlayToTheirEnd) {
    TempDir dir;
    soundgen::Tone tone;
    tone.seconds = 0.3;
    WriteSound(dir, "Assets/tone.wav", soundgen::PcmWav(tone));
    dir.Write("late.lua", "merrow_PlaySingleSoundFile('Assets/tone.wav')\nerror('after the call')\n");
    const std::string trace = dir / "trace.txt";
    const ToolResult result =
        RunTool(ToolRun{{"run", "--release", GetParam(), "late.lua"}, dir.Path(), {{"TONWERK_AUDIO_TRACE", trace}}});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("late.lua:2: after the call"), std::string::npos) << result.err;
    const std::vector<TracedVoice> voices = TracedVoices(trace);
    ASSERT_EQ(voices.size(), 1u) << ReadText(trace);
    EXPECT_EQ(voices[0].shape, *FileShape(dir / "Assets/tone.wav"));
    EXPECT_GT(voices[0].endLine, voices[0].startLine) << "the tool left before the sound ended";
}

TEST_P(ToolRelease, ExampleScriptPlaysHornAndBell) {
    TempDir dir;
    const std::string trace = dir / "trace.txt";
    const ToolResult result = RunTool(ToolRun{{"run", "--release", GetParam(), "--root", ExampleRoot(),
                                               std::string(TONWERK_SOURCE_DIR) + "/examples/horn.lua"},
                                              dir.Path(),
                                              {{"TONWERK_AUDIO_TRACE", trace}}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string files = ExampleRoot() + "/Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Files/";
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
                             return info.param == "1.3" ? "Release13" : "Release14";
                         });

TEST(ToolRun, ScriptIsFoundFromTheStartFolderAndRunsFromTheRoot) {
    TempDir dir;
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
    dir.Write("script.lua", "io.write('script:', table.concat({...}, ','), ';')\n");
    ToolRun run{c.args, dir.Path(), {}};
    run.input = c.input;
    const ToolResult result = RunTool(run);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_EQ(result.out, c.out) << result.err;
    if (!c.error.empty()) {
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
    }
}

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
    dir.Write("game/inroot.lua", reader);
    dir.Write("elsewhere/absolute.lua", reader);
    // Relative: from the root folder first; absolute: as given.
    for (const std::string& script : {std::string("inroot.lua"), dir / "elsewhere/absolute.lua"}) {
        const ToolResult result = RunTool(ToolRun{{"run", "--root", "game", script}, dir.Path(), {}});
        EXPECT_EQ(result.exitCode, 0) << script << "\n" << result.err;
        EXPECT_EQ(result.out, "in the root") << script;
    }
}

}  // namespace
}  // namespace tonwerk::testing
