// Consecutive phases join without a gap in both releases: each next phase is loaded while one
// plays and starts on the frame after its last. Seen on the manual clock (the end and the next
// start in that order, at the same millisecond) and in the wav: capture rendered offline (the
// recording is exactly as long as its phases, with no silent frame between them), over a table
// of format pairs. A real-time capture of the same request holds the very same samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "platform/audio/output_choice.h"
#include "platform/audio/testing/test_backend.h"
#include "platform/audio/xaudio2.h"
#include "platform/platform.h"
#include "platform/playback_monitor.h"
#include "release13/audio/PlayJob.h"
#include "release14/PlayJob.h"
#include "release14/Playback.h"
#include "release14/SoundLoading.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trace.h"
#include "tools/soundgen/soundgen.h"

namespace {

namespace sg = tonwerk::soundgen;
namespace test = tonwerk::audio::test;
using tonwerk::testing::TraceEvent;

constexpr std::uint32_t kOutputRate = 48000;

// A phase file: a constant level (or, for Ogg, a quiet tone around it), so that a gap between
// two phases shows as silent frames.
struct Sound {
    const char* name;
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t bits;
    double seconds;
    bool ogg = false;
};

sg::Bytes Level(const Sound& s, int phase) {
    const std::int16_t level = static_cast<std::int16_t>(6000 + 2000 * phase);
    const std::uint32_t frames = static_cast<std::uint32_t>(s.seconds * s.rate);
    if (s.ogg) {
        std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * s.channels);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(level + ((i / s.channels) % 40 < 20 ? 500 : -500));
        return sg::EncodeOgg(samples, s.channels, s.rate);
    }
    sg::Bytes pcm;
    for (std::uint32_t f = 0; f < frames; ++f)
        for (int c = 0; c < s.channels; ++c) {
            if (s.bits == 8) {
                pcm.push_back(static_cast<std::uint8_t>(128 + level / 256));
            } else {
                sg::PutU16(pcm, static_cast<std::uint16_t>(level));
            }
        }
    return sg::RiffFile({sg::FmtChunk(1, s.channels, s.rate, s.bits), sg::DataChunk(pcm)});
}

struct JoinCase {
    const char* name;
    std::vector<Sound> phases;  // in phase order; a name "missing.wav" is a file that is not there
};

const Sound kMono{"mono.wav", 1, 22050, 16, 0.3};
const Sound kMonoAgain{"mono2.wav", 1, 22050, 16, 0.25};
const Sound kFast{"fast.wav", 1, 44100, 16, 0.3};
const Sound kStereo{"stereo.wav", 2, 22050, 16, 0.3};
const Sound kEight{"eight.wav", 1, 11025, 8, 0.3};
const Sound kSixteen{"sixteen.wav", 1, 11025, 16, 0.3};
const Sound kOgg{"tone.ogg", 2, 44100, 16, 0.4, true};
// Left, centre and right, heard downmixed to both sides. (libvorbisenc leaks when it encodes 5.1.)
const Sound kSurround{"surround.ogg", 3, 44100, 16, 0.3, true};
const Sound kMissing{"missing.wav", 1, 22050, 16, 0};
const Sound kShort{"short.wav", 1, 48000, 16, 0.05};
const Sound kLong{"long.wav", 2, 48000, 16, 1.5};

const JoinCase kJoins[] = {
    {"SameFormat", {kMono, kMonoAgain}},
    {"DifferentRate", {kMono, kFast}},
    {"MonoToStereo", {kMono, kStereo}},
    {"EightToSixteenBit", {kEight, kSixteen}},
    {"WavToOgg", {kMono, kOgg}},
    {"ThreeChannelOgg", {kMono, kSurround, kFast}},
    {"FailingPhaseBetween", {kMono, kMissing, kFast}},
    {"LongAfterShort", {kShort, kLong, kShort}},
};

enum class Release { R13, R14 };

struct Param {
    JoinCase join;
    Release release;
};

void PrintTo(const Param& param, std::ostream* os) {
    *os << param.join.name << (param.release == Release::R13 ? " in release 1.3" : " in release 1.4");
}

