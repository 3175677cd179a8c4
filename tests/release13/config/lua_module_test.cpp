// The module as a script sees it: build/release13/merrow_Tonwerk.so loaded with
// package.loadlib into the stock lua5.1 and luajit; each call's result count and values.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/lua_interpreter.h"
#include "tests/support/temp_dir.h"

namespace {

using tonwerk::testing::Interpreter;

// Runs the same script under each interpreter against one expected text, so a difference between
// the two shows up as one failing instance.
class LuaModule : public ::testing::TestWithParam<Interpreter> {};

TEST_P(LuaModule, ResultsAsTheScriptReceivesThem) {
    tonwerk::testing::TempDir folder;
    // Counting on gives the numbers 4, 5 and 2: the second sound has no index and takes 4 + 1. The
    // max query is still expected to report 4, while the name query finds five.wav under 5.
    const char* config = R"(<Tonwerk><Sounds><Sound index="4" main="four.wav"/><Sound main="five.wav"/>)"
                         R"(<Sound index="2"/></Sounds></Tonwerk>)";
    // Play reads from a location with an extra Tonwerk/ folder, the queries from the one without
    // it, so both need the file.
    folder.Write("Assets/Merrow/Tonwerk/F1/F2/N.xml", config);
    folder.Write("Assets/Merrow/Tonwerk/Tonwerk/F1/F2/N.xml", config);

    const std::string module = tonwerk::testing::Release13Module();
    std::string code;
    for (const char* name : {"merrow_PlaySoundFile", "merrow_ExistsSoundFile", "merrow_GetNumOfPlayIndices",
                             "merrow_GetMaxPlayIndex", "merrow_GetSoundFileNameOfSlot"}) {
        code += tonwerk::testing::LoadFunctionCode(module, name) + "\n";
    }
    // select('#', ...) counts the results themselves, which tells a call that returns nothing (0)
    // from one that returns nil or an empty string (1).
    code += R"(
local function show(label, ...)
  local parts = { label, tostring(select('#', ...)) }
  for i = 1, select('#', ...) do
    local v = select(i, ...)
    parts[#parts + 1] = type(v) .. ":" .. tostring(v)
  end
  print(table.concat(parts, " "))
end
show("play", merrow_PlaySoundFile("F1", "F2", "N", 2))
show("play-missing", merrow_PlaySoundFile("F1", "F2", "Nope", 0))
show("play-three", merrow_PlaySoundFile("F2", "N", 0))
show("exists", merrow_ExistsSoundFile("F1", "F2", "N"))
show("exists-missing", merrow_ExistsSoundFile("F1", "F2", "Nope"))
show("exists-two", merrow_ExistsSoundFile("F2", "N"))
show("num", merrow_GetNumOfPlayIndices("Merrow/Tonwerk/", "F1", "F2", "N"))
show("num-missing", merrow_GetNumOfPlayIndices("F1", "F2", "Nope"))
show("max", merrow_GetMaxPlayIndex("F1", "F2", "N"))
show("max-missing", merrow_GetMaxPlayIndex("F1", "F2", "Nope"))
show("name", merrow_GetSoundFileNameOfSlot("F1", "F2", "N", 5))
show("name-none", merrow_GetSoundFileNameOfSlot("F1", "F2", "N", 2))
show("name-three", merrow_GetSoundFileNameOfSlot("F2", "N", 5))
)";
    tonwerk::testing::InterpreterOptions options;
    // The module looks for Assets/ relative to the current directory, so the interpreter has to
    // start in the temporary folder.
    options.workingDirectory = folder.Path();
    options.environment = {{"TONWERK_AUDIO", "null"}};
    const auto result = tonwerk::testing::RunLua(GetParam(), code, options);
    ASSERT_TRUE(result.Succeeded()) << tonwerk::testing::Describe(result);
    EXPECT_EQ(result.out,
              "play 0\n"
              "play-missing 0\n"
              "play-three 0\n"
              "exists 1 number:1\n"
              "exists-missing 1 number:0\n"
              "exists-two 0\n"
              "num 1 number:3\n"
              "num-missing 1 number:0\n"
              "max 1 number:4\n"
              "max-missing 1 number:-1\n"
              "name 1 string:five.wav\n"
              "name-none 1 string:\n"
              "name-three 0\n");
    // The one wrong play call shows its box; the queries never do.
    EXPECT_NE(result.err.find("merrow_Tonwerk: Invalid arg num. Requested 4 or 5 and got 3.\n"), std::string::npos)
        << result.err;
    // The search resumes one character after the first match, so a second message anywhere fails
    // the test. exists-two and name-three also pass a wrong number of arguments and must stay
    // silent.
    EXPECT_EQ(result.err.find("Invalid arg num", result.err.find("Invalid arg num") + 1), std::string::npos)
        << result.err;
}

// The names must differ for gtest; another interpreter in the list would need its own branch here.
INSTANTIATE_TEST_SUITE_P(Config, LuaModule, ::testing::ValuesIn(tonwerk::testing::kInterpreters),
                         [](const auto& info) { return info.param == Interpreter::Lua51 ? "lua51" : "luajit"; });

}  // namespace
