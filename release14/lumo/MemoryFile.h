// lumo::MemoryFile: a small reading front over a shared stream, for front-to-back parsing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "release14/lumo/StreamImpl.h"

namespace lumo {

class MemoryFile {
public:
    explicit MemoryFile(std::shared_ptr<Stream> stream) : stream(std::move(stream)) {}

    // n bytes as text, up to the first zero byte among them. Bytes that lie beyond the end of
    // the content are not read: the text is then empty and the position stays.
    std::string ReadString(std::uint32_t n);
    // 4 bytes, little-endian; 0 when they lie beyond the end (the position then stays).
    std::uint32_t ReadU32();

    Stream& Content() { return *stream; }
    const std::shared_ptr<Stream>& Handle() const { return stream; }

private:
    std::shared_ptr<Stream> stream;
};

}  // namespace lumo
