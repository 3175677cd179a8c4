// Texts that the tool prints from content or from a release (file names, reasons, XML and Lua
// errors) may hold any byte; written raw, ESC and BEL sequences would clear the terminal,
// change its colours or its title. These write control characters as check writes the names
// it quotes (QuotedName): \t, \n, \xHH, and \u0080 to \u009F for the C1 controls.
#pragma once

#include <string>
#include <string_view>

namespace tonwerk::tool {

// text with every control character escaped.
std::string Printable(std::string_view text);

// The same, but line breaks and tabs stay: for a text of several lines (a Lua traceback).
std::string PrintableLines(std::string_view text);

// A path as people of the system write it: with backslashes on Windows, as it is elsewhere.
std::string ShownPath(std::string_view path);

}  // namespace tonwerk::tool
