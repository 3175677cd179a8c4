// MD5 of a block of bytes, for the trace's "submit" lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tonwerk::audio::detail {

// 32 lower-case hex digits.
std::string Md5Hex(const std::uint8_t* data, std::size_t size);

}  // namespace tonwerk::audio::detail
