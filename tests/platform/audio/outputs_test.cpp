// The real-time outputs chosen by TONWERK_AUDIO: null with its trace file, wav: with the mix
// it writes, none and unknown values. Each test opens its own output (the environment is read
// when the output opens) and closes it before it looks at a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "platform/audio/output_choice.h"
#include "platform/audio/testing/test_backend.h"
#include "tests/platform/audio/audio_helpers.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tonwerk::testing;
using tonwerk::testing::ReadFile;
using tonwerk::testing::ReadLines;

class Outputs : public ::testing::Test {
protected:
    void SetUp() override { CloseOutput(); }
    void TearDown() override {
        CloseOutput();
        setenv("TONWERK_AUDIO", "null", 1);
        unsetenv("TONWERK_AUDIO_TRACE");
        unsetenv("TONWERK_AUDIO_FAIL");
        tonwerk::audio::test::Uninstall();
    }
    void Use(const std::string& audio) { setenv("TONWERK_AUDIO", audio.c_str(), 1); }

    tonwerk::testing::TempDir dir;
};

// One voice from creation to destruction; returns what WaitForBufferEnd said.
bool PlayOnce(Session& s, const WAVEFORMATEX& format, const std::vector<std::uint8_t>& bytes) {
    IXAudio2SourceVoice* voice = s.Voice(format);
    if (!voice) return false;
    auto buffer = Buffer(bytes);
    EXPECT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
    EXPECT_EQ(voice->Start(0, 0), S_OK);
    bool ended = voice->WaitForBufferEnd();
    XAUDIO2_VOICE_STATE state{};
    voice->GetState(&state);
    EXPECT_EQ(state.BuffersQueued, 0u);
    EXPECT_EQ(state.SamplesPlayed, bytes.size() / format.nBlockAlign);
    voice->DestroyVoice();
    return ended;
}

TEST_F(Outputs, NullTraceHasOneExactLinePerEvent) {
    Use("null");
    std::string trace = dir / "trace.txt";
    setenv("TONWERK_AUDIO_TRACE", trace.c_str(), 1);
    Session s;
    s.Open();
    auto bytes = Bytes(100, 3);  // 8-bit mono at 2000 Hz: 50 ms
    EXPECT_TRUE(PlayOnce(s, Pcm(1, 2000, 8), bytes));
    s.Close();
    CloseOutput();

    auto lines = ReadLines(trace);
    ASSERT_EQ(lines.size(), 7u);
    std::vector<std::vector<std::string>> f;
    long previous = 0;
    for (const auto& line : lines) {
        f.push_back(Fields(line));
        ASSERT_FALSE(f.back().empty());
        EXPECT_EQ(f.back()[0].find_first_not_of("0123456789"), std::string::npos) << line;
        long ms = std::stol(f.back()[0]);
        EXPECT_GE(ms, previous) << line;
        previous = ms;
        EXPECT_EQ(line, [&] {  // single spaces, nothing trailing
            std::string joined;
            for (auto& field : f.back()) joined += (joined.empty() ? "" : " ") + field;
            return joined;
        }());
    }
    const std::string e = f[0][2], v = f[1][2];
    using L = std::vector<std::string>;
    EXPECT_EQ(f[0], (L{f[0][0], "engine", e}));
    EXPECT_EQ(f[1], (L{f[1][0], "voice", v, e, "1", "1", "2000", "8"}));
    ASSERT_EQ(f[2].size(), 5u);
    EXPECT_EQ(f[2], (L{f[2][0], "submit", v, "100", f[2][4]}));
    EXPECT_EQ(f[2][4].size(), 32u);
    EXPECT_EQ(f[2][4].find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(f[3], (L{f[3][0], "start", v}));
    EXPECT_EQ(f[4], (L{f[4][0], "end", v}));
    EXPECT_EQ(f[5], (L{f[5][0], "destroy", v}));
    EXPECT_EQ(f[6], (L{f[6][0], "release", e}));
    // The end is the start plus the sound's length, on the output's own clock.
    EXPECT_EQ(std::stol(f[4][0]) - std::stol(f[3][0]), 50);
}

TEST_F(Outputs, TraceFileIsAppendedAndIdsStayUnique) {
    Use("null");
    std::string trace = dir / "trace.txt";
    dir.Write("trace.txt", "kept\n");
    setenv("TONWERK_AUDIO_TRACE", trace.c_str(), 1);
    auto bytes = Bytes(10);
    for (int round = 0; round < 2; ++round) {
        Session s;
        s.Open();
        EXPECT_TRUE(PlayOnce(s, Pcm(1, 1000, 8), bytes));
        s.Close();
        CloseOutput();  // a new output for the second round
    }
    auto lines = ReadLines(trace);
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[0], "kept");
    EXPECT_NE(Fields(lines[1])[2], Fields(lines[8])[2]) << "engine ids";
    EXPECT_NE(Fields(lines[2])[2], Fields(lines[9])[2]) << "voice ids";
}

