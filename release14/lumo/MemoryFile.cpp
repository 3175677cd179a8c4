/*
 * Reads length-given texts and little-endian numbers from a shared stream, whose position moves on
 * with each successful read.
 */
#include "release14/lumo/MemoryFile.h"

#include <cstdint>

#include "release14/lumo/Array.h"

namespace lumo {

std::string MemoryFile::ReadString(std::uint32_t n) {
    // The length usually comes from the data: nothing is allocated for bytes the stream lacks.
    const std::int64_t at = stream->Tell();
    // The test compares n with the bytes left, so no sum can overflow. UINT32_MAX is refused
    // because n + 1 would wrap to 0.
    const std::uint64_t size = stream->Size();
    if (at < 0 || static_cast<std::uint64_t>(at) > size || n > size - static_cast<std::uint64_t>(at) || n == UINT32_MAX)
        return std::string();
    Array<char> text(n + 1, Array<char>::Uninitialised{});
    text.Data()[n] = '\0';
    if (!stream->Read(text.Data(), n)) return std::string();
    // Stops at the first zero byte, though the position has passed all n.
    return std::string(text.Data());
}

std::uint32_t MemoryFile::ReadU32() {
    unsigned char bytes[4] = {0, 0, 0, 0};
    if (!stream->Read(bytes, 4)) return 0;
    // Bytes 34 12 00 00 give 0x1234.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace lumo
