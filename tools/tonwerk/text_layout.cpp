/*
 * Prepares text for the terminal: it makes control characters visible, finds out how wide a line
 * may be and breaks long lines between words. WrapWidth and Wrapped share one convention, that a
 * width of 0 means no wrapping, so the result of the first can be passed straight to the second.
 * Widths are counted in UTF-8 characters, not in bytes.
 */
#include "tools/tonwerk/text_layout.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tonwerk::tool {
namespace {

// Characters, not bytes: UTF-8 continuation bytes take no column.
std::size_t Columns(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// Whether the continuation byte at i belongs to a UTF-8 sequence that begins before it.
bool ContinuesSequence(std::string_view text, std::size_t i) {
    // Steps back over at most three continuation bytes to the lead, then checks that the sequence
    // reaches i and is complete. In E2 80 93 the byte 80 belongs to the lead E2; on its own it
    // belongs to nothing and is escaped by the caller.
    std::size_t lead = i;
    while (lead > 0 && i - lead < 3 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    const auto first = static_cast<unsigned char>(text[lead]);
    const std::size_t length = first >= 0xF0 && first < 0xF5 ? 4 : first >= 0xE0 ? 3 : first >= 0xC2 ? 2 : 0;
    if (length == 0 || lead == i || i - lead >= length || lead + length > text.size()) return false;
    for (std::size_t k = lead + 1; k < lead + length; ++k) {
        if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) return false;
    }
    return true;
}

std::string Escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char escape[12];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\t') {
            out += "\\t";
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte < 0x20 || byte == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned char>(text[i + 1]));
            out += escape;
            // Skips the second byte, which the escape already covers.
            ++i;
        } else if (byte >= 0x80 && byte <= 0x9F && !ContinuesSequence(text, i)) {
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::string QuotedName(const std::string& name) { return "\"" + Escaped(name) + "\""; }

std::string EscapedText(std::string_view text) { return Escaped(text); }

std::size_t WrapWidth(std::FILE* stream) {
    // Output to a file or pipe stays unwrapped. On a terminal COLUMNS goes first, then the
    // window's own size, then 80.
    if (::isatty(::fileno(stream)) != 1) return 0;
    if (const char* columns = std::getenv("COLUMNS"); columns && *columns) {
        char* end = nullptr;
        const long width = std::strtol(columns, &end, 10);
        // A value such as "80x" or "0" is passed over, and the window is asked instead.
        if (*end == '\0' && width > 0) return static_cast<std::size_t>(width);
    }
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE console = reinterpret_cast<HANDLE>(::_get_osfhandle(::fileno(stream)));
    if (::GetConsoleScreenBufferInfo(console, &info) && info.srWindow.Right > info.srWindow.Left)
        return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
#else
    winsize size{};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
    return 80;
}

std::string Wrapped(const std::string& text, std::size_t width, const std::string& indent) {
    if (width == 0 || Columns(text) <= width) return text;
    std::string out;
    std::string line;
    std::size_t start = 0;
    // Leading blanks of the first line are its own indentation and stay.
    while (start < text.size() && text[start] == ' ') line += text[start++];
    const std::size_t lead = line.size();
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty()) {
            line += ' ';  // runs of blanks inside a line are kept
            continue;
        }
        // The first line begins with its own blanks, later ones with indent. Content beyond that
        // means a blank is due before the next word.
        const bool lineHasWord = line.size() > (out.empty() ? lead : indent.size());
        // The 1 is the blank between them. At width 10, "alpha beta" just fits, and "gamma" starts
        // a new line.
        if (lineHasWord && Columns(line) + 1 + Columns(word) > width) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            out += line + "\n";
            line = indent;
        } else if (lineHasWord) {
            line += " ";
        }
        // A word wider than a whole line (a path) is broken after a separator, never inside a
        // name; a name that is wider still stands alone.
        while (Columns(line) + Columns(word) > width) {
            const std::size_t room = width > Columns(line) ? width - Columns(line) : 0;
            // Searching up to room - 1 keeps the separator within the line. At width 10 without
            // indent, "build/examples/x" is cut after "build/", and the remaining 10 characters
            // fit.
            const std::size_t cut = room == 0 ? std::string::npos : word.find_last_of("/\\", room - 1);
            // Without a separator in reach, or with nothing behind it, the word goes out whole,
            // which also ends the loop.
            if (cut == std::string::npos || cut + 1 >= word.size()) break;
            out += line + word.substr(0, cut + 1) + "\n";
            line = indent;
            word.erase(0, cut + 1);
        }
        line += word;
    }
    return out + line;
}

}  // namespace tonwerk::tool