// Playback threads of many requests at once, each with its own engine, all on one output.
TEST_F(Outputs, ManyThreadsPlayAtOnceOnTheNullOutput) {
    Use("null");
    std::string trace = dir / "trace.txt";
    setenv("TONWERK_AUDIO_TRACE", trace.c_str(), 1);
    constexpr int kThreads = 8, kRounds = 4;
    auto bytes = Bytes(80);  // 10 ms
    std::vector<std::thread> threads;
    std::atomic<int> ended{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r) {
                Session s;
                s.Open();
                if (PlayOnce(s, Pcm(1, 8000, 8), bytes)) ++ended;
                s.Close();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(ended, kThreads * kRounds);
    CloseOutput();
    std::map<std::string, int> kinds;
    std::set<std::string> engines;
    for (const auto& line : ReadLines(trace)) {
        auto f = Fields(line);
        ++kinds[f[1]];
        if (f[1] == "engine") engines.insert(f[2]);
    }
    for (const char* kind : {"engine", "voice", "submit", "start", "end", "destroy", "release"})
        EXPECT_EQ(kinds[kind], kThreads * kRounds) << kind;
    EXPECT_EQ(engines.size(), std::size_t(kThreads * kRounds));
}

TEST_F(Outputs, FaultsFromTheEnvironmentAreReadWhenTheOutputOpens) {
    Use("null");
    setenv("TONWERK_AUDIO_FAIL", "submit=0x88960001,initialize=0x80004005", 1);
    IXAudio2* engine = nullptr;
    ASSERT_EQ(NewEngine(&engine), S_OK);
    EXPECT_EQ(engine->Initialize(), E_FAIL);
    unsetenv("TONWERK_AUDIO_FAIL");  // already read: holds for this output
    EXPECT_EQ(engine->Initialize(), E_FAIL);
    engine->Release();
    CloseOutput();
    ASSERT_EQ(NewEngine(&engine), S_OK);
    EXPECT_EQ(engine->Initialize(), S_OK);
    engine->Release();
}

// An entry whose code is no failure cannot make its operation fail: it is ignored, and said so.
TEST_F(Outputs, FaultEntriesWithoutAFailureCodeAreIgnored) {
    const char* const entries[] = {
        "initialize=0x1",  // S_FALSE: a success
        "initialize=0",          "initialize=-1", "mastering=0x7FFFFFFF",
        "mastering=0x188960004",  // wider than 32 bits
        "mastering=0x88960004x",
    };
    Use("null");
    for (const char* entry : entries) {
        SCOPED_TRACE(entry);
        setenv("TONWERK_AUDIO_FAIL", entry, 1);
        ::testing::internal::CaptureStderr();
        Session s;
        s.Open();  // initialize and mastering succeed
        EXPECT_NE(s.mastering, nullptr);
        s.Close();
        CloseOutput();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::string("\"") + entry + "\" ignored"), std::string::npos) << err;
    }
}

struct NoOutputCase {
    const char* value;
    bool warns;
};

class NoOutput : public Outputs, public ::testing::WithParamInterface<NoOutputCase> {};

