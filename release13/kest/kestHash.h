// MD5 (RFC 1321) and kestHashedName, a digest paired with the text it names. The platform
// layer's output checksum carries an MD5 of its own, as the platform links nothing of a release.
#pragma once

#include <array>
#include <cstdint>
#include <string>

using kestDigest = std::array<std::uint8_t, 16>;

struct kestMD5Context {
    std::uint32_t count[2];  // bytes fed so far, low word first
    std::uint32_t state[4];  // A, B, C, D
    std::uint8_t buffer[64];
};

void kestMD5Init(kestMD5Context* context);
void kestMD5Update(kestMD5Context* context, const void* bytes, std::size_t length);
void kestMD5Final(kestMD5Context* context, std::uint8_t* digest);  // nothing when either is null

kestDigest kestMD5(const void* bytes, std::size_t length);
kestDigest kestMD5(const std::string& text);
kestDigest kestMD5(const std::u16string& text);  // code units above 255 become '?'

class kestHashedName {
public:
    kestHashedName() = default;
    explicit kestHashedName(const std::string& text);
    explicit kestHashedName(const char* text);
    explicit kestHashedName(const std::u16string& text);

    // Only the digests are compared.
    bool operator==(const kestHashedName& other) const { return digest == other.digest; }
    bool operator!=(const kestHashedName& other) const { return digest != other.digest; }

    kestDigest digest{};
    std::string text;
};
