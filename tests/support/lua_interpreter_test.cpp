// The interpreter helper: code run in the stock lua5.1 and luajit, with their streams, exit
// codes and time limit read back.
#include "tests/support/lua_interpreter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

using tonwerk::testing::Interpreter;
using tonwerk::testing::InterpreterName;
using tonwerk::testing::RunLua;

// Every TEST_P here runs once for each entry of kInterpreters, so with Lua 5.1 alone on Windows.
class StockInterpreter : public ::testing::TestWithParam<Interpreter> {};

TEST_P(StockInterpreter, RunsCodeAndCapturesBothStreams) {
    auto result = RunLua(GetParam(), "print('hello')\nio.stderr:write('to stderr')\n");
    EXPECT_TRUE(result.Succeeded()) << Describe(result);
    EXPECT_EQ(result.out, "hello\n");
    EXPECT_EQ(result.err, "to stderr");
}

TEST_P(StockInterpreter, HonoursWorkingDirectoryAndEnvironment) {
    tonwerk::testing::TempDir dir;
    dir.Write("marker.txt", "here");
    tonwerk::testing::InterpreterOptions options;
    options.workingDirectory = dir.Path();
    options.environment = {{"TONWERK_PROBE", "probe value"}, {"TONWERK_AUDIO", "none"}};
    auto result = RunLua(GetParam(),
                         "local f = assert(io.open('marker.txt'))\n"
                         "print(f:read('*a'), os.getenv('TONWERK_PROBE'), os.getenv('TONWERK_AUDIO'))\n",
                         options);
    EXPECT_TRUE(result.Succeeded()) << Describe(result);
    // print puts a tab between its arguments and a newline at the end; marker.txt itself holds no
    // newline.
    EXPECT_EQ(result.out, "here\tprobe value\tnone\n");
}

TEST_P(StockInterpreter, ReportsExitCodesErrorsAndKillsRunawayScripts) {
    auto exited = RunLua(GetParam(), "os.exit(3)");
    EXPECT_TRUE(exited.exited);
    EXPECT_EQ(exited.exitCode, 3);

    // An uncaught error makes the interpreter print the message to standard error and exit with a
    // nonzero code, so the exit code alone makes Succeeded false.
    auto failed = RunLua(GetParam(), "error('boom')");
    EXPECT_FALSE(failed.Succeeded());
    EXPECT_NE(failed.err.find("boom"), std::string::npos) << Describe(failed);

    tonwerk::testing::InterpreterOptions options;
    // The loop never ends by itself, so the limit must; one second replaces the default of 60 to
    // keep the test short.
    options.timeout = std::chrono::seconds(1);
    auto runaway = RunLua(GetParam(), "while true do end", options);
    EXPECT_TRUE(runaway.timedOut);
    EXPECT_FALSE(runaway.Succeeded());
}

TEST_P(StockInterpreter, LuaLiteralKeepsAnyText) {
    // Lua drops a newline right after an opening long bracket, and "]]" and "]=]" would close
    // brackets of level 0 and 1. The backslash and the n must stay two characters.
    const std::string text = "\nline]]one]=]two\\n\"'\n";
    // io.write adds no newline, unlike print, so the output can be compared exactly.
    auto result = RunLua(GetParam(), "io.write(" + tonwerk::testing::LuaLiteral(text) + ")");
    EXPECT_TRUE(result.Succeeded()) << Describe(result);
    EXPECT_EQ(result.out, text);
}

INSTANTIATE_TEST_SUITE_P(Both, StockInterpreter, ::testing::ValuesIn(tonwerk::testing::kInterpreters),
                         [](const auto& info) {
                             // GoogleTest takes no dot in a test name, so "lua5.1" cannot be used
                             // as it is.
                             return std::string(InterpreterName(info.param)) == "lua5.1" ? std::string("Lua51")
                                                                                         : std::string("LuaJIT");
                         });

}  // namespace
