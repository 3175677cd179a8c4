// The version is set once, in CMake's project(); the tool, the rockspec and the package say it.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/tools/tool_process.h"

namespace tonwerk::testing {
namespace {

TEST(Version, ToolAndRockspecSayTheProjectsVersion) {
    const ToolResult result = RunTool({"--version"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, std::string("tonwerk ") + TONWERK_PROJECT_VERSION + "\n");

    const std::string rockspec =
        std::string(TONWERK_SOURCE_DIR) + "/tonwerk-" + TONWERK_PROJECT_VERSION + "-1.rockspec";
    std::ifstream in(rockspec);
    ASSERT_TRUE(in) << rockspec << " is missing: rename the rockspec with the version of project()";
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find(std::string("\nversion = \"") + TONWERK_PROJECT_VERSION + "-1\"\n"), std::string::npos)
        << rockspec << " names another version";
}

}  // namespace
}  // namespace tonwerk::testing
