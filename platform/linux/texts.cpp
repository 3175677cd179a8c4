// Narrow and wide texts on Linux: wchar_t holds whole code points, and a narrow text that is
// not UTF-8 is read byte by byte as Latin-1, as the C runtime's conversion does here.
#include <string>
#include <string_view>

#include "platform/common/internal.h"
#include "platform/platform.h"

namespace tonwerk::platform {

namespace detail {

std::u32string DecodeMultiByte(std::string_view text) {
    std::u32string out;
    if (DecodeUtf8(text, out)) return out;
    out.clear();
    for (char c : text) out.push_back(static_cast<unsigned char>(c));
    return out;
}

}  // namespace detail

std::u16string MultiByteToUtf16(std::string_view narrow) {
    return detail::CodePointsToUtf16(detail::DecodeMultiByte(narrow));
}

std::wstring MultiByteToWide(std::string_view narrow) {
    static_assert(sizeof(wchar_t) == 4, "wide texts hold whole code points here");
    const std::u32string decoded = detail::DecodeMultiByte(narrow);
    return std::wstring(decoded.begin(), decoded.end());
}

std::string Utf16ToUtf8(std::u16string_view wide) { return detail::UnitsToUtf8(wide); }

std::string WideToUtf8(std::wstring_view wide) { return detail::UnitsToUtf8(wide); }

}  // namespace tonwerk::platform
