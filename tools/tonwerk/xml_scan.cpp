/*
 * Finds the element left open by going through the markup once with a stack of open elements. Each
 * turn of the loop starts at a '<', decides what it begins and sets next to the offset behind it;
 * start tags push and closing tags pop. The names on the stack are views into the caller's text,
 * copied only into the result.
 */
#include "tools/tonwerk/xml_scan.h"

#include <algorithm>
#include <vector>

namespace tonwerk::tool::check {
namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Stops at a slash too, so that an empty element's name comes out without it. The result may be
// empty.
std::string_view NameAt(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && !Blank(text[end]) && text[end] != '/' && text[end] != '>' && text[end] != '<') ++end;
    return text.substr(at, end - at);
}

// The offset after the first occurrence of what at or after from; npos when there is none.
std::size_t After(std::string_view text, std::size_t from, std::string_view what) {
    const std::size_t found = text.find(what, from);
    return found == std::string_view::npos ? found : found + what.size();
}

}  // namespace

std::optional<UnclosedElement> FindUnclosedElement(std::string_view text) {
    struct Open {
        std::string_view name;
        std::size_t offset;
    };
    std::vector<Open> open;
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = text.substr(at);
        std::size_t next = std::string_view::npos;
        // Comments and CDATA sections are tested before the plain "<!", which would match them as
        // well. They are skipped whole, so tags written inside them do not count.
        if (rest.rfind("<!--", 0) == 0) {
            next = After(text, at + 4, "-->");
        } else if (rest.rfind("<![CDATA[", 0) == 0) {
            next = After(text, at + 9, "]]>");
        } else if (rest.rfind("<?", 0) == 0) {
            next = After(text, at + 2, "?>");
        } else if (rest.rfind("<!", 0) == 0) {
            // A document type, perhaps with an internal subset in brackets.
            const std::size_t close = text.find('>', at);
            const std::size_t bracket = text.find('[', at);
            // npos is the largest value, so without a bracket this takes close. With one, the
            // first '>' may belong to a declaration inside the subset, and the search has to
            // resume after the "]".
            next = bracket < close ? After(text, bracket, "]") : close;
            if (next != std::string_view::npos) next = After(text, next, ">");
        } else if (rest.rfind("</", 0) == 0) {
            const std::string_view name = NameAt(text, at + 2);
            if (!open.empty() && open.back().name == name) {
                open.pop_back();
            } else {
                // If the name belongs to an element further out, whatever was opened inside that
                // one is unclosed, and the innermost is reported: with a and b open, the closing
                // tag of a reports b.
                const auto ancestor =
                    std::find_if(open.begin(), open.end(), [&](const Open& o) { return o.name == name; });
                if (ancestor == open.end()) return std::nullopt;  // it closes nothing: another fault
                return UnclosedElement{std::string(open.back().name), open.back().offset, false};
            }
            next = After(text, at + 2, ">");
        } else {
            const std::string_view name = NameAt(text, at + 1);
            std::size_t i = at + 1 + name.size();
            char quote = 0;
            bool closed = false, empty = false;
            for (; i < text.size(); ++i) {
                const char c = text[i];
                if (quote) {
                    // Inside a quoted value '<' and '>' are plain text; only the quote that opened
                    // the value ends it.
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '<') {
                    break;
                } else if (c == '>') {
                    closed = true;
                    empty = text[i - 1] == '/';
                    break;
                }
            }
            if (!closed) {
                // Stopping before the end means that another '<' came first, so the tag itself is
                // unfinished.
                if (i < text.size()) return UnclosedElement{std::string(name), at, true};
                open.push_back({name, at});  // the text ends inside the tag
                break;
            }
            if (!empty) open.push_back({name, at});
            next = i + 1;
        }
        // A comment, section or tag without its end stops the scan; elements open by then are
        // still reported below.
        if (next == std::string_view::npos) break;
        at = next;
    }
    if (open.empty()) return std::nullopt;
    // Of several elements open at the end, the one opened last is named.
    return UnclosedElement{std::string(open.back().name), open.back().offset, false};
}

}  // namespace tonwerk::tool::check
