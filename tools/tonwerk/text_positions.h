// Where a place in a configuration lies for its author: line and column of an offset into the
// text that the XML parser read. The parser converts UTF-16, UTF-32 and Latin-1 files to UTF-8
// first and counts its offsets in that text, so places are found there, not in the raw bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonwerk::tool::check {

// The encoding the parser takes a file to be in, as it decides (byte order mark, the first
// characters, then the declaration), and the text it parses: the file's bytes in UTF-8.
struct ParsedText {
    std::string encoding;  // "UTF-8", "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE", "Latin-1"
    bool byteOrderMark = false;
    std::string utf8;
};
ParsedText AsParsed(const std::string& bytes);

// The offset of the first byte of text that is not part of valid UTF-8; nothing when all is.
std::optional<std::size_t> FirstInvalidUtf8(std::string_view text);

// Line starts, found once, so that each place costs a binary search and a count within a
// short stretch of its line.
class TextPositions {
public:
    // A text that is not valid UTF-8 (a Latin-1 file read as UTF-8) counts each byte as a
    // character, as the editor that saved it does.
    explicit TextPositions(std::string text);

    const std::string& Text() const { return text; }
    // Line from 1 and column from 1, in characters (UTF-8 continuation bytes take no column,
    // nor does a byte order mark). An offset past the end is taken as the end.
    void Place(std::ptrdiff_t offset, int& line, int& column) const;
    int Line(std::ptrdiff_t offset) const;

private:
    // Characters before offset, counted from the checkpoint below it.
    std::size_t CharactersBefore(std::size_t offset) const;

    std::string text;
    bool bytesAreCharacters = false;
    std::vector<std::size_t> lineStarts;
    std::vector<std::size_t> checkpoints;  // characters before each multiple of kStride
    static constexpr std::size_t kStride = 256;
};

}  // namespace tonwerk::tool::check
