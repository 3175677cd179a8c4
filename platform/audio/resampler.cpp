#include "platform/audio/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <numeric>
#include <utility>

#include "platform/audio/simd.h"

namespace tonwerk::audio::detail {

namespace {

constexpr int kBaseTaps = 64;  // taps at a rate that is not lowered; more when it is
constexpr int kMostTaps = 1024;
constexpr double kBandwidth = 0.92;  // of the lower rate's half: the passband ends near 20 kHz at 44.1 kHz
constexpr double kKaiserBeta = 9.5;  // stopband near -95 dB
constexpr std::uint64_t kMostExactCoefficients = 65536;  // of a table; past it, phases are interpolated
constexpr std::uint64_t kInterpolatedPhases = 512;
constexpr std::size_t kInputBlock = 1024;  // frames taken in one go beyond the filter's length
constexpr double kPi = 3.14159265358979323846;

using Vector8 = float __attribute__((vector_size(32)));

// Always inlined, so no eight-wide value ever crosses a call: the compilers' ABI note does not apply.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
[[gnu::always_inline]] inline Vector8 Load8(const float* p) {
    Vector8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Four lanes of the sum of h[i] * x[i] over taps (a multiple of 16) of one channel. Eight-wide
// sums in two, so that the adds do not wait for one another; a machine with four-wide vectors
// makes each of them two.
[[gnu::always_inline]] inline Vector4 DotMono(const float* h, const float* x, std::size_t taps) {
    Vector8 s0{}, s1{};
    for (std::size_t i = 0; i < taps; i += 16) {
        s0 += Load8(h + i) * Load8(x + i);
        s1 += Load8(h + i + 8) * Load8(x + i + 8);
    }
    const Vector8 s = s0 + s1;
    return __builtin_shufflevector(s, s, 0, 1, 2, 3) + __builtin_shufflevector(s, s, 4, 5, 6, 7);
}

// The same over interleaved stereo: lanes 0 and 2 sum the left side, 1 and 3 the right. Each
// coefficient is doubled in a register rather than in the table, which then stays half as
// large and in the nearest cache.
[[gnu::always_inline]] inline Vector4 DotStereo(const float* h, const float* x, std::size_t taps) {
    Vector8 s0{}, s1{};
    for (std::size_t i = 0; i < taps; i += 8) {
        const Vector4 a = Load4(h + i), b = Load4(h + i + 4);
        s0 += __builtin_shufflevector(a, a, 0, 0, 1, 1, 2, 2, 3, 3) * Load8(x + i * 2);
        s1 += __builtin_shufflevector(b, b, 0, 0, 1, 1, 2, 2, 3, 3) * Load8(x + i * 2 + 8);
    }
    const Vector8 s = s0 + s1;
    return __builtin_shufflevector(s, s, 0, 1, 2, 3) + __builtin_shufflevector(s, s, 4, 5, 6, 7);
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The modified Bessel function I0 (x >= 0), to 2e-7 of its value (Abramowitz and Stegun 9.8.1
// and 9.8.2): far finer than a window needs, and cheap enough that a table of thousands of
// coefficients is made in a fraction of a millisecond.
double BesselI0(double x) {
    if (x < 3.75) {
        const double t = (x / 3.75) * (x / 3.75);
        return 1 +
               t * (3.5156229 + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813)))));
    }
    const double u = 3.75 / x;
    return std::exp(x) / std::sqrt(x) *
           (0.39894228 +
            u * (0.01328592 +
                 u * (0.00225319 +
                      u * (-0.00157565 +
                           u * (0.00916281 +
                                u * (-0.02057706 + u * (0.02635537 + u * (-0.01647633 + u * 0.00392377))))))));
}

}  // namespace

struct ResamplerFilter {
    int taps = kBaseTaps;
    std::uint64_t up = 1, down = 1;               // output frames per `down` input frames, in lowest terms
    std::uint64_t stepFrames = 0, stepPhase = 0;  // down / up and its remainder: one output's step
    bool exact = true;                            // a row per phase; else kInterpolatedPhases + 1 rows
    std::vector<float> table;                     // rows of taps

