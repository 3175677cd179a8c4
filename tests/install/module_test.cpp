// The pure-Lua module tonwerk, as require finds it in lua5.1 and luajit: in the layouts that
// cmake --install and LuaRocks make, and along package.cpath; what its table holds; and what
// it says when there is no module to load.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/lua_interpreter.h"
#include "tests/support/temp_dir.h"

namespace tonwerk::testing {
namespace {

namespace fs = std::filesystem;

std::string BuildPath(const std::string& relative) { return std::string(TONWERK_BUILD_DIR) + "/" + relative; }

// A tree laid out as an installation: tonwerk.lua in luaDir, the modules in libDir/1.3/ and
// libDir/1.4/ beside the platform library; copies, so that the run paths are tried for real.
void LayOut(const TempDir& tree, const std::string& luaDir, const std::string& libDir) {
    fs::create_directories(tree / luaDir);
    fs::copy_file(BuildPath("lua/tonwerk.lua"), tree / (luaDir + "/tonwerk.lua"));
    fs::create_directories(tree / (libDir + "/1.3"));
    fs::create_directories(tree / (libDir + "/1.4"));
#ifndef _WIN32  // linked into each module on Windows
    fs::copy_file(BuildPath("platform/libtonwerk_platform.so"), tree / (libDir + "/libtonwerk_platform.so"));
#endif
    fs::copy_file(Release13Module(), tree / (libDir + "/1.3/merrow_Tonwerk" TONWERK_MODULE_SUFFIX));
    fs::copy_file(Release14Module(), tree / (libDir + "/1.4/merrow_Tonwerk" TONWERK_MODULE_SUFFIX));
}

struct Layout {
    const char* name;
    const char* luaDir;
    const char* libDir;
    const char* cpath;  // LUA_CPATH below the tree; empty: Lua's default
};

const Layout kLayouts[] = {
    {"installed", "share/lua/5.1", "lib/tonwerk", ""},
    {"luarocks_tree", "share/lua/5.1", "lib/lua/5.1/tonwerk", ""},
    {"package_cpath", "lua", "modules/tonwerk", "modules/?" TONWERK_MODULE_SUFFIX},
};

// Run in the example tree: release 1.3 answers the queries, release 1.4 answers nothing.
const char* const kUseBothReleases = R"lua(
local tw = require "tonwerk"
local names = {}
for name in pairs(tw) do table.insert(names, name) end
table.sort(names)
print(table.concat(names, " "))
print(tw.merrow_GetMaxPlayIndex("Loco", "Horn", "Set1"), tw.merrow_GetSoundFileNameOfSlot("Loco", "Horn", "Set1", 1))
local tw14 = require("tonwerk").release "1.4"
print(select("#", tw14.merrow_GetMaxPlayIndex("Loco", "Horn", "Set1")), tw14 == tw.release("1.4"), tw14.release("1.3") == tw)
)lua";

class ModuleLayout : public ::testing::TestWithParam<std::tuple<Layout, Interpreter>> {};

TEST_P(ModuleLayout, RequireGivesTheSixFunctionsOfEitherRelease) {
    const auto& [layout, interpreter] = GetParam();
    TempDir tree;
    LayOut(tree, layout.luaDir, layout.libDir);
    InterpreterOptions options;
    options.workingDirectory = BuildPath("examples");
    options.environment = {{"LUA_PATH", tree / (std::string(layout.luaDir) + "/?.lua")},
                           {"LUA_CPATH", *layout.cpath ? tree / layout.cpath : ";;"}};
    const InterpreterResult result = RunLua(interpreter, kUseBothReleases, options);
    ASSERT_TRUE(result.Succeeded()) << Describe(result);
    EXPECT_EQ(result.out,
              "merrow_ExistsSoundFile merrow_GetMaxPlayIndex merrow_GetNumOfPlayIndices merrow_GetSoundFileNameOfSlot "
              "merrow_PlaySingleSoundFile merrow_PlaySoundFile release\n"
              "6\tbell.wav\n"
              "0\ttrue\ttrue\n");
}

INSTANTIATE_TEST_SUITE_P(Layouts, ModuleLayout,
                         ::testing::Combine(::testing::ValuesIn(kLayouts), ::testing::ValuesIn(kInterpreters)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    (std::get<1>(info.param) == Interpreter::Lua51 ? "lua51" : "luajit");
                         });

struct Failure {
    const char* name;
    bool withModules;  // the installed layout, or tonwerk.lua alone
    const char* code;
    const char* message;  // a part of the error
};

const Failure kFailures[] = {
    {"unknown_release", true, "require('tonwerk').release '2.0'", "tonwerk: unknown release '2.0' (choose 1.3 or 1.4)"},
    {"release_as_method", true, "require('tonwerk'):release '1.4'", "tonwerk: unknown release 'table: "},
    {"no_module", false, "require 'tonwerk'", "tonwerk: no module of release 1.3 found; looked for"},
    {"no_module_says_where", false, "require 'tonwerk'", "/lib/tonwerk/1.3/merrow_Tonwerk" TONWERK_MODULE_SUFFIX},
};

class ModuleFailure : public ::testing::TestWithParam<Failure> {};

TEST_P(ModuleFailure, IsALuaErrorThatSaysWhy) {
    const Failure& failure = GetParam();
    TempDir tree;
    if (failure.withModules)
        LayOut(tree, "share/lua/5.1", "lib/tonwerk");
    else {
        fs::create_directories(tree / "share/lua/5.1");
        fs::copy_file(BuildPath("lua/tonwerk.lua"), tree / "share/lua/5.1/tonwerk.lua");
    }
    for (Interpreter interpreter : kInterpreters) {
        SCOPED_TRACE(InterpreterName(interpreter));
        InterpreterOptions options;
        options.workingDirectory = tree.Path();
        options.environment = {{"LUA_PATH", tree / "share/lua/5.1/?.lua"},
                               {"LUA_CPATH", tree / "none/?" TONWERK_MODULE_SUFFIX}};
        const InterpreterResult result = RunLua(interpreter, failure.code, options);
        EXPECT_TRUE(result.started && result.exited && result.exitCode == 1) << Describe(result);
        EXPECT_NE(result.err.find(failure.message), std::string::npos) << result.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, ModuleFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tonwerk::testing
