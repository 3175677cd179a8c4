// Places in a configuration as its author's editor shows them: line and column of what the
// XML parser reports, for every encoding the parser reads.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <string>
#include <vector>

#include "tools/tonwerk/text_positions.h"

namespace tonwerk::testing {
namespace {

using tool::check::AsParsed;
using tool::check::TextPositions;

std::string Utf16(const std::string& ascii, bool bigEndian, bool bom) {
    std::string out = bom ? (bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE")) : "";
    for (const char c : ascii) {
        out += bigEndian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
    }
    return out;
}

struct EncodingCase {
    const char* name;
    std::string bytes;
    const char* encoding;
    int line = 4;  // of the typo
    int column = 8;
};

void PrintTo(const EncodingCase& c, std::ostream* out) { *out << c.name; }

// The typo sits on line 4, column 8 of every form; the parser's own offset must land there.
const std::string kText = "<Tonwerk>\n<Sounds>\n\n<Sound mian=\"a.wav\"/>\n</Sounds>\n</Tonwerk>\n";
const std::string kLatin1 =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Tonwerk>\n<Sounds>\n<Sound x=\"\xFC\xE4\" "
    "mian=\"a.wav\"/>\n</Sounds>\n</Tonwerk>\n";

class Encodings : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(Encodings, TheParsersOffsetsLandWhereTheEditorShowsThem) {
    const EncodingCase& c = GetParam();
    const tool::check::ParsedText parsed = AsParsed(c.bytes);
    EXPECT_EQ(parsed.encoding, c.encoding);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_buffer(c.bytes.data(), c.bytes.size()));
    const pugi::xml_node sound = document.child("Tonwerk").child("Sounds").child("Sound");
    ASSERT_TRUE(sound);
    const TextPositions positions(parsed.utf8);
    // The element's name in the text as parsed, where the parser says it is.
    ASSERT_EQ(positions.Text().compare(static_cast<std::size_t>(sound.offset_debug()), 5, "Sound"), 0);
    int line = 0, column = 0;
    const std::size_t typo = positions.Text().find("mian");
    ASSERT_NE(typo, std::string::npos);
    positions.Place(static_cast<std::ptrdiff_t>(typo), line, column);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(column, c.column);
}

INSTANTIATE_TEST_SUITE_P(Cases, Encodings,
                         ::testing::Values(EncodingCase{"Utf8", kText, "UTF-8"},
                                           EncodingCase{"Utf8WithBom", "\xEF\xBB\xBF" + kText, "UTF-8"},
                                           EncodingCase{"Utf16LeWithBom", Utf16(kText, false, true), "UTF-16LE"},
                                           EncodingCase{"Utf16LeWithoutBom", Utf16(kText, false, false), "UTF-16LE"},
                                           EncodingCase{"Utf16BeWithBom", Utf16(kText, true, true), "UTF-16BE"},
                                           EncodingCase{"Utf16BeWithoutBom", Utf16(kText, true, false), "UTF-16BE"},
                                           EncodingCase{"Latin1Declared", kLatin1, "Latin-1", 4, 15}),
                         [](const ::testing::TestParamInfo<EncodingCase>& info) { return info.param.name; });

// Line and column by a scan from the start, the way the places were found before.
void Scan(const std::string& text, std::size_t offset, int& line, int& column, bool bytes) {
    line = column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if (bytes || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
}

TEST(TextPositions, EveryOffsetAgreesWithAScanFromTheStart) {
    // Long lines across the checkpoints, multi-byte letters, empty lines, CR LF line ends.
    std::string utf8;
    for (int i = 0; i < 300; ++i) utf8 += i % 7 == 0 ? "\n" : i % 5 == 0 ? "\r\n" : "ä\xE2\x82\xAC x ";
    std::string latin1;  // not UTF-8: each byte is a letter
    for (int i = 0; i < 300; ++i) latin1 += i % 9 == 0 ? "\n" : "\xE4\xB0 y";
    for (const auto& [text, bytes] : {std::pair{utf8, false}, std::pair{latin1, true}}) {
        const TextPositions positions(text);
        for (std::size_t offset = 0; offset <= text.size() + 2; ++offset) {
            int line = 0, column = 0, scannedLine = 0, scannedColumn = 0;
            positions.Place(static_cast<std::ptrdiff_t>(offset), line, column);
            Scan(text, offset, scannedLine, scannedColumn, bytes);
            ASSERT_EQ(line, scannedLine) << offset;
            ASSERT_EQ(column, scannedColumn) << offset;
        }
    }
}

TEST(TextPositions, InvalidUtf8IsFoundAtItsFirstByte) {
    const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases = {
        {"plain", std::nullopt},
        {"gr\xC3\xBCn \xE2\x82\xAC \xF0\x9F\x8E\xBA", std::nullopt},
        {"gr\xFCn", 2},            // Latin-1
        {"ab\xC3", 2},             // cut short
        {"a\xC0\xAF", 1},          // overlong
        {"a\xED\xA0\x80", 1},      // a surrogate
        {"a\xF4\x90\x80\x80", 1},  // beyond U+10FFFF
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(tool::check::FirstInvalidUtf8(text), expected) << text;
}

}  // namespace
}  // namespace tonwerk::testing
