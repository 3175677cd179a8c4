// The trace's MD5, from nettle.
#include "platform/audio/md5.h"

#include <nettle/md5.h>

namespace tonwerk::audio::detail {

std::string Md5Hex(const std::uint8_t* data, std::size_t size) {
    md5_ctx context;
    md5_init(&context);
    // nettle takes the size before the data.
    md5_update(&context, size, data);
    std::uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&context, sizeof digest, digest);
    static const char kHex[] = "0123456789abcdef";
    std::string text(2 * MD5_DIGEST_SIZE, '0');
    for (std::size_t i = 0; i < MD5_DIGEST_SIZE; ++i) {
        // High half first, so that the text reads as the byte is written: 0x3f gives '3' from the
        // shift, then 'f' from the mask.
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 15];
    }
    return text;
}

}  // namespace tonwerk::audio::detail
