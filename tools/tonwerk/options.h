// Command-line parsing shared by every subcommand: one table of options, each subcommand
// naming the ones it accepts, and the messages for a wrong command line.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/tonwerk/command.h"

namespace tonwerk::tool {

constexpr const char* kProgramName = "tonwerk";
// Help lines fit a terminal of 80 columns.
constexpr std::size_t kHelpWidth = 80;

// Fills invocation from args (the words after the subcommand's name). Options may stand
// anywhere; "--" ends them; "--name=value" and "--name value" both work; a word that reads as
// a number ("-1") is an argument. On a wrong command line the message is in error and the
// result is false.
bool ParseCommandLine(const Subcommand& command, const std::vector<std::string>& args, Invocation& invocation,
                      std::string& error);

// "tonwerk: <message>", then the subcommand's usage line and where to find more.
// Returns ExitUsage.
int UsageError(const Subcommand* command, const std::string& message);

// {"error": message, "ok": false} for a command line that is wrong while --json was asked for.
void PrintJsonUsageError(const std::string& message, std::FILE* stream);

// "tonwerk: <message>", with control characters other than line breaks and tabs escaped: the
// message may quote content. Returns ExitFailure.
int Failure(const std::string& message);

// text within width columns: a block of lines (a paragraph, a "- " list item with the lines
// that go on at its text's indent) with a line longer than width is filled anew at blanks;
// blocks that fit stay as they are written.
std::string FitToWidth(const std::string& text, std::size_t width);

// The help of "tonwerk NAME --help": synopsis, details and every option it accepts.
void PrintCommandHelp(const Subcommand& command, std::FILE* stream);

// The options that all the given subcommands accept, for "tonwerk --help".
void PrintCommonOptions(const std::vector<const Subcommand*>& commands, std::FILE* stream);

// Every option in the order of the help, for the manual page.
struct OptionText {
    const char* name;
    const char* valueName;  // null: a flag
    const char* help;
};
std::vector<OptionText> OptionTexts();
bool AcceptsOption(const Subcommand& command, const std::string& name);

}  // namespace tonwerk::tool