std::string ParamName(const ::testing::TestParamInfo<Param>& info) {
    return std::string(info.param.join.name) + (info.param.release == Release::R13 ? "_13" : "_14");
}

class Joins : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override {
        const auto& phases = GetParam().join.phases;
        for (std::size_t i = 0; i < phases.size(); ++i) {
            if (std::string(phases[i].name) == "missing.wav") continue;
            const sg::Bytes bytes = Level(phases[i], static_cast<int>(i));
            ASSERT_FALSE(bytes.empty());
            dir.Write(std::string("snd/") + phases[i].name, std::string(bytes.begin(), bytes.end()));
        }
    }
    void TearDown() override {
        tonwerk::playback::WaitForThreads();
        tonwerk::audio::CloseOutput();
        test::Uninstall();
    }

    // Phase slots from PrePre on, one per sound.
    void Play() {
        const auto& phases = GetParam().join.phases;
        if (GetParam().release == Release::R13) {
            release13::PlayJob job;
            job.folder = "snd/";
            for (std::size_t i = 0; i < phases.size(); ++i) job.phaseFiles[i] = phases[i].name;
            release13::StartPlayback(job);
        } else {
            release14::PlayJob job;
            job.folder = L"snd/";
            for (std::size_t i = 0; i < phases.size(); ++i)
                job.phaseFiles[i] = tonwerk::platform::MultiByteToWide(phases[i].name);
            release14::StartPlayback(job);
        }
    }

    // Output frames that the phases that load fill, from the loaders themselves.
    std::vector<std::uint64_t> ExpectedLengths() {
        std::vector<std::uint64_t> lengths;
        for (const Sound& s : GetParam().join.phases) {
            tonwerk::audio::XAUDIO2_BUFFER buffer{};
            tonwerk::audio::WAVEFORMATEX format{};
            tonwerk::platform::SharedSamples samples;
            if (!release14::LoadSoundFile(tonwerk::platform::MultiByteToWide(dir / (std::string("snd/") + s.name)),
                                          buffer, format, samples))
                continue;
            const std::uint64_t frames = buffer.AudioBytes / format.nBlockAlign;
            lengths.push_back((frames * kOutputRate + format.nSamplesPerSec - 1) / format.nSamplesPerSec);
        }
        return lengths;
    }

    // The wav: capture of one request, as 16-bit stereo frames.
    std::vector<std::int16_t> Capture(bool offline) {
        const std::string path = dir / (offline ? "offline.wav" : "realtime.wav");
        tonwerk::audio::CloseOutput();
        tonwerk::audio::UseOutput(tonwerk::audio::OutputChoice{tonwerk::audio::OutputChoice::Wav, path, offline});
        Play();
        tonwerk::playback::WaitForThreads();
        tonwerk::audio::CloseOutput();
        const std::string bytes = tonwerk::testing::ReadFile(path);
        EXPECT_GE(bytes.size(), 44u);
        std::vector<std::int16_t> samples;
        for (std::size_t at = 44; at + 1 < bytes.size(); at += 2)
            samples.push_back(static_cast<std::int16_t>(std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8));
        return samples;
    }

    tonwerk::testing::TempDir dir;
    // Playback threads open their files long after the request: the folder stays current.
    tonwerk::testing::ScopedCurrentDirectory current{dir.Path()};
};

TEST_P(Joins, EachEndIsFollowedByTheNextStartAtTheSameMillisecond) {
    test::Install();
    Play();
    ASSERT_TRUE(test::WaitForEvent("start", 1));
    // The clock moves only while the thread waits for its voice, in steps shorter than any phase.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (tonwerk::playback::ActiveThreads() > 0 && std::chrono::steady_clock::now() < giveUp)
        if (test::WaitForWaiters(1, std::chrono::milliseconds(1))) test::Advance(5);
    tonwerk::playback::WaitForThreads();

    const std::vector<TraceEvent> events = tonwerk::testing::ParseTrace(test::Events());
    std::vector<const TraceEvent*> starts, ends;
    for (const TraceEvent& e : events) {
        if (e.kind == "start") starts.push_back(&e);
        if (e.kind == "end") ends.push_back(&e);
    }
    const std::vector<std::uint64_t> lengths = ExpectedLengths();
    ASSERT_EQ(starts.size(), lengths.size());
    ASSERT_EQ(ends.size(), lengths.size());
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        SCOPED_TRACE("phase " + std::to_string(i));
        EXPECT_EQ(starts[i]->fields[0], ends[i]->fields[0]) << "phases play one at a time";
        if (i == 0) continue;
        EXPECT_EQ(starts[i]->ms, ends[i - 1]->ms);
        EXPECT_LT(ends[i - 1], starts[i]) << "the end is written before the next start";
    }
}

