// UTF-8 and the case folding of names: the same on every platform.
#include <string>
#include <string_view>

#include "platform/common/internal.h"

namespace tonwerk::platform::detail {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool DecodeUtf8(std::string_view text, std::u32string& out) {
    // Cleared first, so earlier content never survives; after a false return it holds the code
    // points decoded before the bad sequence.
    out.clear();
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        std::size_t length;
        char32_t value;
        char32_t minimum;
        // The high bits of the lead byte give the sequence length, and minimum is the smallest
        // value that needs that length. A stray continuation byte (0x80 to 0xBF) or a lead from
        // 0xF8 up matches no branch and fails the whole text.
        if ((lead & 0xE0) == 0xC0) {
            length = 2, value = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, value = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, value = lead & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        // The bytes C0 AF decode to 0x2F, below the two-byte minimum 0x80, so this overlong slash
        // is refused; F4 90 80 80 gives 0x110000 and fails the upper bound.
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        out.push_back(value);
        i += length;
    }
    return true;
}

// The lead byte carries the length mark and the top bits, each later byte six more: U+20AC becomes
// E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::u16string CodePointsToUtf16(std::u32string_view points) {
    std::u16string out;
    out.reserve(points.size());
    for (char32_t c : points) {
        // Less 0x10000, the value has 20 bits, ten for each half: U+1F600 leaves 0xF600 and gives
        // D83D DE00. Points must not exceed U+10FFFF, or the first half leaves the surrogate
        // range; a lone surrogate is copied unchanged.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

namespace {

bool InRange(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

}  // namespace

// Simple one-to-one case folding for the scripts that asset names are written in (Latin,
// Greek, Cyrillic, Armenian, full-width forms). Names outside these compare exactly.
char32_t FoldCase(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    // 0xD7 is the multiplication sign, which sits among the capitals but has no small form.
    if ((InRange(c, 0xC0, 0xDE) && c != 0xD7)) return c + 32;
    if (c == 0x178) return 0xFF;
    // Capital sharp s folds to the single small letter, not to "ss", so the length of a name never
    // changes.
    if (c == 0x1E9E) return 0xDF;
    // Pairs whose capital is the even code point.
    if (InRange(c, 0x100, 0x12F) || InRange(c, 0x132, 0x137) || InRange(c, 0x14A, 0x177) || InRange(c, 0x1DE, 0x1EF) ||
        InRange(c, 0x1F8, 0x21F) || InRange(c, 0x222, 0x233) || InRange(c, 0x460, 0x481) || InRange(c, 0x48A, 0x4BF) ||
        InRange(c, 0x4D0, 0x52F) || InRange(c, 0x1E00, 0x1E95) || InRange(c, 0x1EA0, 0x1EFF))
        return (c % 2 == 0) ? c + 1 : c;
    // Pairs whose capital is the odd code point.
    if (InRange(c, 0x139, 0x148) || InRange(c, 0x179, 0x17E) || InRange(c, 0x1CD, 0x1DC) || InRange(c, 0x4C1, 0x4CE))
        return (c % 2 == 1) ? c + 1 : c;
    // The accented Greek capitals lie at uneven distances from their small letters, hence the
    // separate offsets: 0x388 + 37 is 0x3AD, 0x38E + 63 is 0x3CD.
    if (c == 0x386) return 0x3AC;
    if (InRange(c, 0x388, 0x38A)) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (InRange(c, 0x38E, 0x38F)) return c + 63;
    // 0x3A2 is unassigned; adding 32 would turn it into the final sigma, 0x3C2.
    if (InRange(c, 0x391, 0x3AB) && c != 0x3A2) return c + 32;
    if (c == 0x3C2) return 0x3C3;  // final sigma
    if (InRange(c, 0x400, 0x40F)) return c + 80;
    if (InRange(c, 0x410, 0x42F)) return c + 32;
    // Its small form lies past the odd-capital pairs 0x4C1 to 0x4CE, so neither pair rule can
    // cover it.
    if (c == 0x4C0) return 0x4CF;
    if (InRange(c, 0x531, 0x556)) return c + 48;
    if (InRange(c, 0x2160, 0x216F)) return c + 16;
    if (InRange(c, 0x24B6, 0x24CF)) return c + 26;
    if (InRange(c, 0xFF21, 0xFF3A)) return c + 32;
    return c;
}

}  // namespace tonwerk::platform::detail
