// a * b / c without overflow for the clock's conversions, where b and c fit in 32 bits: exact,
// and without a 128-bit type (the 32-bit Windows build has none).
#pragma once

#include <cstdint>

namespace tonwerk::audio::detail {

// floor(a * b / c); c > 0, b and c below 2^32, and the result within 64 bits.
constexpr std::uint64_t MulDiv(std::uint64_t a, std::uint64_t b, std::uint64_t c) { return a / c * b + a % c * b / c; }

// ceil(a * b / c), under the same conditions.
constexpr std::uint64_t MulDivUp(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    return a / c * b + (a % c * b + c - 1) / c;
}

static_assert(MulDiv(std::uint64_t{1} << 40, 48000, 1000000000) == 52776558);
static_assert(MulDivUp(1, 1000000000, 48000) == 20834);
static_assert(MulDivUp(48000, 1000000000, 48000) == 1000000000);

}  // namespace tonwerk::audio::detail
