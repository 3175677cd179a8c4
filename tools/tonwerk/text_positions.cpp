/*
 * Works out a file's encoding from its first bytes, rewrites the content as UTF-8, and turns byte
 * offsets in such a text into lines and columns. AsParsed does the first two steps. TextPositions
 * scans its text once, when it is built, for line starts and for character counts at fixed steps;
 * the const lookups then only read these tables, so the text must stay unchanged after that.
 * FirstInvalidUtf8 decides for the whole text whether a column means a code point or a byte.
 */
#include "tools/tonwerk/text_positions.h"

#include <algorithm>
#include <cctype>

namespace tonwerk::tool::check {
namespace {

// Continuation bytes have the form 10xxxxxx, so counting the bytes that fail this test counts code
// points.
bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Appends code in one to four bytes, six bits to each continuation byte: 0xE9 splits into 00011
// and 101001 and gives C3 A9.
void PutUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18 & 0x07));
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string FromUtf16(const std::string& bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    // An odd last byte makes no unit and is left out.
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) -> std::uint32_t {
        const auto a = static_cast<unsigned char>(bytes[2 * i]), b = static_cast<unsigned char>(bytes[2 * i + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint32_t lead = unit(i);
        if (lead < 0xD800 || lead >= 0xE000) {
            PutUtf8(out, lead);
        } else if (lead < 0xDC00 && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
            // Each half of the pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The second unit is used up here, so i moves on by one more.
            PutUtf8(out, 0x10000 + ((lead & 0x3FF) << 10) + (unit(i + 1) & 0x3FF));
            ++i;
        }
        // A lone surrogate is dropped, as the parser drops it.
    }
    return out;
}

std::string FromUtf32(const std::string& bytes, bool bigEndian) {
    std::string out;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        std::uint32_t code = 0;
        for (int k = 0; k < 4; ++k) {
            // Takes the most significant byte first in either order, so the shift below serves
            // both: for 41 00 00 00 in little-endian, k = 0 reads byte 3 and k = 3 reads byte 0,
            // which gives 0x41.
            const auto byte = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(bigEndian ? k : 3 - k)]);
            code = code << 8 | byte;
        }
        PutUtf8(out, code);
    }
    return out;
}

std::string FromLatin1(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    // A Latin-1 byte is its own code point; the cast keeps 0xE9 from becoming negative where char
    // is signed.
    for (const char c : bytes) PutUtf8(out, static_cast<unsigned char>(c));
    return out;
}

// The encoding named by an XML declaration at the start of bytes, as the parser reads it.
std::string DeclaredEncoding(const std::string& bytes) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    if (bytes.size() < 6 || bytes.compare(0, 5, "<?xml") != 0 || !space(bytes[5])) return "";
    for (std::size_t i = 6; i + 1 < bytes.size(); ++i) {
        // A question mark ends the search, so the word "encoding" further down in the document is
        // not taken for the declaration's.
        if (bytes[i] == '?') return "";
        if (bytes[i] != 'e' || bytes[i + 1] != 'n') continue;
        // The first "en" has to begin "encoding", else no encoding is reported. The e of "version"
        // is followed by r and is passed over.
        if (bytes.compare(i, 8, "encoding") != 0) return "";
        std::size_t at = i + 8;
        while (at < bytes.size() && space(bytes[at])) ++at;
        if (at >= bytes.size() || bytes[at] != '=') return "";
        ++at;
        while (at < bytes.size() && space(bytes[at])) ++at;
        // Whatever is not a double quote is expected to be a single one; the next check turns away
        // the rest, and the name must end with the same quote.
        const char quote = at < bytes.size() && bytes[at] == '"' ? '"' : '\'';
        if (at >= bytes.size() || bytes[at] != quote) return "";
        const std::size_t start = ++at;
        while (at < bytes.size() &&
               (std::isalnum(static_cast<unsigned char>(bytes[at])) || bytes[at] == '_' || bytes[at] == ':' ||
                bytes[at] == '-' || bytes[at] == '.' || static_cast<unsigned char>(bytes[at]) >= 0x80)) {
            ++at;
        }
        if (at >= bytes.size() || bytes[at] != quote) return "";
        std::string name = bytes.substr(start, at - start);
        // Lower case, so that AsParsed finds "ISO-8859-1" with one comparison.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return name;
    }
    return "";
}

}  // namespace

