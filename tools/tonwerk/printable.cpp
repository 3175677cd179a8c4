#include "tools/tonwerk/printable.h"

#include <algorithm>

#include "tools/tonwerk/text_layout.h"

namespace tonwerk::tool {

std::string Printable(std::string_view text) {
    // One escaping for the whole tool: that of a quoted name, without its quotes.
    return EscapedText(text);
}

std::string PrintableLines(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find_first_of("\n\t", start);
        out += Printable(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return out;
        out += text[end];
        start = end + 1;
    }
}

std::string ShownPath(std::string_view path) {
    std::string shown(path);
#ifdef _WIN32
    std::replace(shown.begin(), shown.end(), '/', '\\');
#endif
    return shown;
}

}  // namespace tonwerk::tool
