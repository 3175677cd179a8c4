// The levels of a sound file as the releases decode it: duration, peak and RMS, the digital
// silence at each end, and runs of samples at full scale.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/soundgen/soundgen.h"
#include "tools/tonwerk/levels.h"

namespace tonwerk::testing {
namespace {

namespace sg = tonwerk::soundgen;

std::vector<std::uint8_t> Pcm16(const std::vector<int>& samples) {
    std::vector<std::uint8_t> bytes;
    for (const int sample : samples) sg::PutU16(bytes, static_cast<std::uint16_t>(static_cast<std::int16_t>(sample)));
    return bytes;
}

std::vector<int> Repeat(int value, int count) { return std::vector<int>(static_cast<std::size_t>(count), value); }

std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct LevelCase {
    const char* name;
    std::vector<int> samples;  // mono, 16-bit, 1000 frames per second
    double leading, trailing;  // seconds
    std::optional<double> peakDb;
    std::size_t clipRuns;
};

void PrintTo(const LevelCase& c, std::ostream* out) { *out << c.name; }

class Levels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(Levels, MeasuresWhatIsHeard) {
    const LevelCase& c = GetParam();
    const std::vector<std::uint8_t> bytes = Pcm16(c.samples);
    const std::optional<tool::Levels> levels = tool::MeasurePcm(bytes.data(), bytes.size(), 1000, 1, 16);
    ASSERT_TRUE(levels);
    EXPECT_EQ(levels->frames, c.samples.size());
    EXPECT_DOUBLE_EQ(levels->seconds, c.samples.size() / 1000.0);
    EXPECT_DOUBLE_EQ(levels->leadingSilenceSeconds, c.leading);
    EXPECT_DOUBLE_EQ(levels->trailingSilenceSeconds, c.trailing);
    ASSERT_EQ(levels->peakDb.has_value(), c.peakDb.has_value());
    if (c.peakDb) {
        EXPECT_NEAR(*levels->peakDb, *c.peakDb, 0.01);
    }
    EXPECT_EQ(levels->clipRuns, c.clipRuns);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Levels,
    ::testing::Values(LevelCase{"SilenceOnly", Repeat(0, 100), 0.1, 0.1, std::nullopt, 0},
                      // One step of 16-bit PCM is still silence; two are heard.
                      LevelCase{"DitherIsSilence", Join({Repeat(1, 30), Repeat(-1, 30), Repeat(2, 1), Repeat(0, 39)}),
                                0.060, 0.039, 20 * std::log10(2 / 32768.0), 0},
                      LevelCase{"HalfScaleWithGaps", Join({Repeat(0, 25), Repeat(16384, 50), Repeat(0, 25)}), 0.025,
                                0.025, 20 * std::log10(0.5), 0},
                      // Two full-scale samples are a peak; three in a row are a run, counted once however long.
                      LevelCase{"ShortPeaksDoNotClip",
                                Join({Repeat(32767, 2), Repeat(0, 5), Repeat(-32768, 2), Repeat(100, 1)}), 0, 0, 0.0,
                                0},
                      LevelCase{"RunsAtFullScaleClip",
                                Join({Repeat(32767, 3), Repeat(10, 5), Repeat(-32768, 40), Repeat(50, 1)}), 0, 0, 0.0,
                                2}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return info.param.name; });

TEST(Levels, EightBitSilenceIsTheMiddleCode) {
    const std::vector<std::uint8_t> bytes = {128, 128, 128, 200, 128, 255, 255, 255, 128};
    const std::optional<tool::Levels> levels = tool::MeasurePcm(bytes.data(), bytes.size(), 1000, 1, 8);
    ASSERT_TRUE(levels);
    EXPECT_DOUBLE_EQ(levels->leadingSilenceSeconds, 0.003);
    EXPECT_DOUBLE_EQ(levels->trailingSilenceSeconds, 0.001);
    EXPECT_EQ(levels->clipRuns, 1u);
    // Not whole frames, not PCM the releases play.
    EXPECT_FALSE(tool::MeasurePcm(bytes.data(), 3, 1000, 2, 16));
    EXPECT_FALSE(tool::MeasurePcm(bytes.data(), bytes.size(), 1000, 1, 24));
}

TEST(Levels, FilesAreDecodedAsTheReleasesDecodeThem) {
    TempDir dir;
    sg::Tone tone;
    tone.seconds = 0.5;
    tone.channels = 2;
    tone.amplitude = 0.5;
    std::vector<std::int16_t> samples = sg::ToneSamples16(tone);
    samples.insert(samples.begin(), 2 * 2205, 0);  // 100 ms of silence before it
    ASSERT_TRUE(sg::WriteFile(dir / "tone.wav", sg::PcmWav(tone)));
    ASSERT_TRUE(sg::WriteFile(dir / "late.ogg", sg::EncodeOgg(samples, 2, 22050)));
    ASSERT_TRUE(sg::WriteFile(dir / "float.wav",
                              sg::RiffFile({sg::FmtChunk(3, 1, 22050, 32), sg::DataChunk(sg::Bytes(400, 0))})));

    const std::optional<tool::Levels> wav = tool::MeasureFile(dir / "tone.wav");
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->channels, 2);
    EXPECT_NEAR(wav->seconds, 0.5, 1e-9);
    EXPECT_NEAR(*wav->peakDb, -6.02, 0.05);
    EXPECT_NEAR(*wav->rmsDb, -9.03, 0.1);  // a sine's RMS is 3 dB below its peak

    // Vorbis spreads the onset a little into the silence before it (pre-echo).
    const std::optional<tool::Levels> ogg = tool::MeasureFile(dir / "late.ogg");
    ASSERT_TRUE(ogg);
    EXPECT_NEAR(ogg->seconds, 0.6, 0.01);
    EXPECT_GT(ogg->leadingSilenceSeconds, 0.07);
    EXPECT_LE(ogg->leadingSilenceSeconds, 0.1);

    EXPECT_FALSE(tool::MeasureFile(dir / "float.wav"));  // no release plays it
    EXPECT_FALSE(tool::MeasureFile(dir / "missing.wav"));

    const std::optional<tool::Envelope> envelope = tool::FileEnvelope(dir / "tone.wav", 50);
    ASSERT_TRUE(envelope);
    ASSERT_EQ(envelope->high.size(), 50u);
    for (std::size_t i = 0; i < 50; ++i) {
        EXPECT_NEAR(envelope->high[i], 0.5, 0.01) << i;
        EXPECT_NEAR(envelope->low[i], -0.5, 0.01) << i;
    }
}

}  // namespace
}  // namespace tonwerk::testing
