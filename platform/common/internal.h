// What the Linux and the Win32 files of the platform layer share: UTF-8, the text rules of
// Windows paths, the message-box hook and the tables of system codes. Not for use above the
// platform layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonwerk::platform::detail {

// ---------------------------------------------------------------- memory

// Whether a load has gone to its file (rather than finding it shared) since the last call that
// answered yes: only such a load leaves freed temporary memory to give back.
bool LoadedSinceLastAsked();

// ---------------------------------------------------------------- UTF-8

inline constexpr char32_t kReplacement = 0xFFFD;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool DecodeUtf8(std::string_view text, std::u32string& out);

// Appends one code point; surrogates and values above U+10FFFF become U+FFFD.
void AppendUtf8(std::string& out, char32_t c);

// Code units (16- or 32-bit) to UTF-8; surrogate pairs combine, lone surrogates become U+FFFD.
template <typename Unit>
std::string UnitsToUtf8(std::basic_string_view<Unit> units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        auto c = static_cast<char32_t>(units[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size()) {
            const auto low = static_cast<char32_t>(units[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        AppendUtf8(out, c);
    }
    return out;
}

// Code points to UTF-16, with surrogate pairs above U+FFFF.
std::u16string CodePointsToUtf16(std::u32string_view points);

// The runtime's multibyte rule: UTF-8 when the whole text is valid, else the system's
// fallback for each byte (Latin-1 on Linux, the ANSI code page on Windows). Per platform.
std::u32string DecodeMultiByte(std::string_view text);

// Simple one-to-one case folding for the scripts that asset names are written in.
char32_t FoldCase(char32_t c);

// ---------------------------------------------------------------- path text

inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// How Windows reads one component: "." and ".." are themselves, also with trailing blanks;
// any other loses its trailing blanks and dots, and when nothing is left it is "." too.
std::string_view WindowsComponent(std::string_view component);

// The components of a Windows-style path with "." and ".." applied to the text, as Windows
// does before it asks the disk. ".." at the start of a relative path is kept.
std::vector<std::string_view> WindowsComponents(std::string_view windowsPath, bool absolute);

// A mode that only reads ("r", "rb", no "+"; none means "r") opens content.
bool ReadsOnly(const char* mode);

// ---------------------------------------------------------------- message boxes

// Hands the box to the test hook when one is set (true), under the lock that serialises boxes.
// The caller holds BoxMutex() while it shows a box of its own, so boxes never interleave.
std::recursive_mutex& BoxMutex();
bool DeliverToHook(std::string_view text, std::string_view caption);

// ---------------------------------------------------------------- system codes

// The errno that matches a Win32 error number, 0 when there is none.
int ErrnoOfWin32(std::uint32_t code);

// The audio layer's own codes (0x88960001 to 0x88960004), which no system text knows.
std::optional<std::string> AudioErrorText(std::uint32_t code);

}  // namespace tonwerk::platform::detail
