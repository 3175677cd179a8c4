// The command line of the host tool: help, and every way a command line can be wrong.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "tests/support/temp_dir.h"
#include "tests/tools/sound_facts.h"
#include "tests/tools/tool_process.h"
#include "tools/soundgen/soundgen.h"

namespace tonwerk::testing {
namespace {

// Each of the three spellings is run as the only argument and must exit 0 with the help on
// standard output. The words are matched as substrings, so layout and order may change, but
// renaming an argument such as FOLDER1 fails here.
TEST(ToolHelp, TopLevelHelpNamesEverySubcommandAndCommonOption) {
    for (const char* flag : {"--help", "-h", "help"}) {
        const ToolResult result = RunTool({flag});
        EXPECT_EQ(result.exitCode, 0) << flag;
        for (const char* word : {"run SCRIPT.lua", "play-file PATH", "play FOLDER1 FOLDER2 CONFIG INDEX", "--release",
                                 "--root", "--out", "TONWERK_AUDIO"}) {
            EXPECT_NE(result.out.find(word), std::string::npos) << flag << " lacks " << word << "\n" << result.out;
        }
    }
}

// The command is run with --help after it, and each entry of mentions must occur somewhere in what
// that prints on standard output.
struct CommandHelp {
    const char* command;
    std::vector<const char*> mentions;
};

// Matching the whole usage line pins the order of the arguments as well as their names. The other
// entries are single words that may stand in any part of the text.
TEST(ToolHelp, EachSubcommandExplainsItsArgumentsAndOptions) {
    const CommandHelp cases[] = {
        {"run", {"usage: tonwerk run [options] SCRIPT.lua", "--release", "--root", "--out", "traceback"}},
        {"play-file",
         {"usage: tonwerk play-file [options] PATH", "--release", "--root", "--out", "merrow_PlaySingleSoundFile"}},
        {"play",
         {"usage: tonwerk play [options] FOLDER1 FOLDER2 CONFIG INDEX", "--prefix", "--root", "--out",
          "merrow_PlaySoundFile"}},
        {"show",
         {"usage: tonwerk show [options] FOLDER1 FOLDER2 CONFIG INDEX", "--release", "--prefix", "--root", "--svg",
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

// In the table below, exit code 2 goes with a line the tool cannot make sense of, and 1 with a
// line that parses but names a script or folder that cannot be opened. A new row has to choose
// between the two in the same way.
struct WrongLine {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> messages;  // each in standard error
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of WrongLine. A failing row is then shown as the command line it stands for, such as "tonwerk
// run --root", instead of as raw bytes.
void PrintTo(const WrongLine& c, std::ostream* out) {
    *out << "tonwerk";
    for (const std::string& arg : c.args) *out << ' ' << arg;
}

// The fixture holds no state. It carries the parameter type and gives TEST_P and the instantiation
// below a common name.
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

// Each row becomes a test of its own, numbered by its position, so a row put in the middle
// renumbers those after it. INDEX has two bad values because "first" is plainly no number, while
// "inf" is text that strtod would accept and that must be refused all the same.
INSTANTIATE_TEST_SUITE_P(
    Usage, ToolWrongCommandLine,
    ::testing::Values(
        WrongLine{{}, 2, {"tonwerk: missing subcommand", "Try 'tonwerk --help'"}},
        WrongLine{{"record"}, 2, {"tonwerk: unknown subcommand 'record'"}},
        WrongLine{{"--root", "x", "play"}, 2, {"'--root' stands before the subcommand"}},
        WrongLine{{"run", "--loud", "x.lua"},
                  2,
                  {"tonwerk: unknown option '--loud'", "usage: tonwerk run [options] SCRIPT.lua",
                   "Try 'tonwerk run --help'"}},
        WrongLine{{"play-file", "--prefix", "P/", "a.wav"}, 2, {"unknown option '--prefix'"}},
        WrongLine{{"run", "--root"}, 2, {"option '--root' needs a value (DIR)"}},
        WrongLine{{"run", "--help=yes", "x.lua"}, 2, {"option '--help' takes no value"}},
        WrongLine{{"run", "--release", "1.5", "x.lua"}, 2, {"unknown release '1.5' (choose 1.3 or 1.4)"}},
        WrongLine{{"run"}, 2, {"missing argument: run needs SCRIPT.lua"}},
        WrongLine{{"play", "Loco", "Horn", "Set1"}, 2, {"missing argument: play needs FOLDER1 FOLDER2 CONFIG INDEX"}},
        WrongLine{{"play-file", "a.wav", "b.wav"}, 2, {"unexpected argument 'b.wav'"}},
        WrongLine{{"play", "Loco", "Horn", "Set1", "first"}, 2, {"INDEX is not a number: 'first'"}},
        WrongLine{{"play", "Loco", "Horn", "Set1", "inf"}, 2, {"INDEX is not a number: 'inf'"}},
        WrongLine{
            {"run", "no-such-script.lua"}, 1, {"tonwerk: cannot open no-such-script.lua: No such file or directory"}},
        WrongLine{{"play-file", "--root", "/no/such/folder", "a.wav"},
                  1,
                  {"tonwerk: cannot use the root folder /no/such/folder: No such file or directory"}}));

TEST(ToolCommandLine, OptionsTakeBothFormsAndANegativeIndexIsAnArgument) {
    // "--root=DIR" and "--root DIR" are the same; "-1" is the index, not an option. Sound -1
    // does not exist, so nothing plays: the tool says where it looked and exits 1.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"play", "--root=" + ExampleRoot(), "Loco", "Horn", "Set1", "-1"},
          std::vector<std::string>{"play", "Loco", "Horn", "Set1", "-1", "--root", ExampleRoot()}}) {
        const ToolResult result = RunTool(args);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        // The -1 in the message shows that it arrived as INDEX. Exit code 1 fits this too, since
        // an unknown option ends with 2 in the table above.
        EXPECT_NE(
            result.err.find("nothing was played from sound -1 of Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml"),
            std::string::npos)
            << result.err;
    }
}

// As lua5.1: the words after the script are the script's, "--" and options included; "--"
// before it ends the tool's options.
TEST(ToolCommandLine, WordsAfterTheScriptAreTheScripts) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    TempDir dir;
    // The script prints its arguments joined by commas, then arg[0] and arg[1], so both ways a Lua
    // script can reach its arguments are checked. For "run args.lua --verbose x" that gives
    // "--verbose,x;args.lua;--verbose".
    dir.Write("args.lua", "io.write(table.concat({...}, ','), ';', arg[0], ';', arg[1] or 'nil')\n");
    // The last two rows use the tool's own options after the script. If the tool took them, the
    // fourth would lose "--release,1.3" from the output, and the fifth would use a folder that
    // does not exist or print help instead of running the script.
    for (const Case& c : {
             Case{{"run", "args.lua", "--verbose", "x"}, "--verbose,x;args.lua;--verbose"},
             Case{{"run", "args.lua", "--", "--loud", "x"}, "--,--loud,x;args.lua;--"},
             Case{{"run", "--", "args.lua", "--loud", "x"}, "--loud,x;args.lua;--loud"},
             Case{{"run", "--release", "1.4", "args.lua", "--release", "1.3"}, "--release,1.3;args.lua;--release"},
             Case{{"run", "args.lua", "--root", "/no/such/folder", "--help"},
                  "--root,/no/such/folder,--help;args.lua;--root"},
         }) {
        const ToolResult result = RunTool(ToolRun{c.args, dir.Path(), {}});
        // The third word labels a failure and is read without a bounds check, so a row needs at
        // least three words.
        EXPECT_EQ(result.exitCode, 0) << c.args[2] << "\n" << result.err;
        EXPECT_EQ(result.out, c.out);
    }
}

// The two forms are compared with each other, not with a stored text, so the help can be reworded
// without touching this test. The usage line is looked for as well, because two equally empty
// outputs would also compare equal.
TEST(ToolHelp, HelpSubcommandIsTheSubcommandsHelp) {
    for (const char* command : {"run", "play-file", "play", "check"}) {
        const ToolResult help = RunTool({"help", command});
        EXPECT_EQ(help.exitCode, 0) << command;
        EXPECT_EQ(help.out, RunTool({command, "--help"}).out) << command;
        EXPECT_NE(help.out.find(std::string("usage: tonwerk ") + command), std::string::npos) << help.out;
    }
    // An unknown name after help is a usage error with exit code 2, like an unknown subcommand,
    // but it has a message of its own.
    const ToolResult unknown = RunTool({"help", "record"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("no help for 'record'"), std::string::npos) << unknown.err;
}

// --quiet drops the status lines; what went wrong stays.
TEST(ToolCommandLine, QuietKeepsOnlySkipsAndErrors) {
    TempDir dir;
    const ToolResult played =
        RunTool(ToolRun{{"play", "--quiet", "--root", ExampleRoot(), "Loco", "Horn", "Set1", "1"}, dir.Path(), {}});
    EXPECT_EQ(played.exitCode, 0) << played.err;
    // The search is case-sensitive, so the capitalised and the lower-case status lines need a
    // check each.
    EXPECT_EQ(played.err.find("Playing"), std::string::npos) << played.err;
    EXPECT_EQ(played.err.find("playing "), std::string::npos) << played.err;
    // The expected reason belongs to the release named here. The terminal test below gives no
    // --release and expects a different wording for a missing file.
    const ToolResult skipped =
        RunTool(ToolRun{{"play-file", "--quiet", "--release", "1.4", "missing.wav"}, dir.Path(), {}});
    EXPECT_EQ(skipped.exitCode, 1);
    EXPECT_EQ(skipped.err.find("Playing"), std::string::npos) << skipped.err;
    EXPECT_NE(skipped.err.find("skipped \"missing.wav\": Loading failed."), std::string::npos) << skipped.err;
    EXPECT_NE(skipped.err.find("tonwerk: nothing was played from missing.wav"), std::string::npos) << skipped.err;
    dir.Write("quiet.lua", "io.write('done')\n");
    const ToolResult script = RunTool(ToolRun{{"run", "--quiet", "quiet.lua"}, dir.Path(), {}});
    // The script's own output must survive --quiet, while standard error has to be completely
    // empty, not just free of status lines.
    EXPECT_EQ(script.exitCode, 0);
    EXPECT_EQ(script.out, "done");
    EXPECT_EQ(script.err, "");
}

// A skip reason on a terminal wraps at blanks to the width and is never cut; its hint follows.
TEST(ToolCommandLine, SkipReasonsWrapOnATerminal) {
    TempDir dir;
    soundgen::Tone tone;
    // The file exists only to be suggested: the run asks for "bel.wav", one letter short of it,
    // and the hint must offer this name.
    WriteSound(dir, "bell.wav", soundgen::PcmWav(tone));
    // COLUMNS sets the width that the lines are measured against below. On a terminal the display
    // is read from result.out, not from result.err as in the other tests.
    const ToolResult result = RunTool(
        ToolRun{{"play-file", "bel.wav"}, dir.Path(), {{"TERM", "xterm"}, {"COLUMNS", "40"}}, /*terminal=*/true});
    EXPECT_EQ(result.exitCode, 1);
    std::string joined;
    // Cuts the output at newlines. A last piece without one runs to the end of the text, and start
    // then lies beyond the size, which ends the loop.
    for (std::size_t start = 0; start < result.out.size();) {
        std::size_t end = result.out.find('\n', start);
        if (end == std::string::npos) end = result.out.size();
        std::string line = result.out.substr(start, end - start);
        start = end + 1;
        // What the terminal shows: the text after the last redraw code.
        const std::size_t code = line.rfind("\x1b[2K");
        if (code == std::string::npos) continue;  // not a line of the display
        // The redraw code is four bytes long: ESC, "[", "2" and "K".
        line.erase(0, code + 4);
        // A terminal usually sends a newline as "\r\n". The "\r" left at the end takes no column
        // and would make the line count one too long.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The last column has to stay free: 39 characters pass and 40 fail.
        EXPECT_LT(line.size(), 40u) << line;
        // Undoes the wrapping: the indent goes and one blank takes the place of the line break, so
        // "  Can not" and "    open file" join as " Can not open file". On an empty or all-blank
        // line find_first_not_of gives npos, and substr would throw without the clamp to the
        // line's size.
        joined += " " + line.substr(std::min(line.size(), line.find_first_not_of(' ')));
    }
    // A word split across two lines would come back with a blank inside it, and a cut line would
    // lack its end, so this one search proves that the text wrapped at blanks and is complete.
    EXPECT_NE(joined.find("\"bel.wav\"  skipped: Can not open file: Failed to open the file \"bel.wav\". Does the file "
                          "exist and have you enough access rights?; hint: there is no \"bel.wav\"; did you mean "
                          "\"bell.wav\"?"),
              std::string::npos)
        << result.out;
}

// Index 3 falls in a gap of the example set, between 1 and 5. Both releases must give the same
// list of indices, so a change to the sounds in the example changes the text expected here.
TEST(ToolCommandLine, PlayNamesTheIndicesThatExist) {
    for (const char* release : {"1.3", "1.4"}) {
        const ToolResult result =
            RunTool({"play", "--release", release, "--root", ExampleRoot(), "Loco", "Horn", "Set1", "3"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(
            result.err.find("nothing was played from sound 3 of Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml; "
                            "its sounds have the indices 0, 1, 5 and 6"),
            std::string::npos)
            << result.err;
    }
    // With the suffix given by the user and added again by the release, the name would end in
    // ".xml.xml". The message has to explain that and give the name to use.
    const ToolResult doubled = RunTool({"play", "--root", ExampleRoot(), "Loco", "Horn", "Set1.xml", "0"});
    EXPECT_NE(doubled.err.find("CONFIG is the name without .xml (the release adds it): give Set1"), std::string::npos)
        << doubled.err;
}

// ---------------------------------------------------------------- help, manual page, completion

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // getline drops the newline and adds no empty line for one at the very end: "a\nb\n" gives two
    // lines, "a" and "b".
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// Characters, not bytes: UTF-8 continuation bytes take no column.
std::size_t Columns(const std::string& line) {
    // Continuation bytes have the form 10xxxxxx. The two bytes of "ü", C3 and BC, give C0 and 80
    // under the mask, so only the first is counted and the letter takes one column.
    return static_cast<std::size_t>(
        std::count_if(line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Exactly 80 columns are allowed here. The name of the subcommand in the failure message tells
// which help text holds the long line.
TEST(ToolHelp, EveryLineFitsAnEightyColumnTerminal) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"help", "run"},
          std::vector<std::string>{"help", "play-file"}, std::vector<std::string>{"help", "play"},
          std::vector<std::string>{"help", "check"}, std::vector<std::string>{"help", "show"}}) {
        const ToolResult result = RunTool(args);
        EXPECT_EQ(result.exitCode, 0) << args.back();
        for (const std::string& line : Lines(result.out)) EXPECT_LE(Columns(line), 80u) << args.back() << ": " << line;
    }
}

// What a program prints, run with its arguments as they are (no shell between).
std::string Output(std::vector<std::string> args, const std::string& directory = "/") {
    int out[2];
    // The caller gets an empty text here, the same as from a program that printed nothing.
    if (pipe(out) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        // _exit leaves without running the exit handlers or flushing the buffers that the child
        // has copied from the test process. A plain exit could print buffered test output twice.
        if (chdir(directory.c_str()) != 0) _exit(127);
        dup2(out[1], STDOUT_FILENO);
        // Descriptor 1 now refers to the pipe, so both originals can go. Standard error is not
        // redirected and stays that of the test.
        close(out[0]), close(out[1]);
        std::vector<char*> argv;
        // The pointers refer to the strings in args, which is taken by value so that data() gives
        // the writable char* that execvp asks for. The list has to end in a null pointer.
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // execvp looks the program up in PATH and returns only if it could not start it, so the
        // next line is reached only on failure.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The parent must give up its copy of the write end before it reads. While any copy is open,
    // read waits for more instead of reporting the end.
    close(out[1]);
    std::string text;
    char buffer[4096];
    // The pipe is emptied before waitpid. In the other order, a child that prints more than the
    // pipe holds would block on writing while the parent waits for it to exit.
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    close(out[0]);
    int status = 0;
    // Reaps the child so that no zombie stays behind. The status is not passed on, so callers
    // judge by the text alone.
    waitpid(child, &status, 0);
    return text;
}

// The manual page is the build's, made from the help: groff reads it without a warning, and it
// names every subcommand and every option that the help names.
TEST(ToolManPage, TellsWhatTheHelpTells) {
    // "command" is built into the shell, hence the sh. It prints nothing if groff is not found,
    // and then the whole test is skipped.
    if (Output({"sh", "-c", "command -v groff"}).empty()) GTEST_SKIP() << "groff is not installed";
    const std::string page = std::string(TONWERK_BUILD_DIR) + "/tools/tonwerk.1";
    ASSERT_TRUE(std::filesystem::is_regular_file(page)) << page;
    EXPECT_EQ(ReadText(page), RunTool({"--man-page"}).out) << "the build's page is not this tool's";
    TempDir dir;
    // The shell is there for the redirection. The two paths come in as $1 and $2, so blanks in
    // them do no harm, and the "sh" before them fills $0. -ww turns on all warnings, and -P-cbou
    // has the output driver leave out colour codes and overstriking, so that bold words are plain
    // text for the searches below.
    const std::string rendered =
        Output({"sh", "-c", "groff -man -Tascii -ww -P-cbou \"$1\" 2>\"$2\"", "sh", page, dir / "warnings.txt"});
    EXPECT_EQ(ReadText(dir / "warnings.txt"), "");
    std::string help = RunTool({"--help"}).out;
    for (const char* command : {"run", "play-file", "play", "check"}) help += RunTool({"help", command}).out;
    for (const std::string& line : Lines(help)) {
        // "  --root DIR ..." and "  run SCRIPT.lua [ARG...]": the option or subcommand first.
        if (line.size() < 3 || line.compare(0, 2, "  ") != 0 || line[2] == ' ') continue;
        // In "  --root DIR" the search from position 2 finds the blank at 8, so six characters are
        // taken: "--root". Without a blank the length is huge and substr stops at the end of the
        // line.
        const std::string word = line.substr(2, line.find(' ', 2) - 2);
        EXPECT_NE(rendered.find(word), std::string::npos) << word << " is not in the manual page";
    }
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "SUBCOMMANDS", "OPTIONS", "EXIT STATUS"}) {
        // The newlines on both sides demand a heading on a line of its own, starting in the first
        // column. The same word within a paragraph does not count.
        EXPECT_NE(rendered.find(std::string("\n") + section + "\n"), std::string::npos) << section;
    }
}

// The completion, sourced into bash as bash-completion does, completes from the tool's own help
// and from the Assets tree under --root.
TEST(ToolCompletion, CompletesSubcommandsOptionsAndTheExampleTree) {
    struct Case {
        std::vector<std::string> words;  // after "tonwerk"; the last is the word being completed
        // The candidates are joined by blanks in the order the completion offers them, so
        // "play-file play" fixes the order too. Empty means that nothing is offered.
        std::string expected;
    };
    const std::string example = ExampleRoot();
    TempDir dir;  // the folder completed in: no file of its own matches
    // Several rows put options before the arguments, and the values of those options must not be
    // counted as arguments. In "show --svg horn.svg --root DIR" the next word is still FOLDER1, so
    // Loco is offered.
    for (const Case& c : {
             Case{{"pl"}, "play-file play"},
             Case{{"ch"}, "check"},
             Case{{"help", "pl"}, "play-file play"},
             Case{{"play", "--root", example, "L"}, "Loco"},
             Case{{"play", "--root", example, ""}, "Loco"},
             Case{{"play", "--root=" + example, "Loco", ""}, "Horn"},
             Case{{"play", "--root", example, "Loco", "Horn", ""}, "Set1"},
             Case{{"check", "--root", example, "Loco", "Horn", "S"}, "Set1"},
             Case{{"play", "--prefix", "Other/", "--root", example, ""}, ""},
             Case{{"play", "--pr"}, "--prefix"},
             Case{{"play-file", "--pr"}, ""},
             Case{{"run", "--q"}, "--quiet"},
             Case{{"play", "--release", ""}, "1.3 1.4"},
             Case{{"check", "--format", ""}, "grouped lines"},
             Case{{"sh"}, "show"},
             Case{{"check", "--wa"}, "--watch"},
             Case{{"show", "--svg", "horn.svg", "--root", example, ""}, "Loco"},
             Case{{"show", "--root", example, "Loco", "Horn", "S"}, "Set1"},
         }) {
        // Bash takes the word after the script as $0 and the completion file as $1. After the
        // shift, COMP_WORDS holds the tool's path and the words of the row, and COMP_CWORD points
        // at the last: for "help pl" that is three words and index 2. --norc and --noprofile keep
        // the user's startup files from changing the result.
        std::vector<std::string> args = {
            "bash",
            "--norc",
            "--noprofile",
            "-c",
            "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _tonwerk; "
            "printf '%s' \"${COMPREPLY[*]}\"",
            "bash",
            std::string(TONWERK_SOURCE_DIR) + "/tools/tonwerk/completion/tonwerk.bash",
            ToolPath()};
        args.insert(args.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(Output(args, dir.Path()), c.expected)
            << "tonwerk " << c.words.front() << " ... '" << c.words.back() << "'";
    }
}

// ---------------------------------------------------------------- the root folder

// A --root that names an Assets folder, or one inside it, for every subcommand that takes
// --root, and a start inside Assets without --root for those that need the folder that holds
// it: the tool names the folder to give instead.
TEST(ToolRoot, AFolderInsideAssetsNamesTheOneThatHoldsIt) {
    struct Case {
        std::vector<std::string> args;
        std::string directory;  // under the test's folder
        std::string message;
    };
    TempDir dir;
    dir.MakeDir("pack/Assets/Merrow/Tonwerk");
    // The output "ran" gives away whether the script was executed, which the refused rows must not
    // let happen.
    dir.Write("s.lua", "io.write('ran')\n");
    WriteSound(dir, "pack/Assets/tone.wav", soundgen::PcmWav(soundgen::Tone{}));
    const std::string hint = "--root is the folder that holds Assets: try --root ";
    const std::string inside = "tonwerk: the current folder lies inside Assets; " + hint;
    // The suggested folder follows the form of what was given: a relative --root gets "pack", an
    // absolute one the absolute path. Without --root it climbs from the current folder, so
    // pack/Assets gives ".." and pack/Assets/Merrow gives "../..".
    for (const Case& c : {
             Case{{"play", "--root", "pack/Assets", "Loco", "Horn", "Set1", "0"}, "", "tonwerk: " + hint + "pack"},
             Case{{"play-file", "--root", "pack/Assets/Merrow", "tone.wav"}, "", "tonwerk: " + hint + "pack"},
             Case{{"run", "--root", "pack/Assets/Merrow/Tonwerk", dir / "s.lua"}, "", "tonwerk: " + hint + "pack"},
             Case{{"check", "--root", "pack/Assets", "Loco", "Horn", "Set1"}, "", "tonwerk: " + hint + "pack"},
             Case{{"check", "--root", dir / "pack/Assets", "Loco", "Horn", "Set1"},
                  "",
                  "tonwerk: " + hint + (dir / "pack")},
             Case{{"play", "Loco", "Horn", "Set1", "0"}, "pack/Assets", inside + ".."},
             Case{{"run", dir / "s.lua"}, "pack/Assets/Merrow", inside + "../.."},
         }) {
        const ToolResult result = RunTool(ToolRun{c.args, dir / c.directory, {}});
        EXPECT_EQ(result.exitCode, 1) << c.args.front() << " in " << c.directory << "\n" << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Refusing is not enough: the run rows must stop before the script has done anything.
        EXPECT_EQ(result.out.find("ran"), std::string::npos);
    }
    // A single file needs no Assets folder: it plays from inside one; and check finds the tree
    // of a PATH by itself.
    const ToolResult file = RunTool(ToolRun{{"play-file", "tone.wav"}, dir / "pack/Assets", {}});
    EXPECT_EQ(file.exitCode, 0) << file.err;
    const ToolResult checked = RunTool(ToolRun{{"check", "."}, ExampleRoot() + "/Assets", {}});
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    // The folder that holds Assets is the root, as always.
    const ToolResult script = RunTool(ToolRun{{"run", "--root", "pack", dir / "s.lua"}, dir.Path(), {}});
    // This is the script that was refused above, now with the right root, so the missing "ran" in
    // those rows was due to the folder and not to the script.
    EXPECT_EQ(script.exitCode, 0) << script.err;
    EXPECT_EQ(script.out, "ran");
}

// ---------------------------------------------------------------- text from content

// Names, reasons and errors that come from content or a release reach the terminal with their
// control characters escaped: an ESC or BEL in a file name cannot clear the screen or retitle
// the window.
TEST(ToolText, ControlCharactersFromContentAreEscaped) {
    struct Case {
        std::vector<std::string> args;
        std::string shown;  // in standard error
    };
    TempDir dir;
    // The ESC stands in the XML as the character reference &#27; and becomes a real control byte
    // only when the file is parsed.
    dir.Write("Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml",
              "<Tonwerk><Sounds><Sound index=\"0\" main=\"gone&#27;[2J.wav\"/></Sounds></Tonwerk>\n");
    // The name holds the terminal sequence that sets a window title. The content cannot be
    // decoded, so the tool has to report the file and print its name.
    dir.Write("Assets/\x1b]0;title\x07.wav", "not a sound");
    // Lua 5.1 escapes are decimal: \27 in the script is ESC, shown as \x1B, and the \7 in the next
    // script is BEL, shown as \x07.
    dir.Write("error.lua", "error('\\27[31mred')\n");
    dir.Write("call.lua", "merrow_PlaySoundFile('Lo\\7co', 'Horn', 'Set1', 0)\n");
    for (const std::string release : {"1.3", "1.4"}) {
        for (const Case& c : {
                 Case{{"play", "Loco", "Horn", "Set1", "0"}, "gone\\x1B[2J.wav"},
                 Case{{"play-file", "Assets/\x1b]0;title\x07.wav"}, "Assets/\\x1B]0;title\\x07.wav"},
                 Case{{"run", "error.lua"}, "tonwerk: error.lua:1: \\x1B[31mred"},
                 Case{{"run", "call.lua"}, "merrow_PlaySoundFile(\"Lo\\x07co\""},
             }) {
            std::vector<std::string> args = c.args;
            // The option goes right after the subcommand. One place earlier the tool would reject
            // it, and after the name of a script it would belong to the script.
            args.insert(args.begin() + 1, {"--release", release});
            const ToolResult result = RunTool(ToolRun{args, dir.Path(), {}});
            EXPECT_NE(result.err.find(c.shown), std::string::npos) << release << "\n" << result.err;
            // Looks through all of standard error, not just the expected name. Newline and tab are
            // allowed, and bytes from 0x80 up pass, so UTF-8 text is accepted. The cast matters
            // where char is signed: such bytes would be negative there and count as below 0x20.
            const auto control = std::find_if(result.err.begin(), result.err.end(), [](char ch) {
                const auto byte = static_cast<unsigned char>(ch);
                return (byte < 0x20 && ch != '\n' && ch != '\t') || byte == 0x7F;
            });
            EXPECT_EQ(control, result.err.end()) << release << " " << c.args.front() << ": a raw control byte\n"
                                                 << result.err;
        }
    }
}

}  // namespace
}  // namespace tonwerk::testing