TEST_P(Joins, OfflineCaptureHoldsThePhasesBackToBack) {
    const std::vector<std::int16_t> samples = Capture(true);
    const std::vector<std::uint64_t> lengths = ExpectedLengths();
    std::uint64_t total = 0;
    for (std::uint64_t length : lengths) total += length;
    ASSERT_EQ(samples.size() / 2, total) << "frames beyond the phases' own are a gap";
    // No silent frame anywhere: every phase is loud from its first frame to its last.
    std::size_t silent = 0;
    for (std::size_t f = 0; f < samples.size() / 2; ++f)
        if (std::abs(samples[f * 2]) < 300 && std::abs(samples[f * 2 + 1]) < 300) ++silent;
    EXPECT_EQ(silent, 0u);
}

TEST_P(Joins, RealTimeCaptureHoldsTheSameSamplesAsTheOfflineOne) {
    const std::vector<std::int16_t> offline = Capture(true);
    const std::vector<std::int16_t> realtime = Capture(false);
    ASSERT_EQ(realtime.size(), offline.size());
    EXPECT_TRUE(realtime == offline);
}

std::vector<Param> AllParams() {
    std::vector<Param> params;
    for (const JoinCase& join : kJoins)
        for (Release release : {Release::R13, Release::R14}) params.push_back({join, release});
    return params;
}

INSTANTIATE_TEST_SUITE_P(FormatPairs, Joins, ::testing::ValuesIn(AllParams()), ParamName);

}  // namespace

namespace {

// Two requests a moment apart are still heard together: the capture holds frames where both
// levels sound at once, in both releases.
TEST(Overlap, RequestsMadeAMomentApartAreHeardTogether) {
    for (Release release : {Release::R13, Release::R14}) {
        SCOPED_TRACE(release == Release::R13 ? "release 1.3" : "release 1.4");
        tonwerk::testing::TempDir dir;
        tonwerk::testing::ScopedCurrentDirectory current(dir.Path());
        const Sound a{"a.wav", 1, 48000, 16, 0.6}, b{"b.wav", 1, 48000, 16, 0.6};
        for (const auto& [sound, phase] : {std::pair{a, 0}, std::pair{b, 1}}) {
            const sg::Bytes bytes = Level(sound, phase);
            dir.Write(std::string("snd/") + sound.name, std::string(bytes.begin(), bytes.end()));
        }
        const std::string path = dir / "mix.wav";
        tonwerk::audio::CloseOutput();
        tonwerk::audio::UseOutput(tonwerk::audio::OutputChoice{tonwerk::audio::OutputChoice::Wav, path, false});
        for (const char* name : {"a.wav", "b.wav"}) {  // each call returns after its 50 ms pause
            if (release == Release::R13) {
                release13::PlayJob job;
                job.folder = "snd/";
                job.phaseFiles[release13::Main] = name;
                release13::StartPlayback(job);
            } else {
                release14::PlayJob job;
                job.folder = L"snd/";
                job.phaseFiles[release14::Main] = tonwerk::platform::MultiByteToWide(name);
                release14::StartPlayback(job);
            }
        }
        tonwerk::playback::WaitForThreads();
        tonwerk::audio::CloseOutput();
        test::Uninstall();
        const std::string bytes = tonwerk::testing::ReadFile(path);
        std::size_t together = 0;
        for (std::size_t at = 44; at + 3 < bytes.size(); at += 4) {
            const int left = static_cast<std::int16_t>(std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8);
            if (left == 6000 + 8000) ++together;
        }
        EXPECT_GT(together, 4800u) << "the two sounds never played at the same time";
    }
}

}  // namespace
