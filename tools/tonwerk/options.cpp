/*
 * Turns the words after a subcommand's name into an Invocation and prints the help and error texts
 * that go with them. The table kOptions drives it all: FindOption looks a word up in it, Accepts
 * checks the row against the subcommand's own list, and the help functions walk the same rows, so
 * a new row reaches the parser and the help together. Member pointers in a row tell
 * ParseCommandLine where in Invocation the result goes. UsageError and Failure write to stderr and
 * return the exit code for the caller to pass on.
 */
#include "tools/tonwerk/options.h"

#include "tools/tonwerk/check_report.h"
#include "tools/tonwerk/printable.h"
#include "tools/tonwerk/text_layout.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace tonwerk::tool {
namespace {

// A row sets at most one of value, flag and list, and that choice decides how the parser treats
// the option. A row with value or list needs a valueName as well, because the message for a
// missing value appends it.
struct Option {
    const char* name;
    const char* valueName;  // null: a flag
    const char* help;
    std::optional<std::string> Invocation::*value;         // null for a flag
    bool Invocation::*flag = nullptr;                      // a flag a subcommand must name; null: --help
    std::vector<std::string> Invocation::*list = nullptr;  // an option that may be given again
};

// The row order is the order of the help. Initialisers are positional: a flag passes nullptr for
// value, and -e passes nullptr for value and flag to reach list.
const Option kOptions[] = {
    {"--release", "1.3|1.4", "the release to use (default 1.3; check reports both unless given)", &Invocation::release},
    {"--root", "DIR", "the folder that holds Assets; the tool works from there (default: here)", &Invocation::root},
    {"--out", "FILE.wav",
     "write the sound to FILE.wav instead of playing it (play, play-file: as fast as it renders); FILE.wav is "
     "replaced only when the run has ended, and never when it is a file the run reads",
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

// Matches the whole name exactly, so "--rel" does not find --release. The pointer leads into the
// static table and stays valid.
const Option* FindOption(std::string_view name) {
    for (const Option& option : kOptions) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

bool Accepts(const Subcommand& command, const Option& option) {
    // A row with no target at all is --help, which a subcommand accepts without naming it.
    if (option.value == nullptr && option.flag == nullptr && option.list == nullptr) return true;
    return std::any_of(command.options.begin(), command.options.end(),
                       [&](const char* name) { return std::strcmp(name, option.name) == 0; });
}

bool IsNumber(const std::string& word) {
    // strtod on an empty text would leave end at the terminator, and the test below would take it
    // for a number.
    if (word.empty()) return false;
    char* end = nullptr;
    std::strtod(word.c_str(), &end);
    // The word is a number only when strtod used it up: "-1.5" is, while "-e" converts nothing and
    // leaves end at the '-'.
    return *end == '\0';
}

std::string UsageLine(const Subcommand& command) {
    return std::string("usage: ") + kProgramName + " " + command.name + " [options] " + command.synopsis;
}

constexpr std::size_t kOptionColumn = 23;  // where an option's help begins

std::string OptionLeft(const Option& option) {
    std::string left = option.name;
    if (option.valueName) left += std::string(" ") + option.valueName;
    return left;
}

// "  --release 1.3|1.4" has 19 characters and shares its line with the help; "  --format
// grouped|lines" has 24, more than the 22 that leave a blank before the help column, and gets its
// own line.
void PrintOption(const Option& option, std::FILE* stream) {
    std::string left = "  " + OptionLeft(option);
    // A long option and value get a line of their own, so that every help text starts in one column.
    if (left.size() + 1 > kOptionColumn) {
        std::fprintf(stream, "%s\n", left.c_str());
        left.clear();
    }
    left.resize(kOptionColumn, ' ');
    std::fprintf(stream, "%s\n", Wrapped(left + option.help, kHelpWidth, std::string(kOptionColumn, ' ')).c_str());
}

}  // namespace

// Works from left to right and stops at the first wrong word, so invocation may be partly filled
// when the result is false. The release and the number of arguments are checked only after all
// words are read.
bool ParseCommandLine(const Subcommand& command, const std::vector<std::string>& args, Invocation& invocation,
                      std::string& error) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        // A lone "-" and an empty word are arguments too. Once options have ended, even a further
        // "--" lands here and is kept as an argument.
        if (optionsEnded || word.size() < 2 || word[0] != '-' || IsNumber(word)) {
            invocation.arguments.push_back(word);
            if (command.firstArgumentEndsOptions) optionsEnded = true;
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = word.find('=');
        // Only the first '=' splits the word, so "--out=a=b" gives the value "a=b". Without one,
        // equals is npos and substr returns the whole word.
        const std::string name = word == "-h" ? "--help" : word.substr(0, equals);
        const Option* option = FindOption(name);
        // An option that exists but is not accepted by this subcommand gets the same message as
        // one that does not exist.
        if (option == nullptr || !Accepts(command, *option)) {
            error = "unknown option '" + name + "'";
            return false;
        }
        if (option->value == nullptr && option->list == nullptr) {
            if (equals != std::string::npos) {
                error = "option '" + name + "' takes no value";
                return false;
            }
            // A row without a flag member can only be --help here, since value and list were ruled
            // out above.
            invocation.*(option->flag ? option->flag : &Invocation::help) = true;
            continue;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = word.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next word is taken whatever it looks like: "--out --json" makes "--json" the
            // file name. The increment keeps the loop from reading it again.
            value = args[++i];
        } else {
            error = "option '" + name + "' needs a value (" + option->valueName + ")";
            return false;
        }
        if (option->list) {
            (invocation.*(option->list)).push_back(value);
        } else {
            // A repeated option overwrites the earlier value, so the last one wins; only list
            // options collect.
            invocation.*(option->value) = value;
        }
    }
    // Help wins over a bad release or missing arguments, but a wrong option anywhere in the words
    // has already returned false.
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
        // With count above maxArguments, this index is the first surplus argument.
        error = "unexpected argument '" + invocation.arguments[command.maxArguments] + "'";
        return false;
    }
    return true;
}

// A null command means that no subcommand is known, so the hint points to the general help.
int UsageError(const Subcommand* command, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, Printable(message).c_str());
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
    std::fprintf(stderr, "%s: %s\n", kProgramName, PrintableLines(message).c_str());
    return ExitFailure;
}

