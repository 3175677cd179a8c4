#include "tools/tonwerk/man_page.h"

#include <string>

#include "tools/tonwerk/options.h"

namespace tonwerk::tool {
namespace {

constexpr std::size_t kPageWidth = 72;  // an 80-column terminal less man's indent

// Text for roff: a backslash is written \e, a minus \- (so that options can be searched for
// and copied), and a line that begins with a dot or a quote would be a request, so \& guards it.
std::string Roff(const std::string& text) {
    std::string out;
    bool lineStart = true;
    for (const char c : text) {
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        lineStart = c == '\n';
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

// A text of the help with its lines and lists as they are, narrowed to the page's indent.
void Verbatim(const std::string& text, std::FILE* stream) {
    std::string body = text;
    while (!body.empty() && body.front() == '\n') body.erase(0, 1);
    std::fprintf(stream, ".PP\n.nf\n%s\n.fi\n", Roff(FitToWidth(body, kPageWidth)).c_str());
}

}  // namespace

void PrintManPage(const std::vector<const Subcommand*>& commands, const ManPageTexts& texts, std::FILE* stream) {
    std::fprintf(stream, ".TH TONWERK 1 \"\" \"%s %s\" \"User Commands\"\n", kProgramName, TONWERK_VERSION);
    std::fprintf(stream, ".SH NAME\n%s \\- play what the Lua vehicle scripts of the simulator play\n", kProgramName);
    std::fprintf(stream, ".SH SYNOPSIS\n");
    for (const Subcommand* command : commands) {
        std::fprintf(stream, ".B %s %s\n[\\fIoptions\\fR] %s\n.br\n", kProgramName, command->name,
                     Roff(command->synopsis).c_str());
    }
    std::fprintf(stream, ".B %s help\n\\fISUBCOMMAND\\fR\n.br\n.B %s \\-\\-version\n", kProgramName, kProgramName);
    std::fprintf(stream, ".SH DESCRIPTION\n");
    Verbatim(texts.description, stream);
    Verbatim(texts.output, stream);
    std::fprintf(stream, ".SH SUBCOMMANDS\n");
    for (const Subcommand* command : commands) {
        std::fprintf(stream, ".SS %s %s\n%s\n", command->name, Roff(command->synopsis).c_str(),
                     Roff(command->summary).c_str());
        Verbatim(command->details, stream);
    }
    std::fprintf(stream, ".SH OPTIONS\n");
    for (const OptionText& option : OptionTexts()) {
        std::string takers;
        bool all = true;
        for (const Subcommand* command : commands) {
            if (AcceptsOption(*command, option.name)) {
                takers += std::string(takers.empty() ? "" : ", ") + command->name;
            } else {
                all = false;
            }
        }
        std::fprintf(stream, ".TP\n\\fB%s\\fR", Roff(option.name).c_str());
        if (option.valueName) std::fprintf(stream, " \\fI%s\\fR", Roff(option.valueName).c_str());
        std::fprintf(stream, "\n%s", Roff(option.help).c_str());
        if (!all) std::fprintf(stream, " (%s)", takers.c_str());
        std::fprintf(stream, "\n");
    }
    std::fprintf(stream, ".SH EXIT STATUS\n");
    Verbatim(texts.exitStatus, stream);
    std::fprintf(stream,
                 ".SH FILES\n.TP\n.I Assets/\nthe content tree, in the folder that \\-\\-root names (the current one "
                 "by default)\n.SH SEE ALSO\n.BR lua5.1 (1)\n");
}

}  // namespace tonwerk::tool
