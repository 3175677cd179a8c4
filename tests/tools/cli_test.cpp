// The command line of the host tool: help, and every way a command line can be wrong.

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/tools/tool_process.h"

namespace tonwerk::testing {
namespace {

TEST(ToolHelp, TopLevelHelpNamesEverySubcommandAndCommonOption) {
    for (const char* flag : {"--help", "-h", "help"}) {
        const ToolResult result = RunTool({flag});
        EXPECT_EQ(result.exitCode, 0) << flag;
        for (const char* word : {"run SCRIPT.lua", "play-file PATH", "play FOLDER1 FOLDER2 CONFIG INDEX",
                                 "--release", "--root", "--out", "TONWERK_AUDIO"}) {
            EXPECT_NE(result.out.find(word), std::string::npos) << flag << " lacks " << word << "\n" << result.out;
        }
    }
}

struct CommandHelp {
    const char* command;
    std::vector<const char*> mentions;
};

TEST(ToolHelp, EachSubcommandExplainsItsArgumentsAndOptions) {
    const CommandHelp cases[] = {
        {"run", {"usage: tonwerk run [options] SCRIPT.lua", "--release", "--root", "--out", "traceback"}},
        {"play-file", {"usage: tonwerk play-file [options] PATH", "--release", "--root", "--out", "merrow_PlaySingleSoundFile"}},
        {"play", {"usage: tonwerk play [options] FOLDER1 FOLDER2 CONFIG INDEX", "--prefix", "--root", "--out",
                  "merrow_PlaySoundFile"}},
    };
    for (const CommandHelp& c : cases) {
        const ToolResult result = RunTool({c.command, "--help"});
        EXPECT_EQ(result.exitCode, 0) << c.command;
        for (const char* word : c.mentions) {
            EXPECT_NE(result.out.find(word), std::string::npos) << c.command << " lacks " << word << "\n" << result.out;
        }
    }
    // --prefix belongs to play alone.
    EXPECT_EQ(RunTool({"run", "--help"}).out.find("--prefix"), std::string::npos);
}

struct WrongLine {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> messages;  // each in standard error
};

void PrintTo(const WrongLine& c, std::ostream* out) {
    *out << "tonwerk";
    for (const std::string& arg : c.args) *out << ' ' << arg;
}

class ToolWrongCommandLine : public ::testing::TestWithParam<WrongLine> {};

TEST_P(ToolWrongCommandLine, SaysWhatIsWrongAndExitsNonZero) {
    const WrongLine& c = GetParam();
    const ToolResult result = RunTool(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    for (const std::string& message : c.messages) {
        EXPECT_NE(result.err.find(message), std::string::npos) << "missing: " << message << "\n" << result.err;
    }
    // Nothing was set up: no output was chosen.
    EXPECT_EQ(result.err.find("Playing"), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Usage, ToolWrongCommandLine,
    ::testing::Values(
        WrongLine{{}, 2, {"tonwerk: missing subcommand", "Try 'tonwerk --help'"}},
        WrongLine{{"record"}, 2, {"tonwerk: unknown subcommand 'record'"}},
        WrongLine{{"--root", "x", "play"}, 2, {"'--root' stands before the subcommand"}},
        WrongLine{{"run", "x.lua", "--loud"}, 2,
                  {"tonwerk: unknown option '--loud'", "usage: tonwerk run [options] SCRIPT.lua", "Try 'tonwerk run --help'"}},
        WrongLine{{"play-file", "--prefix", "P/", "a.wav"}, 2, {"unknown option '--prefix'"}},
        WrongLine{{"run", "x.lua", "--root"}, 2, {"option '--root' needs a value (DIR)"}},
        WrongLine{{"run", "--help=yes", "x.lua"}, 2, {"option '--help' takes no value"}},
        WrongLine{{"run", "--release", "1.5", "x.lua"}, 2, {"unknown release '1.5' (choose 1.3 or 1.4)"}},
        WrongLine{{"run"}, 2, {"missing argument: run needs SCRIPT.lua"}},
        WrongLine{{"play", "Loco", "Horn", "Set1"}, 2, {"missing argument: play needs FOLDER1 FOLDER2 CONFIG INDEX"}},
        WrongLine{{"play-file", "a.wav", "b.wav"}, 2, {"unexpected argument 'b.wav'"}},
        WrongLine{{"play", "Loco", "Horn", "Set1", "first"}, 2, {"INDEX is not a number: 'first'"}},
        WrongLine{{"play", "Loco", "Horn", "Set1", "inf"}, 2, {"INDEX is not a number: 'inf'"}},
        WrongLine{{"run", "no-such-script.lua"}, 1, {"tonwerk: cannot open no-such-script.lua: No such file or directory"}},
        WrongLine{{"play-file", "--root", "/no/such/folder", "a.wav"}, 1,
                  {"tonwerk: cannot use the root folder /no/such/folder: No such file or directory"}}));

TEST(ToolCommandLine, OptionsTakeBothFormsAndANegativeIndexIsAnArgument) {
    // "--root=DIR" and "--root DIR" are the same; "-1" is the index, not an option. Sound -1
    // does not exist, so nothing plays: the tool says where it looked and exits 1.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"play", "--root=" + ExampleRoot(), "Loco", "Horn", "Set1", "-1"},
          std::vector<std::string>{"play", "Loco", "Horn", "Set1", "-1", "--root", ExampleRoot()}}) {
        const ToolResult result = RunTool(args);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_NE(result.err.find("nothing was played from sound -1 of Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml"),
                  std::string::npos)
            << result.err;
    }
}

TEST(ToolCommandLine, DoubleDashPassesDashedWordsToTheScript) {
    TempDir dir;
    dir.Write("args.lua", "io.write(table.concat({...}, ','), ';', arg[0], ';', arg[1])\n");
    const ToolResult result = RunTool(ToolRun{{"run", "args.lua", "--", "--loud", "x"}, dir.Path(), {}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "--loud,x;args.lua;--loud");
}

}  // namespace
}  // namespace tonwerk::testing
