// Narrow texts read as the runtime's multibyte conversion reads them, and wide texts to UTF-8.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tonwerk::platform;

// One text in all its forms. The strings are std::string and its kin, not pointers, so that a row
// can carry a zero byte inside its text. UTF-16 and wide stand apart because wchar_t has 16 bits
// on Windows and 32 on Linux.
struct ConversionCase {
    const char* name;
    std::string narrow;
    std::u16string utf16;
    std::wstring wide;
    // Equals narrow only where narrow was valid UTF-8: the lone byte E4 comes back as C3 A4.
    std::string utf8;  // what the wide text gives back
};

// A pair is worked out from the code point less 0x10000: U+1F3B5 leaves F3B5, whose upper bits 3C
// give D83C and whose lower ten bits 3B5 give DFB5.
const ConversionCase kConversionCases[] = {
    {"Empty", "", u"", L"", ""},
    {"Ascii", "Files\\horn.wav", u"Files\\horn.wav", L"Files\\horn.wav", "Files\\horn.wav"},
    {"TwoByteUtf8", "B\xC3\xA4r", u"B\u00E4r", L"B\u00E4r", "B\xC3\xA4r"},
    {"EuroSign", "\xE2\x82\xAC", u"\u20AC", L"\u20AC", "\xE2\x82\xAC"},
    {"AboveBmpIsSurrogatePair", "\xF0\x9F\x8E\xB5", u"\xD83C\xDFB5", L"\U0001F3B5", "\xF0\x9F\x8E\xB5"},
    {"HighestCodePoint", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF", L"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    // Not UTF-8: every byte is the Latin-1 character of its value.
    {"LoneLatin1Byte", "B\xE4r", u"B\u00E4r", L"B\u00E4r", "B\xC3\xA4r"},
    {"TruncatedSequence", "a\xC3", u"a\u00C3", L"a\u00C3", "a\xC3\x83"},
    {"OverlongSlash", "\xC0\xAF", u"\u00C0\u00AF", L"\u00C0\u00AF", "\xC3\x80\xC2\xAF"},
    {"OverlongThreeBytes", "\xE0\x80\xAF", u"\u00E0\u0080\u00AF", L"\u00E0\u0080\u00AF", "\xC3\xA0\xC2\x80\xC2\xAF"},
    {"EncodedSurrogate", "\xED\xA0\x80", u"\u00ED\u00A0\u0080", L"\u00ED\u00A0\u0080", "\xC3\xAD\xC2\xA0\xC2\x80"},
    {"AboveUnicode", "\xF4\x90\x80\x80", u"\u00F4\u0090\u0080\u0080", L"\u00F4\u0090\u0080\u0080",
     "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
    {"StrayContinuation", "\x80", u"\u0080", L"\u0080", "\xC2\x80"},
    // One bad byte makes the whole text Latin-1, valid sequences included.
    {"MixedIsWholeTextLatin1", "\xC3\xA4\xE4", u"\u00C3\u00A4\u00E4", L"\u00C3\u00A4\u00E4",
     "\xC3\x83\xC2\xA4\xC3\xA4"},
    {"EmbeddedZeroKept", std::string("a\0b", 3), std::u16string(u"a\0b", 3), std::wstring(L"a\0b", 3),
     std::string("a\0b", 3)},
};

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, NarrowToWideAndBack) {
    const auto& c = GetParam();
    EXPECT_EQ(MultiByteToUtf16(c.narrow), c.utf16);
    EXPECT_EQ(MultiByteToWide(c.narrow), c.wide);
    // The way back starts from the table's text, not from the result above, so a fault in one
    // direction does not hide or cause one in the other.
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
    EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, Conversion, ::testing::ValuesIn(kConversionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WideToUtf8, UnpairedSurrogatesBecomeReplacementCharacters) {
    const std::string replacement = "\xEF\xBF\xBD";
    EXPECT_EQ(Utf16ToUtf8(u"\xD800"), replacement);
    // The literal is split because b is a hex digit and would otherwise join the escape.
    EXPECT_EQ(Utf16ToUtf8(u"a\xDC00"
                          u"b"),
              "a" + replacement + "b");
    // Only the unpaired high half is replaced; the unit after it is kept.
    EXPECT_EQ(Utf16ToUtf8(u"\xD83C"
                          u"x"),
              replacement + "x");
    EXPECT_EQ(Utf16ToUtf8(u"\xDFB5\xD83C"), replacement + replacement) << "low before high is no pair";
    EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), replacement);
    EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), replacement);
}

}  // namespace
