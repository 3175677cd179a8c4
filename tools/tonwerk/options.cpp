#include "tools/tonwerk/options.h"

#include "tools/tonwerk/check_report.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace tonwerk::tool {
namespace {

struct Option {
    const char* name;
    const char* valueName;  // null: a flag
    const char* help;
    std::optional<std::string> Invocation::*value;         // null for a flag
    bool Invocation::*flag = nullptr;                      // a flag a subcommand must name; null: --help
    std::vector<std::string> Invocation::*list = nullptr;  // an option that may be given again
};

const Option kOptions[] = {
    {"--release", "1.3|1.4", "the release to use (default 1.3; check reports both unless given)", &Invocation::release},
    {"--root", "DIR", "the folder that holds Assets; the tool works from there (default: here)", &Invocation::root},
    {"--out", "FILE.wav", "write the sound to FILE.wav instead of playing it (play, play-file: as fast as it renders)",
     &Invocation::out},
    {"--prefix", "P", "the provider part after Assets/ (default Merrow/Tonwerk/): a call with 5 arguments",
     &Invocation::prefix},
    {"--json", nullptr, "print the report as one JSON document", nullptr, &Invocation::json},
    {"--format", "grouped|lines", "grouped (the default) or lines: path:line:column: severity: message",
     &Invocation::format},
    {"--watch", nullptr, "check again after each save of a file read; Ctrl-C ends", nullptr, &Invocation::watch},
    {"--svg", "FILE.svg", "draw the timeline and the waveforms into FILE.svg", &Invocation::svg},
    {"-e", "CODE", "run the Lua CODE (before SCRIPT, as lua5.1 -e does); may be given again", nullptr, nullptr,
     &Invocation::code},
    {"--quiet", nullptr, "no status lines (the output chosen, what plays); errors and skips stay", nullptr,
     &Invocation::quiet},
    {"--help", nullptr, "show this help", nullptr},
};

const Option* FindOption(std::string_view name) {
    for (const Option& option : kOptions) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

bool Accepts(const Subcommand& command, const Option& option) {
    if (option.value == nullptr && option.flag == nullptr && option.list == nullptr) return true;
    return std::any_of(command.options.begin(), command.options.end(),
                       [&](const char* name) { return std::strcmp(name, option.name) == 0; });
}

bool IsNumber(const std::string& word) {
    if (word.empty()) return false;
    char* end = nullptr;
    std::strtod(word.c_str(), &end);
    return *end == '\0';
}

std::string UsageLine(const Subcommand& command) {
    return std::string("usage: ") + kProgramName + " " + command.name + " [options] " + command.synopsis;
}

void PrintOption(const Option& option, std::FILE* stream) {
    std::string left = option.name;
    if (option.valueName) left += std::string(" ") + option.valueName;
    std::fprintf(stream, "  %-20s %s\n", left.c_str(), option.help);
}

}  // namespace

bool ParseCommandLine(const Subcommand& command, const std::vector<std::string>& args, Invocation& invocation,
                      std::string& error) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (optionsEnded || word.size() < 2 || word[0] != '-' || IsNumber(word)) {
            invocation.arguments.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = word.find('=');
        const std::string name = word == "-h" ? "--help" : word.substr(0, equals);
        const Option* option = FindOption(name);
        if (option == nullptr || !Accepts(command, *option)) {
            error = "unknown option '" + name + "'";
            return false;
        }
        if (option->value == nullptr && option->list == nullptr) {
            if (equals != std::string::npos) {
                error = "option '" + name + "' takes no value";
                return false;
            }
            invocation.*(option->flag ? option->flag : &Invocation::help) = true;
            continue;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = word.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            error = "option '" + name + "' needs a value (" + option->valueName + ")";
            return false;
        }
        if (option->list) {
            (invocation.*(option->list)).push_back(value);
        } else {
            invocation.*(option->value) = value;
        }
    }
    if (invocation.help) return true;
    if (invocation.release && *invocation.release != "1.3" && *invocation.release != "1.4") {
        error = "unknown release '" + *invocation.release + "' (choose 1.3 or 1.4)";
        return false;
    }
    const std::size_t count = invocation.arguments.size();
    // Code given with -e stands in for the script.
    if (count < command.minArguments && invocation.code.empty()) {
        error = std::string("missing argument: ") + command.name + " needs " + command.synopsis;
        return false;
    }
    if (count > command.maxArguments) {
        error = "unexpected argument '" + invocation.arguments[command.maxArguments] + "'";
        return false;
    }
    return true;
}

int UsageError(const Subcommand* command, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, message.c_str());
    if (command) {
        std::fprintf(stderr, "%s\nTry '%s %s --help' for more.\n", UsageLine(*command).c_str(), kProgramName,
                     command->name);
    } else {
        std::fprintf(stderr, "Try '%s --help' for more.\n", kProgramName);
    }
    return ExitUsage;
}

void PrintJsonUsageError(const std::string& message, std::FILE* stream) {
    check::PrintJsonError(message, stream);
    std::fflush(stream);
}

int Failure(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, message.c_str());
    return ExitFailure;
}

void PrintCommandHelp(const Subcommand& command, std::FILE* stream) {
    std::fprintf(stream, "%s\n\n%s\n%s\n\nOptions:\n", UsageLine(command).c_str(), command.summary, command.details);
    for (const Option& option : kOptions) {
        if (Accepts(command, option)) PrintOption(option, stream);
    }
}

void PrintCommonOptions(const std::vector<const Subcommand*>& commands, std::FILE* stream) {
    for (const Option& option : kOptions) {
        if (std::all_of(commands.begin(), commands.end(),
                        [&](const Subcommand* command) { return Accepts(*command, option); })) {
            PrintOption(option, stream);
        }
    }
}

}  // namespace tonwerk::tool
