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

#include <cstdlib>

namespace tonwerk::tool {
namespace {

// Characters, not bytes: UTF-8 continuation bytes take no column.
std::size_t Columns(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

}  // namespace

std::string QuotedName(const std::string& name) {
    std::string quoted = "\"";
    for (const char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\t') {
            quoted += "\\t";
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::size_t WrapWidth(std::FILE* stream) {
    if (::isatty(::fileno(stream)) != 1) return 0;
    if (const char* columns = std::getenv("COLUMNS"); columns && *columns) {
        char* end = nullptr;
        const long width = std::strtol(columns, &end, 10);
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
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty()) {
            line += ' ';  // runs of blanks inside a line are kept
            continue;
        }
        const bool lineHasWord = line.size() > (out.empty() ? lead : indent.size());
        if (lineHasWord && Columns(line) + 1 + Columns(word) > width) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            out += line + "\n";
            line = indent + word;
        } else {
            line += (lineHasWord ? " " : "") + word;
        }
    }
    return out + line;
}

}  // namespace tonwerk::tool
