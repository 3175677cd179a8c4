// MD5 for the tests, computed here apart from the product's own: the digest in a trace's submit
// line is checked against it. Also the RFC 1321 test suite that both MD5s of the product are
// held to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tonwerk::testing {

// Bytes as lower-case hex digits, two a byte.
std::string HexDigits(const std::uint8_t* bytes, std::size_t count);

// The MD5 of the bytes as 32 lower-case hex digits.
std::string Md5Hex(const void* data, std::size_t size);
inline std::string Md5Hex(const std::vector<std::uint8_t>& bytes) { return Md5Hex(bytes.data(), bytes.size()); }

struct Md5Vector {
    std::string_view message;
    const char* digest;
};

// RFC 1321, appendix A.5; the empty message comes first.
extern const Md5Vector kRfc1321Suite[7];

}  // namespace tonwerk::testing
