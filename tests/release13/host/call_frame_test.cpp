/*
 * Checks how a wrong argument count is reported and what a script sees after such a call. The
 * first tests call ShowArgumentCountMessage directly and read the text and caption back from a
 * recorder held by the fixture. The parameterized test builds a Lua script that loads functions
 * from the built module, runs it under each interpreter in kInterpreters, and judges the run by
 * its exit, its output and its error text.
 */
#include "release13/host/CallFrame.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/lua_interpreter.h"
#include "tests/support/message_boxes.h"
#include "tests/support/temp_dir.h"

namespace {

class MessageBoxes : public ::testing::Test {
protected:
    tonwerk::testing::MessageBoxRecorder recorder;
};

// The count goes into the format as a signed number, so -3 gives "got -3", and a format without a
// placeholder comes out unchanged. Clearing the recorder in each round keeps the expected number
// of boxes at one.
TEST_F(MessageBoxes, ArgumentCountMessageIsFormattedAndHasNoCaption) {
    struct Case {
        const char* format;
        int count;
        std::string expected;
    } cases[] = {
        {"Invalid arg num. Requested 1 and got %i.", 0, "Invalid arg num. Requested 1 and got 0."},
        {"Invalid arg num. Requested 4 or 5 and got %i.", 12, "Invalid arg num. Requested 4 or 5 and got 12."},
        {"got %d", -3, "got -3"},
        {"no placeholder", 7, "no placeholder"},
    };
    for (const auto& c : cases) {
        recorder.Clear();
        release13::ShowArgumentCountMessage(c.format, c.count);
        const auto boxes = recorder.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.expected);
        EXPECT_EQ(boxes[0].caption, "");
    }
}

// The full text would be 600 letters and a "5". The first 511 characters are kept, so the number
// at the end is lost and the call still shows its box.
TEST_F(MessageBoxes, LongTextIsCutToTheBuffer) {
    const std::string format = std::string(600, 'x') + "%i";
    release13::ShowArgumentCountMessage(format.c_str(), 5);
    const auto boxes = recorder.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::string(511, 'x'));
}

// The call frame inside the stock interpreters: a call with no arguments reads index -1 of an
// empty stack, which LuaJIT does not survive unless the read checks the index first.
class ModuleInInterpreter : public ::testing::TestWithParam<tonwerk::testing::Interpreter> {};

TEST_P(ModuleInInterpreter, CallsWithoutArgumentsAnswerTheirFallbacks) {
    const std::string module = tonwerk::testing::Release13Module();
    // The build makes the module before any test program.
    ASSERT_EQ(access(module.c_str(), R_OK), 0) << module << " is not built";
    using tonwerk::testing::LoadFunctionCode;
    // select('#', ...) counts the returned values, which tells a call that returns nothing (0)
    // from one that returns a nil (1).
    const std::string code = LoadFunctionCode(module, "merrow_PlaySingleSoundFile") +
                             LoadFunctionCode(module, "merrow_PlaySoundFile") +
                             LoadFunctionCode(module, "merrow_GetMaxPlayIndex") +
                             "print(select('#', merrow_PlaySingleSoundFile()))\n"
                             "print(select('#', merrow_PlaySoundFile()))\n"
                             "print(select('#', merrow_GetMaxPlayIndex()))\n";
    tonwerk::testing::TempDir dir;
    tonwerk::testing::InterpreterOptions options;
    options.workingDirectory = dir.Path();
    options.environment = {{"TONWERK_AUDIO", "none"}};
    auto result = tonwerk::testing::RunLua(GetParam(), code, options);
    ASSERT_TRUE(result.Succeeded()) << tonwerk::testing::Describe(result);
    EXPECT_EQ(result.out, "0\n0\n0\n");
    // The error stream is searched, not compared as a whole, because the other calls may write to
    // it too.
    EXPECT_NE(result.err.find("merrow_Tonwerk: Invalid arg num. Requested 1 and got 0.\n"), std::string::npos)
        << result.err;
}

INSTANTIATE_TEST_SUITE_P(Both, ModuleInInterpreter, ::testing::ValuesIn(tonwerk::testing::kInterpreters),
                         [](const auto& info) {
                             return info.param == tonwerk::testing::Interpreter::Lua51 ? std::string("Lua51")
                                                                                       : std::string("LuaJIT");
                         });

}  // namespace
