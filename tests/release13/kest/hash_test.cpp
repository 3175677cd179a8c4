/*
 * Tests MD5 digests and the names that carry them, by comparing each way of feeding in the bytes
 * with a known digest or with the result of one call. The one-shot calls are first held against
 * the RFC 1321 vectors and then serve as the reference for piecewise contexts, 16-bit text and
 * hashed names. A context goes through Init, then Updates, then Final. A hashed name keeps
 * readable text beside its digest, and the two may disagree.
 */
#include "release13/kest/kestHash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/md5.h"

namespace {

std::string Hex(const kestDigest& digest) { return tonwerk::testing::HexDigits(digest.data(), digest.size()); }

TEST(KestMD5, MatchesTheRfcTestSuite) {
    for (const tonwerk::testing::Md5Vector& v : tonwerk::testing::kRfc1321Suite) {
        const std::string message(v.message);
        SCOPED_TRACE(message);
        EXPECT_EQ(Hex(kestMD5(message)), v.digest);
        EXPECT_EQ(Hex(kestMD5(message.data(), message.size())), v.digest);
        EXPECT_EQ(Hex(kestHashedName(message).digest), v.digest);
        EXPECT_EQ(Hex(kestHashedName(message.c_str()).digest), v.digest);
    }
}

std::string Bytes(std::size_t length) {
    std::string bytes(length, '\0');
    // Since 131 is odd, the pattern repeats only after 256 bytes (7, 138, 13 and so on), so
    // neighbouring 64-byte blocks differ and a block that is skipped or swapped shows in the
    // digest.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    return bytes;
}

TEST(KestMD5, PiecewiseUpdatesGiveTheDigestOfOneCall) {
    // Lengths around the 56-byte padding limit and the 64-byte block; pieces that straddle
    // block boundaries from every offset in the buffer.
    for (const std::size_t length : {0, 1, 55, 56, 57, 63, 64, 65, 127, 128, 1000}) {
        const std::string bytes = Bytes(length);
        const kestDigest whole = kestMD5(bytes);
        for (const std::size_t piece : {1, 3, 7, 55, 63, 64, 65, 200}) {
            SCOPED_TRACE(::testing::Message() << "length " << length << ", pieces of " << piece);
            kestMD5Context context;
            kestMD5Init(&context);
            for (std::size_t done = 0; done < length; done += piece)
                kestMD5Update(&context, bytes.data() + done, std::min(piece, length - done));
            kestMD5Update(&context, bytes.data(), 0);
            // The count is kept in bytes, not bits: after 1000 bytes the low word is 1000, not
            // 8000.
            EXPECT_EQ(context.count[0], length);
            EXPECT_EQ(context.count[1], 0u);
            kestDigest digest{};
            kestMD5Final(&context, digest.data());
            EXPECT_EQ(digest, whole);
        }
    }
}

TEST(KestMD5, FinalWithoutContextOrOutputDoesNothing) {
    kestMD5Context context;
    kestMD5Init(&context);
    kestMD5Update(&context, "abc", 3);
    // Had this call padded the context, the final call below would hash the padding as message and
    // miss the digest of "abc".
    kestMD5Final(&context, nullptr);
    kestDigest untouched{};
    kestMD5Final(nullptr, untouched.data());
    EXPECT_EQ(untouched, kestDigest{});
    // The context was not padded by the ignored call.
    kestDigest digest{};
    kestMD5Final(&context, digest.data());
    EXPECT_EQ(Hex(digest), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(KestMD5, WideTextHashesItsCodeUnitsAsBytes) {
    std::string narrow;
    std::u16string wide;
    for (int c = 0; c < 256; ++c) {
        narrow.push_back(static_cast<char>(c));
        wide.push_back(static_cast<char16_t>(c));
    }
    EXPECT_EQ(kestMD5(wide), kestMD5(narrow));
    // Code units above 255 become '?' instead of being cut to their low bytes, which would give
    // 0x00 and 0xAC here. Units 0 to 255 pass as single bytes, as the loop above shows.
    EXPECT_EQ(kestMD5(std::u16string(u"a\u0100b\u20AC")), kestMD5(std::string("a?b?")));
    EXPECT_EQ(kestMD5(std::u16string()), kestMD5(std::string()));
}

struct WideNameCase {
    std::u16string wide;
    std::string text;      // the narrowed text
    std::string hashedAs;  // the bytes the digest was computed from
};

class KestHashedNameWide : public ::testing::TestWithParam<WideNameCase> {};

// Unit 200 is '?' in the text but byte 0xC8 in the digest, while 300 is '?' in both. Hashing the
// stored text again therefore need not reproduce the digest.
TEST_P(KestHashedNameWide, TextBoundIs128WhileDigestBoundIs255) {
    const kestHashedName name(GetParam().wide);
    EXPECT_EQ(name.text, GetParam().text);
    EXPECT_EQ(name.digest, kestMD5(GetParam().hashedAs));
}

INSTANTIATE_TEST_SUITE_P(Cases, KestHashedNameWide,
                         ::testing::Values(WideNameCase{u"a\u00C8b", "a?b",
                                                        "a\xC8"
                                                        "b"},                        // 200
                                           WideNameCase{u"a\u012Cb", "a?b", "a?b"},  // 300
                                           WideNameCase{u"\u0080", "\x80", "\x80"},  // 128 is kept
                                           WideNameCase{u"\u0081", "?", "\x81"},
                                           WideNameCase{u"\u00FF\u0100", "??", "\xFF?"},
                                           WideNameCase{u"c.wav", "c.wav", "c.wav"}, WideNameCase{u"", "", ""}));

TEST(KestHashedName, ComparesDigestsOnly) {
    const kestHashedName a("Main");
    kestHashedName copy = a;
    EXPECT_EQ(copy, a);
    copy.text = "something else";
    EXPECT_EQ(copy, a);
    // Case counts, because the bytes are hashed as they stand.
    EXPECT_NE(kestHashedName("main"), a);
    EXPECT_EQ(kestHashedName(std::u16string(u"Main")), a);

    const kestHashedName none;
    EXPECT_EQ(none.digest, kestDigest{});
    EXPECT_TRUE(none.text.empty());
    EXPECT_NE(none, kestHashedName(""));  // the empty text has a digest of its own
    // A null pointer is hashed as empty text, so it differs from a default-constructed name.
    EXPECT_EQ(kestHashedName(static_cast<const char*>(nullptr)), kestHashedName(""));
}

}  // namespace