TEST_P(NoOutput, MasteringVoiceFailsAndEngineStillReleases) {
    Use(GetParam().value);
    ::testing::internal::CaptureStderr();
    for (int output = 0; output < 2; ++output) {
        IXAudio2* engine = nullptr;
        ASSERT_EQ(NewEngine(&engine), S_OK);
        ASSERT_EQ(engine->Initialize(), S_OK);
        IXAudio2MasteringVoice* mastering = reinterpret_cast<IXAudio2MasteringVoice*>(&output);
        EXPECT_EQ(engine->CreateMasteringVoice(&mastering), XAUDIO2_E_DEVICE_INVALIDATED);
        EXPECT_EQ(mastering, nullptr);
        EXPECT_EQ(engine->Release(), 0u);
        CloseOutput();
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    if (GetParam().warns) {
        EXPECT_NE(err.find(GetParam().value), std::string::npos) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "said once: " << err;
    } else {
        EXPECT_EQ(err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Values, NoOutput,
                         ::testing::Values(NoOutputCase{"none", false}, NoOutputCase{"speakers", true},
                                           NoOutputCase{"wav", true}, NoOutputCase{"NULL", true}),
                         [](const auto& info) { return std::string(info.param.value); });

// ---------------------------------------------------------------- wav:

// A request's pause on an offline output: the clock runs ahead for it only while every engine
// waits for its voice, so a playback thread that is still busy (loading its next phase) never
// finds its voice further on than it would in real time. The pause itself never hangs, also
// when no output opens at all, and it opens none.
TEST_F(Outputs, OfflinePauseMovesTheClockOnlyWhileEveryEngineWaits) {
    const std::string path = dir / "render.wav";
    UseOutput({tonwerk::audio::OutputChoice::Wav, path, true});
    PauseOnOutputClock(50);
    EXPECT_FALSE(std::filesystem::exists(path)) << "the pause opened the output";

    const std::vector<std::uint8_t> second = Bytes(48000 * 2);  // 1 s, mono 16-bit
    const WAVEFORMATEX format = Pcm(1, 48000, 16);
    Session s;
    s.Open();
    IXAudio2SourceVoice* voice = s.Voice(format);
    auto buffer = Buffer(second);
    ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
    ASSERT_EQ(voice->Start(), S_OK);
    PauseOnOutputClock(50);  // nobody waits: the clock stays
    XAUDIO2_VOICE_STATE state{};
    voice->GetState(&state);
    EXPECT_EQ(state.SamplesPlayed, 0u);

    std::thread waiter([&] { EXPECT_TRUE(voice->WaitForBufferEnd()); });
    PauseOnOutputClock(50);
    waiter.join();
    voice->GetState(&state);
    EXPECT_EQ(state.SamplesPlayed, 48000u);
    voice->DestroyVoice();
    s.Close();
    CloseOutput();
    EXPECT_EQ(std::filesystem::file_size(path), 44u + 48000u * 4);
}

TEST_F(Outputs, WavHoldsASquareWaveAtTheOutputRateInBothChannels) {
    std::string path = dir / "mix.wav";
    Use("wav:" + path);
    std::vector<std::int16_t> square(4800);  // 100 ms, period 96 frames
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 48) % 2 ? -12000 : 12000;
    Session s;
    s.Open();
    EXPECT_TRUE(PlayOnce(s, Pcm(1, 48000, 16), Pcm16(square)));
    s.Close();
    CloseOutput();

    Wav wav = ReadWav(path);
    ASSERT_EQ(wav.channels, 2);
    ASSERT_EQ(wav.rate, 48000u);
    ASSERT_EQ(wav.bits, 16);
    std::size_t frames = wav.samples.size() / 2;
    std::size_t first = 0;
    while (first < frames && wav.samples[first * 2] == 0) ++first;
    ASSERT_LE(first + square.size(), frames);
    for (std::size_t i = 0; i < frames; ++i) {
        std::int16_t expected = i >= first && i < first + square.size() ? square[i - first] : 0;
        ASSERT_EQ(wav.samples[i * 2], expected) << "left, frame " << i;
        ASSERT_EQ(wav.samples[i * 2 + 1], expected) << "right, frame " << i;
    }
}

// Voices of two engines at once, each a constant level for 1 s: every output frame is the
// clipped sum of the voices that play there; other rates are resampled, mono reaches both sides.
// Away from the edges of a level, a frame is one of the sums to within the resampler's rounding.
TEST_F(Outputs, WavMixesVoicesOfTwoEnginesWithResamplingAndClipping) {
    struct Voice {
        WAVEFORMATEX format;
        std::int16_t left, right;  // the level as heard
    };
    struct Case {
        const char* name;
        Voice a, b;
    };
    const Case cases[] = {
        {"mono 48000 with stereo 8-bit 22050", {Pcm(1, 48000, 16), 10000, 10000}, {Pcm(2, 22050, 8), 16384, -16384}},
        {"clipped both ways", {Pcm(2, 44100, 16), 20000, -20000}, {Pcm(2, 32000, 16), 20000, -20000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir / "mix.wav";
        Use("wav:" + path);
        auto levels = [](const Voice& v) {
            std::vector<std::uint8_t> bytes;
            for (std::uint32_t i = 0; i < v.format.nSamplesPerSec; ++i) {
                for (int ch = 0; ch < v.format.nChannels; ++ch) {
                    std::int16_t level = ch ? v.right : v.left;
                    if (v.format.wBitsPerSample == 8) {
                        bytes.push_back(std::uint8_t(128 + level / 256));
                    } else {
                        bytes.push_back(std::uint8_t(std::uint16_t(level)));
                        bytes.push_back(std::uint8_t(std::uint16_t(level) >> 8));
                    }
                }
            }
            return bytes;
        };
        auto bytesA = levels(c.a), bytesB = levels(c.b);
        Session one, two;
        one.Open();
        two.Open();
        IXAudio2SourceVoice* va = one.Voice(c.a.format);
        IXAudio2SourceVoice* vb = two.Voice(c.b.format);
        auto ba = Buffer(bytesA), bb = Buffer(bytesB);
        ASSERT_EQ(va->SubmitSourceBuffer(&ba), S_OK);
        ASSERT_EQ(vb->SubmitSourceBuffer(&bb), S_OK);
        ASSERT_EQ(va->Start(), S_OK);
        ASSERT_EQ(vb->Start(), S_OK);
        EXPECT_TRUE(va->WaitForBufferEnd());
        EXPECT_TRUE(vb->WaitForBufferEnd());
        va->DestroyVoice();
        vb->DestroyVoice();
        one.Close();
        two.Close();
        CloseOutput();

        auto clip = [](int v) { return std::int16_t(std::clamp(v, -32768, 32767)); };
        std::pair<std::int16_t, std::int16_t> both{clip(c.a.left + c.b.left), clip(c.a.right + c.b.right)};
        std::set<std::pair<std::int16_t, std::int16_t>> allowed = {
            {0, 0}, {c.a.left, c.a.right}, {c.b.left, c.b.right}, both};
        Wav wav = ReadWav(path);
        ASSERT_EQ(wav.channels, 2);
        // The resampler rings for a few milliseconds where a level starts or stops; everywhere
        // else a frame is one of the allowed levels to within the resampler's rounding.
        std::size_t together = 0, off = 0, frames = wav.samples.size() / 2;
        for (std::size_t i = 0; i < frames; ++i) {
            std::pair<std::int16_t, std::int16_t> frame{wav.samples[i * 2], wav.samples[i * 2 + 1]};
            int nearest = 1 << 30;
            for (const auto& level : allowed)
                nearest = std::min(
                    nearest, std::max(std::abs(frame.first - level.first), std::abs(frame.second - level.second)));
            if (std::abs(frame.first - both.first) <= 4 && std::abs(frame.second - both.second) <= 4) ++together;
            if (nearest > 4) ++off;
        }
        EXPECT_LT(off, std::size_t(4 * 480)) << "frames far from every level: more than the edges";
        // Both voices last a second and start within moments of each other.
        EXPECT_GT(together, frames / 4);
    }
}

// Voices of equal samples that need resampling, submitted by many threads at once, some on the
// same memory and some on copies: one of them prepares the samples while the others wait for it,
// and every one of them plays them all.
TEST_F(Outputs, WavPlaysEqualSamplesSubmittedByManyThreadsAtOnce) {
    std::string path = dir / "mix.wav";
    Use("wav:" + path);
    constexpr int kThreads = 6;
    constexpr std::int16_t kLevel = 2000;
    const WAVEFORMATEX format = Pcm(2, 44100, 16);
    const std::vector<std::int16_t> level(44100 / 4 * 2, kLevel);  // 250 ms
    const std::vector<std::vector<std::uint8_t>> copies{Pcm16(level), Pcm16(level), Pcm16(level)};
    std::atomic<int> arrived{0}, ended{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Session s;
            s.Open();
            IXAudio2SourceVoice* voice = s.Voice(format);
            auto buffer = Buffer(copies[t % copies.size()]);
            ++arrived;
            while (arrived < kThreads) std::this_thread::yield();
            EXPECT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
            EXPECT_EQ(voice->Start(0, 0), S_OK);
            if (voice->WaitForBufferEnd()) ++ended;
            XAUDIO2_VOICE_STATE state{};
            voice->GetState(&state);
            EXPECT_EQ(state.SamplesPlayed, level.size() / 2);
            voice->DestroyVoice();
            s.Close();
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(ended, kThreads);
    CloseOutput();
    // Every voice is heard: they start within moments of each other, so for most of their length
    // the level is that of all of them.
    Wav wav = ReadWav(path);
    std::size_t all = 0;
    for (std::size_t i = 0; i + 1 < wav.samples.size(); i += 2)
        if (std::abs(wav.samples[i] - kThreads * kLevel) <= 8 && std::abs(wav.samples[i + 1] - kThreads * kLevel) <= 8)
            ++all;
    EXPECT_GT(all, level.size() / 2 / 2);
}

}  // namespace
