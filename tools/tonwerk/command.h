// The host tool's subcommands. Each lives in a file of its own and describes itself with a
// Subcommand record; main.cpp lists them in one table, so a new subcommand is one file and
// one line there.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tonwerk::tool {

enum ExitCode : int {
    ExitOk = 0,
    ExitFailure = 1,  // something could not be done: a missing file, a Lua error, no sound
    ExitUsage = 2,    // the command line is wrong
};

// A parsed command line: the subcommand's positional arguments and the options given.
struct Invocation {
    std::vector<std::string> arguments;
    std::optional<std::string> release;  // --release
    std::optional<std::string> root;     // --root
    std::optional<std::string> out;      // --out
    std::optional<std::string> prefix;   // --prefix
    std::optional<std::string> format;   // --format
    std::optional<std::string> svg;      // --svg
    std::vector<std::string> code;       // -e, in order
    bool help = false;                   // --help
    bool quiet = false;                  // --quiet
    bool json = false;                   // --json
    bool watch = false;                  // --watch
};

constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

struct Subcommand {
    const char* name;
    const char* synopsis;              // the positional arguments, as in "SCRIPT.lua [ARG...]"
    const char* summary;               // one line for "tonwerk --help"
    const char* details;               // what "tonwerk NAME --help" adds: the arguments and what happens
    std::vector<const char*> options;  // the options it accepts, besides --help
    std::size_t minArguments;
    std::size_t maxArguments;
    int (*run)(const Subcommand& self, const Invocation& invocation);
    // Every word after the first argument is an argument, as lua5.1 gives a script the words
    // after its name: "run s.lua --verbose" hands --verbose to the script.
    bool firstArgumentEndsOptions = false;
};

extern const Subcommand kRunCommand;
extern const Subcommand kPlayFileCommand;
extern const Subcommand kPlayCommand;
extern const Subcommand kCheckCommand;
extern const Subcommand kShowCommand;

}  // namespace tonwerk::tool