    const float* Row(std::uint64_t row) const { return table.data() + row * static_cast<std::uint64_t>(taps); }
};

namespace {

std::shared_ptr<const ResamplerFilter> BuildFilter(std::uint32_t inRate, std::uint32_t outRate) {
    auto filter = std::make_shared<ResamplerFilter>();
    const std::uint64_t common = std::gcd(inRate, outRate);
    filter->up = outRate / common;
    filter->down = inRate / common;
    filter->stepFrames = filter->down / filter->up;
    filter->stepPhase = filter->down % filter->up;
    // Lowering the rate: the cutoff falls with it, and the filter grows to keep its steepness.
    const double ratio = std::min(1.0, static_cast<double>(outRate) / inRate);
    const int taps = static_cast<int>(std::min<double>(kMostTaps, std::ceil(kBaseTaps / ratio / 16) * 16));
    filter->taps = taps;
    filter->exact = filter->up * static_cast<std::uint64_t>(taps) <= kMostExactCoefficients;
    const std::uint64_t rows = filter->exact ? filter->up : kInterpolatedPhases + 1;
    const std::uint64_t phases = filter->exact ? filter->up : kInterpolatedPhases;
    const double cutoff = kBandwidth * ratio, half = taps / 2.0, window = BesselI0(kKaiserBeta);
    filter->table.resize(rows * static_cast<std::uint64_t>(taps));
    std::vector<double> row(static_cast<std::size_t>(taps));
    for (std::uint64_t r = 0; r < rows; ++r) {
        const double fraction = static_cast<double>(r) / static_cast<double>(phases);
        double sum = 0;
        for (int k = 0; k < taps; ++k) {
            // Distance from the output frame to tap k's input frame.
            const double t = half - 1 - k + fraction, x = t / half;
            const double arg = kPi * cutoff * t;
            const double sinc = std::fabs(arg) < 1e-12 ? 1.0 : std::sin(arg) / arg;
            const double kaiser = std::fabs(x) >= 1 ? 0.0 : BesselI0(kKaiserBeta * std::sqrt(1 - x * x)) / window;
            row[static_cast<std::size_t>(k)] = cutoff * sinc * kaiser;
            sum += row[static_cast<std::size_t>(k)];
        }
        // Every phase passes a constant unchanged: no gain that wobbles with the phase.
        float* into = filter->table.data() + r * static_cast<std::uint64_t>(taps);
        for (int k = 0; k < taps; ++k) into[k] = static_cast<float>(row[static_cast<std::size_t>(k)] / sum);
    }
    return filter;
}

// One table per rate pair, for as long as a resampler uses it; the last few pairs used stay
// made, so that the next request at the same rates does not build its table again.
std::shared_ptr<const ResamplerFilter> FilterFor(std::uint32_t inRate, std::uint32_t outRate) {
    constexpr std::size_t kKept = 8;
    static auto* mutex = new std::mutex();
    static auto* filters =
        new std::map<std::pair<std::uint32_t, std::uint32_t>, std::weak_ptr<const ResamplerFilter>>();
    static auto* recent = new std::vector<std::shared_ptr<const ResamplerFilter>>();  // newest last
    const auto key = std::make_pair(inRate, outRate);
    std::lock_guard lock(*mutex);
    std::shared_ptr<const ResamplerFilter> filter;
    if (auto found = filters->find(key); found != filters->end()) filter = found->second.lock();
    if (!filter) {
        for (auto entry = filters->begin(); entry != filters->end();)
            entry = entry->second.expired() ? filters->erase(entry) : std::next(entry);
        filter = BuildFilter(inRate, outRate);
        (*filters)[key] = filter;
    }
    recent->erase(std::remove(recent->begin(), recent->end(), filter), recent->end());
    recent->push_back(filter);
    if (recent->size() > kKept) recent->erase(recent->begin());
    return filter;
}

}  // namespace

