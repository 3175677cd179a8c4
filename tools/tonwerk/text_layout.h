// How the host tool lays out text for people: file names in quotes, long lines wrapped at
// word boundaries on a terminal.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace tonwerk::tool {

// A file name in double quotes, so that a blank at either end shows; a quote, a backslash
// is kept as it is. Control characters are written out, so that nothing from content reaches
// a terminal as a command: \t, \n, \xHH for the C0 controls and DEL, \u0080 to \u009F for
// the C1 controls in UTF-8, \xHH for a lone byte 0x80 to 0x9F (which an 8-bit terminal takes
// as C1). Everything else, also a byte that is no UTF-8, is kept.
std::string QuotedName(const std::string& name);
// The same writing of control characters, without the quotes.
std::string EscapedText(std::string_view text);

// The width to wrap at when stream is a terminal: COLUMNS when it is set to a number, else
// the terminal's own width, else 80. Zero when stream is no terminal (nothing is wrapped).
std::size_t WrapWidth(std::FILE* stream);

// text broken at blanks into lines of at most width characters (a word longer than that
// stays whole); lines after the first begin with indent. A width of 0 leaves text whole.
// Ends without a line break.
std::string Wrapped(const std::string& text, std::size_t width, const std::string& indent);

}  // namespace tonwerk::tool
