// The output's resampler on its own: quality at the rates sounds come in (a filter of exact
// phases, a lowered rate with its longer filter, and a ratio whose phases are interpolated),
// the timing of its first frame, and a stream fed in any pieces equal to one fed at once.
#include "platform/audio/resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using tonwerk::audio::detail::Resampler;

constexpr std::uint32_t kOut = 48000;
constexpr double kPi = 3.14159265358979323846;

// Everything resampled at once, with silence after the input to bring out the filter's tail.
std::vector<float> ResampleAll(int channels, std::uint32_t rate, std::vector<float> in, std::size_t outFrames) {
    in.resize(in.size() + 8192 * static_cast<std::size_t>(channels), 0.0f);
    Resampler resampler(channels, rate, kOut);
    std::vector<float> out(outFrames * static_cast<std::size_t>(channels));
    std::size_t inFrames = in.size() / static_cast<std::size_t>(channels), made = outFrames;
    resampler.Process(in.data(), &inFrames, out.data(), &made);
    EXPECT_EQ(made, outFrames);
    return out;
}

std::vector<float> Sine(std::uint32_t rate, std::size_t frames, int channels, double hz, double amplitude) {
    std::vector<float> samples;
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples.push_back(static_cast<float>(amplitude * std::sin(2 * kPi * hz * static_cast<double>(i) / rate)));
    return samples;
}

struct Fit {
    double level;     // the tone's amplitude
    double thdPlusN;  // what is not the tone, in dB below it
};

// Fits a sine of hz to count frames of one channel from first on.
Fit FitTone(const std::vector<float>& out, int channels, int channel, std::size_t first, std::size_t count, double hz) {
    double sine = 0, cosine = 0;
    auto at = [&](std::size_t i) { return static_cast<double>(out[(first + i) * channels + channel]); };
    for (std::size_t i = 0; i < count; ++i) {
        const double w = 2 * kPi * hz * static_cast<double>(i) / kOut;
        sine += at(i) * std::sin(w);
        cosine += at(i) * std::cos(w);
    }
    sine *= 2.0 / count;
    cosine *= 2.0 / count;
    double signal = 0, rest = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double w = 2 * kPi * hz * static_cast<double>(i) / kOut;
        const double fit = sine * std::sin(w) + cosine * std::cos(w);
        signal += fit * fit;
        rest += (at(i) - fit) * (at(i) - fit);
    }
    return {std::sqrt(2 * signal / count), 10 * std::log10(rest / signal)};
}

struct RateCase {
    std::uint32_t rate;
    double hz;
    const char* what;
};

TEST(Resampler, KeepsATonePureAtEveryKindOfRate) {
    const RateCase cases[] = {
        {44100, 1000, "44.1 kHz: 160 exact phases"},
        {44100, 10000, "44.1 kHz, a high tone"},
        {22050, 1000, "22.05 kHz"},
        {8000, 1000, "8 kHz: 6 phases"},
        {96000, 1000, "96 kHz: lowered, a longer filter"},
        {96000, 15000, "96 kHz, a high tone"},
        {192000, 5000, "192 kHz"},
        {44123, 1000, "44,123 Hz: interpolated phases"},
        {11111, 2000, "11,111 Hz: interpolated phases"},
    };
    for (const RateCase& c : cases) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(std::string(c.what) + (channels == 1 ? ", mono" : ", stereo"));
            const std::size_t frames = c.rate;  // one second
            const std::vector<float> out =
                ResampleAll(channels, c.rate, Sine(c.rate, frames, channels, c.hz, 16000), kOut);
            // Half a second from the middle, whole periods of the tone at the output rate.
            for (int channel = 0; channel < channels; ++channel) {
                const Fit fit = FitTone(out, channels, channel, 12000, 24000, c.hz);
                EXPECT_LE(fit.thdPlusN, -80.0);
                EXPECT_NEAR(fit.level, 16000, 16000 * 0.005);
            }
        }
    }
}

// Lowering the rate removes what the output cannot hold, instead of folding it back: a tone
// above 24 kHz would come out as a false tone below it.
TEST(Resampler, RemovesWhatLiesAboveTheOutputsHalf) {
    for (const RateCase& c : {RateCase{96000, 30000, "30 kHz at 96 kHz"}, RateCase{192000, 50000, "50 kHz at 192 kHz"},
                              RateCase{88200, 26000, "26 kHz at 88.2 kHz"}}) {
        SCOPED_TRACE(c.what);
        const std::vector<float> out = ResampleAll(1, c.rate, Sine(c.rate, c.rate, 1, c.hz, 16000), kOut);
        double energy = 0;
        for (std::size_t i = 12000; i < 36000; ++i) energy += static_cast<double>(out[i]) * out[i];
        const double rms = std::sqrt(energy / 24000);
        EXPECT_LE(20 * std::log10(rms / (16000 / std::sqrt(2.0))), -80.0);
    }
}

// The first output frame lies on the first input frame: an impulse comes out at its own time.
TEST(Resampler, PutsEachInputFrameAtItsOwnTime) {
    for (std::uint32_t rate : {24000u, 44100u, 96000u, 44123u}) {
        SCOPED_TRACE(rate);
        const std::size_t at = 1000;
        std::vector<float> in(16000, 0.0f);
        in[at] = 10000;
        const std::vector<float> out = ResampleAll(1, rate, in, 8000);
        const auto peak = std::max_element(out.begin(), out.end()) - out.begin();
        EXPECT_NEAR(static_cast<double>(peak), static_cast<double>(at) * kOut / rate, 0.5 + 1e-9);
    }
}

// A stream handed over in pieces of any size, with any room for output, comes out exactly as
// the whole stream at once: what the mix and the prepared voices rely on.
TEST(Resampler, FedInPiecesMakesTheSameFramesAsFedAtOnce) {
    struct Pieces {
        std::size_t in, out;
    };
    const Pieces pieces[] = {{1, 1}, {7, 3}, {333, 1000}, {5000, 17}, {64, 4096}};
    for (std::uint32_t rate : {44100u, 96000u, 8000u, 44123u}) {
        for (int channels : {1, 2}) {
            const std::size_t frames = 20000;
            std::vector<float> in = Sine(rate, frames, channels, 440, 12000);
            const std::size_t length = frames * kOut / rate;
            const std::vector<float> whole = ResampleAll(channels, rate, in, length);
            in.resize(in.size() + 8192 * static_cast<std::size_t>(channels), 0.0f);
            for (const Pieces& p : pieces) {
                SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels, pieces of " +
                             std::to_string(p.in) + " in, " + std::to_string(p.out) + " out");
                Resampler resampler(channels, rate, kOut);
                std::vector<float> out(length * static_cast<std::size_t>(channels));
                std::size_t used = 0, made = 0;
                while (made < length) {
                    std::size_t inFrames = std::min(p.in, in.size() / channels - used);
                    std::size_t outFrames = std::min(p.out, length - made);
                    resampler.Process(in.data() + used * channels, &inFrames, out.data() + made * channels, &outFrames);
                    ASSERT_TRUE(inFrames > 0 || outFrames > 0) << "a call that did nothing";
                    used += inFrames;
                    made += outFrames;
                }
                EXPECT_EQ(out, whole);
            }
        }
    }
}

}  // namespace