Resampler::Resampler(int channels, std::uint32_t inRate, std::uint32_t outRate)
    : channels(channels == 1 ? 1 : 2), filter(FilterFor(std::max(1u, inRate), std::max(1u, outRate))) {
    const std::size_t taps = static_cast<std::size_t>(filter->taps);
    history.assign((taps + kInputBlock) * static_cast<std::size_t>(this->channels), 0.0f);
    // Silence before the first frame, so that the first output frame sits on it.
    have = taps / 2 - 1;
    base = -static_cast<std::int64_t>(have);
}

Resampler::~Resampler() = default;

// Where the loader can pick among builds of a function, the machine's fused multiply-add is used.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__)
#define TONWERK_FAST_DOT __attribute__((target_clones("avx2,fma", "default")))
#else
#define TONWERK_FAST_DOT
#endif

TONWERK_FAST_DOT void Resampler::Make(float* out) {
    const std::size_t taps = static_cast<std::size_t>(filter->taps);
    const float* input =
        history.data() + static_cast<std::size_t>(position - static_cast<std::int64_t>(taps / 2 - 1) - base) *
                             static_cast<std::size_t>(channels);
    auto dot = [&](std::uint64_t row) __attribute__((always_inline)) {
        return channels == 1 ? DotMono(filter->Row(row), input, taps) : DotStereo(filter->Row(row), input, taps);
    };
    Vector4 sum;
    if (filter->exact) {
        sum = dot(phase);
    } else {
        const std::uint64_t scaled = phase * kInterpolatedPhases;
        const std::uint64_t row = scaled / filter->up;
        const float weight = static_cast<float>(scaled % filter->up) / static_cast<float>(filter->up);
        const Vector4 a = dot(row), b = dot(row + 1);
        sum = a + (b - a) * weight;
    }
    if (channels == 1) {
        out[0] = (sum[0] + sum[1]) + (sum[2] + sum[3]);
    } else {
        out[0] = sum[0] + sum[2];
        out[1] = sum[1] + sum[3];
    }
}

void Resampler::Process(const float* in, std::size_t* inFrames, float* out, std::size_t* outFrames) {
    const std::int64_t taps = filter->taps, lead = taps / 2 - 1;
    const std::size_t capacity = history.size() / static_cast<std::size_t>(channels);
    std::size_t used = 0, made = 0;
    for (;;) {
        while (made < *outFrames && position - lead + taps <= base + static_cast<std::int64_t>(have)) {
            Make(out + made * static_cast<std::size_t>(channels));
            // No division per frame: the step is split once, in the filter.
            position += static_cast<std::int64_t>(filter->stepFrames);
            phase += filter->stepPhase;
            if (phase >= filter->up) {
                phase -= filter->up;
                ++position;
            }
            ++made;
        }
        if (made == *outFrames || used == *inFrames) break;
        // Frames before the next output's window are done with.
        const std::int64_t first = position - lead;
        if (first >= base + static_cast<std::int64_t>(have)) {
            base += static_cast<std::int64_t>(have);
            have = 0;
            const std::size_t skip = static_cast<std::size_t>(
                std::min<std::int64_t>(first - base, static_cast<std::int64_t>(*inFrames - used)));
            used += skip;
            base += static_cast<std::int64_t>(skip);
            if (base < first) continue;
        } else if (first > base) {
            const std::size_t drop = static_cast<std::size_t>(first - base);
            std::memmove(history.data(), history.data() + drop * static_cast<std::size_t>(channels),
                         (have - drop) * static_cast<std::size_t>(channels) * sizeof(float));
            have -= drop;
            base = first;
        }
        const std::size_t take = std::min(*inFrames - used, capacity - have);
        if (take > 0)
            std::memcpy(history.data() + have * static_cast<std::size_t>(channels),
                        in + used * static_cast<std::size_t>(channels),
                        take * static_cast<std::size_t>(channels) * sizeof(float));
        have += take;
        used += take;
    }
    *inFrames = used;
    *outFrames = made;
}

}  // namespace tonwerk::audio::detail
