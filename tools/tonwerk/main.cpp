// tonwerk: a Lua host that stands in for the simulator, to play what its scripts would play.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/tonwerk/command.h"
#include "tools/tonwerk/console.h"
#include "tools/tonwerk/host.h"
#include "tools/tonwerk/man_page.h"
#include "tools/tonwerk/options.h"
#include "tools/tonwerk/text_layout.h"

namespace tonwerk::tool {
namespace {

// The order here is the order in the help and the manual page. An entry makes a subcommand both
// callable and listed. Only addresses are stored, so it does not matter whether the records are
// initialised before this vector.
const std::vector<const Subcommand*> kCommands = {
    &kRunCommand, &kPlayFileCommand, &kPlayCommand, &kCheckCommand, &kShowCommand,
};

// The match is exact, letter case included; null means unknown, and each caller words its own
// error.
const Subcommand* FindCommand(const std::string& name) {
    for (const Subcommand* command : kCommands) {
        if (name == command->name) return command;
    }
    return nullptr;
}

// The texts of "tonwerk --help", which the manual page shares.
const char* const kDescription =
    "A Lua host that stands in for the simulator: it calls the six merrow_\n"
    "functions of Tonwerk release 1.3 or 1.4 from the folder that holds Assets, shows\n"
    "what plays and waits until every sound has ended.";
// Repeats in words the order that ChooseOutput follows, so a change to one needs the other.
const char* const kOutputNote =
    "The sound goes to --out FILE.wav when given; else to the output that\n"
    "TONWERK_AUDIO names (device, null, wav:PATH, none); else to the audio device,\n"
    "or, without one, to tonwerk-output.wav in the current folder.\n"
    "TONWERK_AUDIO_TRACE=FILE records every audio event.";
// The signal codes follow the shell's convention of 128 plus the signal number: SIGINT is 2,
// SIGTERM 15.
const char* const kExitNote =
    "Exit status: 0 done, 1 failed (a missing file, a Lua error, nothing played),\n"
    "2 wrong usage; 130 and 143 after Ctrl-C and SIGTERM.";

void PrintHelp(std::FILE* stream) {
    std::fprintf(stream, "usage: %s SUBCOMMAND [options] [arguments]\n\n%s\n\nSubcommands:\n", kProgramName,
                 FitToWidth(kDescription, kHelpWidth).c_str());
    for (const Subcommand* command : kCommands) {
        std::fprintf(stream, "  %s %s\n", command->name, command->synopsis);
        std::fprintf(stream, "%s\n", Wrapped(std::string("      ") + command->summary, kHelpWidth, "      ").c_str());
    }
    std::fprintf(stream, "\nOptions of every subcommand:\n");
    PrintCommonOptions(kCommands, stream);
    std::fprintf(stream,
                 "\n%s\n\n"
                 "'%s help SUBCOMMAND' or '%s SUBCOMMAND --help' tells more about a\n"
                 "subcommand; '%s --version' prints the version.\n%s\n",
                 FitToWidth(kOutputNote, kHelpWidth).c_str(), kProgramName, kProgramName, kProgramName,
                 FitToWidth(kExitNote, kHelpWidth).c_str());
}

// Words that are no subcommand (help, --man-page, --version) are dealt with first, because
// FindCommand does not know them. What remains is looked up, parsed and run, in that order.
int Main(int argc, char** argv) {
    std::vector<std::string> words = PrepareConsole(argc, argv);
    if (words.empty()) return UsageError(nullptr, "missing subcommand");
    const std::string& name = words.front();
    if (name == "help" && words.size() == 2) {
        const Subcommand* command = FindCommand(words[1]);
        if (command == nullptr)
            return UsageError(nullptr, "no help for '" + words[1] + "': there is no such subcommand");
        PrintCommandHelp(*command, stdout);
        return ExitOk;
    }
    // Must come before the next test, which looks at the first word only and would answer "help
    // run play" with the general help.
    if (name == "help" && words.size() > 2) return UsageError(nullptr, "help takes one SUBCOMMAND");
    if (name == "--help" || name == "-h" || name == "help") {
        PrintHelp(stdout);
        return ExitOk;
    }
    // Not for people: the build writes the manual page with it, from the texts of the help.
    if (name == "--man-page" && words.size() == 1) {
        // With further words this branch is passed over, and the name ends in the message about
        // options before the subcommand.
        PrintManPage(kCommands, {kDescription, kOutputNote, kExitNote}, stdout);
        return ExitOk;
    }
    if (name == "--version") {
        std::printf("%s %s\n", kProgramName, TONWERK_VERSION);
        return ExitOk;
    }
    const Subcommand* command = FindCommand(name);
    if (command == nullptr) {
        // A lone "-" is too short to be an option and is reported as an unknown subcommand.
        if (name.size() > 1 && name[0] == '-') {
            return UsageError(nullptr, "'" + name + "' stands before the subcommand; options go after it");
        }
        return UsageError(nullptr, "unknown subcommand '" + name + "'");
    }

    Invocation invocation;
    std::string error;
    // The subcommand itself is left out; words is not empty at this point, so begin() + 1 is valid
    // even when nothing follows.
    if (!ParseCommandLine(*command, std::vector<std::string>(words.begin() + 1, words.end()), invocation, error)) {
        // A program that asked for JSON reads stdout; it gets the error there as well.
        const bool json = std::find(words.begin() + 1, words.end(), "--json") != words.end();
        // The raw words are searched because parsing failed and invocation may be half filled. The
        // plain error still follows, and its result is the exit code.
        if (json && command == &kCheckCommand) PrintJsonUsageError(error, stdout);
        return UsageError(command, error);
    }
    // Checked before run, so that asking for help opens no output and plays nothing.
    if (invocation.help) {
        PrintCommandHelp(*command, stdout);
        return ExitOk;
    }
    const int exitCode = command->run(*command, invocation);
    // After a signal, run may return while the signal's thread is still finishing. Returning from
    // here would end the process with run's code instead of 130 or 143, so this call blocks;
    // without a signal it returns at once.
    HoldWhileStopping();
    return exitCode;
}

}  // namespace
}  // namespace tonwerk::tool

int main(int argc, char** argv) { return tonwerk::tool::Main(argc, argv); }
