// Narrow and wide texts on Windows: wchar_t is UTF-16, and a narrow text that is not UTF-8 is
// read in the ANSI code page, as the system's own conversion does.
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/internal.h"
#include "platform/platform.h"
#include "platform/windows/win32.h"

namespace tonwerk::platform {

namespace detail {

std::u32string DecodeMultiByte(std::string_view text) {
    std::u32string out;
    if (DecodeUtf8(text, out)) return out;
    out.clear();
    if (text.empty()) return out;
    // Every byte is one or more characters of the code page; never more than one per byte
    // for the single-byte pages, and the result is measured first for the rest.
    const int length = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    std::u16string wide(static_cast<std::size_t>(units > 0 ? units : 0), u'\0');
    if (units <= 0 ||
        MultiByteToWideChar(CP_ACP, 0, text.data(), length, reinterpret_cast<wchar_t*>(wide.data()), units) != units) {
        // A code page that refuses the text: each byte as the character of its code.
        for (char c : text) out.push_back(static_cast<unsigned char>(c));
        return out;
    }
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace detail

std::u16string MultiByteToUtf16(std::string_view narrow) {
    return detail::CodePointsToUtf16(detail::DecodeMultiByte(narrow));
}

std::wstring MultiByteToWide(std::string_view narrow) {
    static_assert(sizeof(wchar_t) == 2, "wide texts are UTF-16 here");
    const std::u16string units = MultiByteToUtf16(narrow);
    return std::wstring(units.begin(), units.end());
}

std::string Utf16ToUtf8(std::u16string_view wide) { return detail::UnitsToUtf8(wide); }

std::string WideToUtf8(std::wstring_view wide) { return detail::UnitsToUtf8(wide); }

std::optional<std::string> LowerInLocale(std::string_view text, const std::string& localeName) {
    const std::wstring name = MultiByteToWide(localeName);
    if (localeName == "C" || localeName == "POSIX") {
        std::string lower(text);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return lower;
    }
    if (name.empty() || !IsValidLocaleName(name.c_str())) return std::nullopt;
    DWORD codePage = CP_ACP;
    GetLocaleInfoEx(name.c_str(), LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                    reinterpret_cast<LPWSTR>(&codePage), sizeof codePage / sizeof(wchar_t));
    std::string lower(text);
    for (char& c : lower) {
        wchar_t wide = 0;
        if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, &c, 1, &wide, 1) != 1) continue;
        wchar_t lowered = 0;
        if (LCMapStringEx(name.c_str(), LCMAP_LOWERCASE, &wide, 1, &lowered, 1, nullptr, nullptr, 0) != 1) continue;
        char back = 0;
        BOOL lossy = FALSE;
        if (WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, &lowered, 1, &back, 1, nullptr, &lossy) == 1 && !lossy)
            c = back;
    }
    return lower;
}

}  // namespace tonwerk::platform
