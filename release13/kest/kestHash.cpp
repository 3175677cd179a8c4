/*
 * Computes MD5 digests of raw bytes and of narrow or UTF-16 text, and pairs a digest with its
 * name. A context needs kestMD5Init first, then any number of kestMD5Update calls, then
 * kestMD5Final. Update counts the bytes and holds back an incomplete 64-byte block, Transform
 * folds each full block into the state, and Final pads by calling Update again. The kestMD5
 * functions run this sequence on a local context, after narrowing UTF-16 text to one byte per code
 * unit.
 */
#include "release13/kest/kestHash.h"

#include <cstring>

namespace {

constexpr std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); }
constexpr std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & z) | (y & ~z); }
constexpr std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
constexpr std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

// n must stay between 1 and 31, as a shift by 32 is undefined; kShift uses 4 to 23.
constexpr std::uint32_t RotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Sine-derived constants T[i] = floor(2^32 * |sin(i + 1)|).
constexpr std::uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

void Transform(std::uint32_t state[4], const std::uint8_t block[64]) {
    std::uint32_t x[16];
    // Words are put together from bytes, low byte first, so the digest does not depend on the
    // host's byte order or on the block's alignment. Widening before the shift keeps a high byte
    // out of the sign bit of int.
    for (int i = 0; i < 16; ++i)
        x[i] = std::uint32_t(block[4 * i]) | std::uint32_t(block[4 * i + 1]) << 8 |
               std::uint32_t(block[4 * i + 2]) << 16 | std::uint32_t(block[4 * i + 3]) << 24;

    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        std::uint32_t f;
        int k;
        switch (round) {
        case 0:
            f = F(b, c, d);
            k = i;
            break;
        case 1:
            f = G(b, c, d);
            // i keeps counting across rounds; the modulus removes the offset. Steps 16, 17 and 18
            // read words 1, 6 and 11.
            k = (1 + 5 * i) % 16;
            break;
        case 2:
            f = H(b, c, d);
            k = (5 + 3 * i) % 16;
            break;
        default:
            f = I(b, c, d);
            k = (7 * i) % 16;
            break;
        }
        // Computed before the registers move, because it needs the old values of all four.
        const std::uint32_t rotated = b + RotateLeft(a + f + x[k] + kT[i], kShift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = rotated;
    }
    // The block's result is added to the state instead of replacing it, which chains each block to
    // those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void Encode(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

template <typename Keep>
std::string NarrowEachUnit(const std::u16string& text, Keep keep) {
    // Every unit starts as '?' and is overwritten only if keep accepts it, so a surrogate pair
    // becomes two question marks.
    std::string narrow(text.size(), '?');
    for (std::size_t i = 0; i < text.size(); ++i)
        if (keep(text[i])) narrow[i] = static_cast<char>(static_cast<unsigned char>(text[i]));
    return narrow;
}

}  // namespace

void kestMD5Init(kestMD5Context* context) {
    if (context == nullptr) return;
    context->count[0] = context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xEFCDAB89;
    context->state[2] = 0x98BADCFE;
    context->state[3] = 0x10325476;
    std::memset(context->buffer, 0, sizeof context->buffer);
}

void kestMD5Update(kestMD5Context* context, const void* bytes, std::size_t length) {
    if (context == nullptr || bytes == nullptr || length == 0) return;
    const auto* input = static_cast<const std::uint8_t*>(bytes);

    // The number of bytes waiting in the buffer, which has to be taken before the count moves on.
    std::size_t index = context->count[0] % 64;
    const std::uint64_t total = (std::uint64_t(context->count[1]) << 32 | context->count[0]) + std::uint64_t(length);
    context->count[0] = static_cast<std::uint32_t>(total);
    context->count[1] = static_cast<std::uint32_t>(total >> 32);

    std::size_t done = 0;
    // With 60 bytes waiting and 10 arriving, 4 complete the block, it is transformed, and the
    // other 6 go to the start of the buffer.
    if (index != 0 && length >= 64 - index) {
        done = 64 - index;
        std::memcpy(context->buffer + index, input, done);
        Transform(context->state, context->buffer);
        index = 0;
    }
    // A nonzero index here means that the input did not fill the waiting block, so all of it is
    // just appended below.
    if (index == 0)
        for (; done + 64 <= length; done += 64) Transform(context->state, input + done);
    std::memcpy(context->buffer + index, input + done, length - done);
}

void kestMD5Final(kestMD5Context* context, std::uint8_t* digest) {
    if (context == nullptr || digest == nullptr) return;
    std::uint8_t bits[8];
    // Taken before the padding, since the Update calls below raise the count. MD5 stores the
    // length in bits, while the context counts bytes.
    const std::uint64_t bitCount = (std::uint64_t(context->count[1]) << 32 | context->count[0]) * 8;
    Encode(bits, static_cast<std::uint32_t>(bitCount));
    Encode(bits + 4, static_cast<std::uint32_t>(bitCount >> 32));

    static const std::uint8_t padding[64] = {0x80};
    const std::size_t index = context->count[0] % 64;
    // Padding ends at 56 modulo 64, leaving room for the 8 length bytes: 55 waiting bytes get 1
    // byte, 56 get 64 and 60 get 60. At least the 0x80 byte is always added.
    kestMD5Update(context, padding, index < 56 ? 56 - index : 120 - index);
    kestMD5Update(context, bits, 8);

    for (int i = 0; i < 4; ++i) Encode(digest + 4 * i, context->state[i]);
}

kestDigest kestMD5(const void* bytes, std::size_t length) {
    kestMD5Context context;
    kestMD5Init(&context);
    kestMD5Update(&context, bytes, length);
    kestDigest digest{};
    kestMD5Final(&context, digest.data());
    return digest;
}

kestDigest kestMD5(const std::string& text) { return kestMD5(text.data(), text.size()); }

kestDigest kestMD5(const std::u16string& text) {
    return kestMD5(NarrowEachUnit(text, [](char16_t c) { return c <= 255; }));
}

kestHashedName::kestHashedName(const std::string& text) : digest(kestMD5(text)), text(text) {}

// A null pointer is treated as an empty name, because building a std::string from null is
// undefined.
kestHashedName::kestHashedName(const char* text) : kestHashedName(std::string(text == nullptr ? "" : text)) {}

// The text keeps only code units up to 128 while the digest keeps up to 255; both bounds
// are as the names were always computed, so digests stay comparable.
kestHashedName::kestHashedName(const std::u16string& text)
    : digest(kestMD5(text)), text(NarrowEachUnit(text, [](char16_t c) { return c <= 128; })) {}
