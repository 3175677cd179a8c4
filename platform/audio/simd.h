// Four floats as one value, for the loops of the mix and the resampler that the compiler would
// otherwise leave scalar (an unknown count, or sums whose order it must keep). GCC and Clang
// turn it into SSE on x86 and NEON on ARM, and into plain code elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tonwerk::audio::detail {

using Vector4 = float __attribute__((vector_size(16)));
using Int4 = std::int32_t __attribute__((vector_size(16)));

inline Vector4 Load4(const float* p) {
    Vector4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store4(float* p, Vector4 v) { std::memcpy(p, &v, sizeof v); }

// to[i] += from[i] for count floats.
inline void AddFloats(float* to, const float* from, std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        Store4(to + i, Load4(to + i) + Load4(from + i));
        Store4(to + i + 4, Load4(to + i + 4) + Load4(from + i + 4));
    }
    for (; i < count; ++i) to[i] += from[i];
}

// Adds frames frames of from (1 or 2 interleaved channels) to to (interleaved stereo); mono is
// heard on both sides.
inline void AddToStereo(float* to, const float* from, int channels, std::size_t frames) {
    if (channels == 2) return AddFloats(to, from, frames * 2);
    for (std::size_t k = 0; k < frames; ++k) {
        to[k * 2] += from[k];
        to[k * 2 + 1] += from[k];
    }
}

}  // namespace tonwerk::audio::detail