ParsedText AsParsed(const std::string& bytes) {
    ParsedText parsed;
    // The four reads below come before the length is checked; 0x100 stands for a missing byte
    // because no real byte equals it.
    auto at = [&](std::size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0x100u; };
    const unsigned d0 = at(0), d1 = at(1), d2 = at(2), d3 = at(3);
    auto as = [&](const char* encoding, bool bom) {
        parsed.encoding = encoding;
        parsed.byteOrderMark = bom;
    };
    // Too short to tell: the parser takes it as UTF-8.
    if (bytes.size() < 4) {
        as("UTF-8", false);
    } else if (d0 == 0 && d1 == 0 && d2 == 0xFE && d3 == 0xFF) {
        as("UTF-32BE", true);
    } else if (d0 == 0xFF && d1 == 0xFE && d2 == 0 && d3 == 0) {
        // Has to be tested before UTF-16LE, whose mark FF FE is also the beginning of this one.
        as("UTF-32LE", true);
    } else if (d0 == 0xFE && d1 == 0xFF) {
        as("UTF-16BE", true);
    } else if (d0 == 0xFF && d1 == 0xFE) {
        as("UTF-16LE", true);
    } else if (d0 == 0xEF && d1 == 0xBB && d2 == 0xBF) {
        as("UTF-8", true);
    } else if (d0 == 0 && d1 == 0 && d2 == 0 && d3 == '<') {
        as("UTF-32BE", false);
    } else if (d0 == '<' && d1 == 0 && d2 == 0 && d3 == 0) {
        // Likewise before UTF-16LE without a mark, which needs only the first two of these bytes.
        as("UTF-32LE", false);
    } else if (d0 == 0 && d1 == '<') {
        as("UTF-16BE", false);
    } else if (d0 == '<' && d1 == 0) {
        as("UTF-16LE", false);
    } else {
        // Only a text with no mark and no telling zero bytes gets here. A declared name other than
        // these two leaves it as UTF-8.
        const std::string declared = DeclaredEncoding(bytes);
        as(declared == "iso-8859-1" || declared == "latin1" ? "Latin-1" : "UTF-8", false);
    }
    if (parsed.encoding == "UTF-16LE" || parsed.encoding == "UTF-16BE") {
        // A byte order mark is converted along with the rest and becomes EF BB BF at the start of
        // utf8, where Place looks for it.
        parsed.utf8 = FromUtf16(bytes, parsed.encoding == "UTF-16BE");
    } else if (parsed.encoding == "UTF-32LE" || parsed.encoding == "UTF-32BE") {
        parsed.utf8 = FromUtf32(bytes, parsed.encoding == "UTF-32BE");
    } else if (parsed.encoding == "Latin-1") {
        parsed.utf8 = FromLatin1(bytes);
    } else {
        parsed.utf8 = bytes;
    }
    return parsed;
}

// Returns where the faulty sequence starts, not the byte inside it that breaks it: for 41 C3 41
// the result is 1.
std::optional<std::size_t> FirstInvalidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // C0 and C1 could only begin overlong forms, and F5 and above would pass U+10FFFF; they
        // get length 0, as a stray continuation byte does.
        std::size_t length = lead < 0x80                   ? 1
                             : lead >= 0xC2 && lead < 0xE0 ? 2
                             : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xF0 && lead < 0xF5 ? 4
                                                           : 0;
        if (length == 0 || i + length > text.size()) return i;
        for (std::size_t k = 1; k < length; ++k) {
            if (!IsContinuation(static_cast<unsigned char>(text[i + k]))) return i;
        }
        // Matters only for longer sequences; falling back to i keeps the index in range when a
        // one-byte character ends the text.
        const auto second = static_cast<unsigned char>(text[i + 1 < text.size() ? i + 1 : i]);
        // Overlong forms, surrogates and code points beyond U+10FFFF.
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) || (lead == 0xF0 && second < 0x90) ||
            (lead == 0xF4 && second >= 0x90)) {
            return i;
        }
        i += length;
    }
    return std::nullopt;
}

// The member text is declared before bytesAreCharacters and so is filled first. The parameter of
// the same name is moved from by then, hence this->text throughout.
TextPositions::TextPositions(std::string text)
    : text(std::move(text)), bytesAreCharacters(FirstInvalidUtf8(this->text).has_value()) {
    lineStarts.push_back(0);
    checkpoints.reserve(this->text.size() / kStride + 1);
    std::size_t characters = 0;
    for (std::size_t i = 0; i < this->text.size(); ++i) {
        // Stored before byte i is counted, so checkpoints[k] holds the characters in the first k *
        // 256 bytes.
        if (i % kStride == 0) checkpoints.push_back(characters);
        const auto byte = static_cast<unsigned char>(this->text[i]);
        if (byte == '\n') lineStarts.push_back(i + 1);
        characters += bytesAreCharacters || !IsContinuation(byte);
    }
    // The end of the text is a valid offset too. With 512 bytes the loop stores entries for 0 and
    // 256, and this adds the one for 512; an empty text gets its only entry here.
    if (this->text.size() % kStride == 0) checkpoints.push_back(characters);
}

// offset may be at most the text's size. Fewer than 256 bytes are read: 600 starts from checkpoint
// 2 and counts bytes 512 to 599.
std::size_t TextPositions::CharactersBefore(std::size_t offset) const {
    const std::size_t block = offset / kStride;
    std::size_t characters = checkpoints[block];
    for (std::size_t i = block * kStride; i < offset; ++i) {
        characters += bytesAreCharacters || !IsContinuation(static_cast<unsigned char>(text[i]));
    }
    return characters;
}

void TextPositions::Place(std::ptrdiff_t offset, int& line, int& column) const {
    const std::size_t at = std::min(text.size(), static_cast<std::size_t>(std::max<std::ptrdiff_t>(offset, 0)));
    const auto next = std::upper_bound(lineStarts.begin(), lineStarts.end(), at);
    const std::size_t start = *(next - 1);
    line = static_cast<int>(next - lineStarts.begin());
    std::size_t characters = CharactersBefore(at) - CharactersBefore(start);
    // The parser skips a byte order mark: it is no character of the first line.
    if (start == 0 && at >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) --characters;
    column = static_cast<int>(characters) + 1;
}

int TextPositions::Line(std::ptrdiff_t offset) const {
    int line = 0, column = 0;
    Place(offset, line, column);
    return line;
}

}  // namespace tonwerk::tool::check