// Splits text into lines, groups them into blocks and refills only blocks with a line that is too
// long. A final line break yields an empty last line, which keeps that break in the result.
std::string FitToWidth(const std::string& text, std::size_t width) {
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    const auto indentOf = [](const std::string& line) {
        const std::size_t indent = line.find_first_not_of(' ');
        return indent == std::string::npos ? line.size() : indent;
    };
    const auto isItem = [&](const std::string& line) { return line.compare(indentOf(line), 2, "- ") == 0; };
    std::string out;
    for (std::size_t i = 0; i < lines.size();) {
        // A block: a line and the lines that go on at its text's indent (a list item's text
        // is indented past its "- ").
        const std::size_t indent = indentOf(lines[i]);
        // For "  - text" the indent is 2 and goesOn is 4, so lines indented by 4 belong to the
        // item, while another "- " line starts a block of its own.
        const std::size_t goesOn = indent + (isItem(lines[i]) ? 2 : 0);
        std::size_t end = i + 1;
        while (!lines[i].empty() && end < lines.size() && !lines[end].empty() && indentOf(lines[end]) == goesOn &&
               !isItem(lines[end]))
            ++end;
        const bool fits = std::all_of(lines.begin() + static_cast<std::ptrdiff_t>(i),
                                      lines.begin() + static_cast<std::ptrdiff_t>(end),
                                      [&](const std::string& line) { return line.size() <= width; });
        if (fits) {
            // Laid out by hand already: kept as it is.
            for (std::size_t k = i; k < end; ++k) out += lines[k] + (k + 1 < lines.size() ? "\n" : "");
        } else {
            std::string joined = lines[i];
            // The first line keeps its indent; later ones lose theirs, which is goesOn blanks by
            // the loop condition above, so that one blank joins them.
            for (std::size_t k = i + 1; k < end; ++k) joined += " " + lines[k].substr(goesOn);
            out += Wrapped(joined, width, std::string(goesOn, ' ')) + (end < lines.size() ? "\n" : "");
        }
        i = end;
    }
    return out;
}

void PrintCommandHelp(const Subcommand& command, std::FILE* stream) {
    const std::string text = UsageLine(command) + "\n\n" + command.summary + "\n" + command.details;
    std::fprintf(stream, "%s\n\nOptions:\n", FitToWidth(text, kHelpWidth).c_str());
    for (const Option& option : kOptions) {
        if (Accepts(command, option)) PrintOption(option, stream);
    }
}

std::vector<OptionText> OptionTexts() {
    std::vector<OptionText> texts;
    for (const Option& option : kOptions) texts.push_back({option.name, option.valueName, option.help});
    return texts;
}

// Takes the name as the table spells it; the short form -h is translated only in ParseCommandLine.
bool AcceptsOption(const Subcommand& command, const std::string& name) {
    const Option* option = FindOption(name);
    return option != nullptr && Accepts(command, *option);
}

// With an empty list of commands all_of is true and every option is printed.
void PrintCommonOptions(const std::vector<const Subcommand*>& commands, std::FILE* stream) {
    for (const Option& option : kOptions) {
        if (std::all_of(commands.begin(), commands.end(),
                        [&](const Subcommand* command) { return Accepts(*command, option); })) {
            PrintOption(option, stream);
        }
    }
}

}  // namespace tonwerk::tool
