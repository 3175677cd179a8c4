/*
 * Computes the MD5 of a buffer held in memory, in one call. Md5Hex passes the whole 64-byte blocks
 * of the input straight to Block, then builds the padded end in a local buffer and passes that on
 * too. The four state words carry the result from block to block and are printed through
 * HexDigits. The state is local to the call, so calls share nothing but constant tables.
 */
#include "tests/support/md5.h"

#include <array>
#include <cmath>
#include <cstring>

namespace tonwerk::testing {

namespace {

// Valid for 1 to 31 only, since a shift by 32 is undefined; the table below uses 4 to 23.
std::uint32_t Rotate(std::uint32_t x, int by) { return (x << by) | (x >> (32 - by)); }

// One 64-byte block into the state, written from RFC 1321 section 3.4.
void Block(std::uint32_t state[4], const std::uint8_t* block) {
    static const int shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                   5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                   4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                   6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    // Built once, on the first call, from the sines of 1 to 64 radians scaled by 2^32; i = 0 gives
    // 0xd76aa478.
    static const std::array<std::uint32_t, 64> sines = [] {
        std::array<std::uint32_t, 64> t{};
        for (int i = 0; i < 64; ++i)
            t[i] = static_cast<std::uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
        return t;
    }();
    // Words are read low byte first whatever the host's byte order: 01 02 03 04 becomes
    // 0x04030201.
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = std::uint32_t(block[4 * i]) | std::uint32_t(block[4 * i + 1]) << 8 |
               std::uint32_t(block[4 * i + 2]) << 16 | std::uint32_t(block[4 * i + 3]) << 24;
    std::array<std::uint32_t, 4> v = {state[0], state[1], state[2], state[3]};
    // Four rounds of 16 steps, each with its own mixing function f and its own order g of the
    // message words. Step 16 takes word 81 % 16 = 1, step 17 word 86 % 16 = 6.
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t a = v[0], b = v[1], c = v[2], d = v[3];
        std::uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        v = {d, b + Rotate(a + f + sines[i] + m[g], shifts[i]), b, c};
    }
    // The block's result is added to the old state, not put in its place, so each block depends on
    // those before it.
    for (int i = 0; i < 4; ++i) state[i] += v[i];
}

}  // namespace

std::string HexDigits(const std::uint8_t* bytes, std::size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

std::string Md5Hex(const void* data, std::size_t size) {
    std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // For 150 bytes, whole is 128 and rest is 22.
    std::size_t whole = size - size % 64;
    for (std::size_t at = 0; at < whole; at += 64) Block(state, bytes + at);
    // The rest, the 0x80 mark, zeros and the length in bits: one block or two.
    std::uint8_t tail[128] = {};
    const std::size_t rest = size - whole;
    // An empty input may come with a null pointer, which memcpy must not get even for zero bytes.
    if (rest) std::memcpy(tail, bytes + whole, rest);
    tail[rest] = 0x80;
    // The mark and the 8 length bytes need 9 bytes: a rest of 55 still fits one block, 56 takes
    // two.
    const std::size_t tailSize = rest < 56 ? 64 : 128;
    const std::uint64_t bits = static_cast<std::uint64_t>(size) * 8;
    for (int i = 0; i < 8; ++i) tail[tailSize - 8 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    for (std::size_t at = 0; at < tailSize; at += 64) Block(state, tail + at);
    std::uint8_t digest[16];
    for (int i = 0; i < 16; ++i) digest[i] = static_cast<std::uint8_t>(state[i / 4] >> (8 * (i % 4)));
    return HexDigits(digest, sizeof digest);
}

// The lengths matter: 62 characters need a tail of two blocks, and 80 give one whole block and a
// rest of 16.
const Md5Vector kRfc1321Suite[7] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

}  // namespace tonwerk::testing
