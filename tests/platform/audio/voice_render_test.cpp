// What a voice sounds like in the mix: joins compared with the files resampled as one stream
// (or each on its own where rate or channels change), and files of 3 to 8 channels downmixed
// to stereo. Rendered offline into a real wav: capture.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/audio/testing/test_backend.h"
#include "tests/platform/audio/audio_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tonwerk::testing;

class VoiceRender : public ::testing::Test {
protected:
    void SetUp() override { tonwerk::audio::CloseOutput(); }
    void TearDown() override {
        tonwerk::audio::CloseOutput();
        tonwerk::audio::test::Uninstall();
    }
    TempDir dir;
};

std::vector<std::int16_t> Joined(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
    std::vector<std::int16_t> both = a;
    both.insert(both.end(), b.begin(), b.end());
    return both;
}

// The largest difference in [from, to) frames, and where it is.
std::pair<int, std::size_t> Deviation(const std::vector<std::int16_t>& mix, const std::vector<std::int16_t>& expected,
                                      std::size_t from, std::size_t to) {
    std::pair<int, std::size_t> worst{0, from};
    for (std::size_t i = from * 2; i < to * 2 && i < mix.size() && i < expected.size(); ++i)
        if (std::abs(mix[i] - expected[i]) > worst.first) worst = {std::abs(mix[i] - expected[i]), i / 2};
    return worst;
}

// A phase and the one after it, started on the frame after its end. Where rate and channels
// agree, the two are the files resampled as one stream: within the resampler's own error
// (-80 dBFS, 3 of 32768) on every frame, the join's above all, and the last phase to its last
// frame. Where they change, each phase is itself resampled alone, placed end to end: nothing
// lost, doubled or moved, and no frame beyond the two phases' levels but the filter's ringing.
TEST_F(VoiceRender, JoinsSoundAsTheFilesPlayedEndToEnd) {
    struct Phase {
        std::uint32_t rate;
        int channels;
        std::size_t frames;
        double hz;
        double phase;  // of the tone at its first frame
    };
    struct Row {
        const char* name;
        Phase a, b;
        bool oneStream;
    };
    // The second phase's tone goes on where the first one's stops, as in a sound cut into files.
    auto continuing = [](const Phase& a, std::uint32_t rate, int channels, std::size_t frames) {
        return Phase{rate, channels, frames, a.hz, a.phase + 2 * M_PI * a.hz * static_cast<double>(a.frames) / a.rate};
    };
    const Phase cd{44100, 2, 13230, 1000, 0}, half{22050, 2, 6615, 1000, 0}, mono{44100, 1, 13230, 700, 0};
    const Row rows[] = {
        {"same format, 44100 Hz stereo", cd, continuing(cd, 44100, 2, 8820), true},
        {"same format, a last phase of an odd length", cd, continuing(cd, 44100, 2, 1001), true},
        {"same format, other sounds on each side of the join", cd, Phase{44100, 2, 4410, 3100, 1}, true},
        {"same format, 48000 Hz", Phase{48000, 2, 4800, 1000, 0}, Phase{48000, 2, 4801, 1500, 0}, true},
        // Six minutes: too long to be prepared whole, so both go through one resampler as they play.
        {"same format, a first phase too long to prepare", Phase{8000, 1, 2880000, 300, 0},
         continuing(Phase{8000, 1, 2880000, 300, 0}, 8000, 1, 4000), true},
        {"44100 Hz to 48000 Hz", cd, continuing(cd, 48000, 2, 9600), false},
        {"a rate change mid-sound, 22050 Hz to 44100 Hz", half, continuing(half, 44100, 2, 8820), false},
        {"mono to stereo", mono, continuing(mono, 44100, 2, 4410), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto samples = [](const Phase& p) {
            std::vector<double> hz(static_cast<std::size_t>(p.channels), p.hz);
            return Tone(p.rate, p.frames, hz, 0.8, p.phase);
        };
        const std::vector<std::int16_t> a = samples(row.a), b = samples(row.b);
        const std::vector<std::int16_t> mix = RenderOffline(
            dir / "mix.wav", {{Pcm(static_cast<std::uint16_t>(row.a.channels), row.a.rate, 16), Pcm16(a), -1},
                              {Pcm(static_cast<std::uint16_t>(row.b.channels), row.b.rate, 16), Pcm16(b), 0}});
        const std::vector<std::int16_t> first = Resampled(row.a.rate, row.a.channels, a);
        const std::size_t join = first.size() / 2;
        const std::vector<std::int16_t> expected = row.oneStream
                                                       ? Resampled(row.a.rate, row.a.channels, Joined(a, b))
                                                       : Joined(first, Resampled(row.b.rate, row.b.channels, b));
        ASSERT_EQ(mix.size(), expected.size()) << "frames in the capture";
        const auto nearJoin = Deviation(mix, expected, join - std::min<std::size_t>(join, 64), join + 64);
        EXPECT_LE(nearJoin.first, 3) << "within 64 frames of the join, at frame " << nearJoin.second;
        const auto everywhere = Deviation(mix, expected, 0, mix.size() / 2);
        EXPECT_LE(everywhere.first, 3) << "at frame " << everywhere.second << " of " << mix.size() / 2;
        // Its last frame is the last one heard.
        EXPECT_EQ(Deviation(mix, expected, mix.size() / 2 - 1, mix.size() / 2).first, 0);
        if (!row.oneStream) {
            int peak = 0;
            for (std::int16_t s : mix) peak = std::max(peak, std::abs(int(s)));
            EXPECT_LE(peak, 0.8 * 32767 * 1.02) << "beyond both phases' levels";
        }
    }
}

// Files of 3 to 8 channels (Vorbis order) reach both sides with the standard gains: fronts on
// their side, the centre at -3 dB on both, each surround at -3 dB on its own side, the LFE not
// at all. Each channel is heard alone, at 10000, in a phase of its own.
TEST_F(VoiceRender, FilesOfMoreThanTwoChannelsAreDownmixedToStereo) {
    struct Row {
        int channels;
        std::vector<std::pair<int, int>> heard;  // left and right of each channel alone
    };
    const Row rows[] = {
        {3, {{10000, 0}, {7071, 7071}, {0, 10000}}},                                // L C R
        {4, {{10000, 0}, {0, 10000}, {7071, 0}, {0, 7071}}},                        // FL FR RL RR
        {6, {{10000, 0}, {7071, 7071}, {0, 10000}, {7071, 0}, {0, 7071}, {0, 0}}},  // FL C FR RL RR LFE
        {8, {{10000, 0}, {7071, 7071}, {0, 10000}, {7071, 0}, {0, 7071}, {7071, 0}, {0, 7071}, {0, 0}}},
    };
    constexpr std::size_t kFrames = 480;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.channels) + " channels");
        std::vector<Sound> sounds;
        for (int lit = 0; lit < row.channels; ++lit) {
            std::vector<std::int16_t> samples;
            for (std::size_t i = 0; i < kFrames; ++i)
                for (int c = 0; c < row.channels; ++c) samples.push_back(c == lit ? 10000 : 0);
            sounds.push_back({Pcm(static_cast<std::uint16_t>(row.channels), 48000, 16), Pcm16(samples), lit - 1});
        }
        const std::vector<std::int16_t> mix = RenderOffline(dir / "mix.wav", sounds);
        ASSERT_EQ(mix.size(), kFrames * 2 * static_cast<std::size_t>(row.channels));
        for (int lit = 0; lit < row.channels; ++lit) {
            const std::size_t at = static_cast<std::size_t>(lit) * kFrames + kFrames / 2;
            EXPECT_EQ((std::pair<int, int>{mix[at * 2], mix[at * 2 + 1]}), row.heard[static_cast<std::size_t>(lit)])
                << "channel " << lit << " alone";
        }
    }
}

// Resampling keeps its quality: a 44.1 kHz tone heard at 48 kHz carries no more than -80 dB of
// distortion and noise (THD+N), at 1 kHz and at 10 kHz, alone and as the second phase of a join.
TEST_F(VoiceRender, ResamplingKeepsDistortionAndNoiseBelowMinus80dB) {
    for (double hz : {1000.0, 10000.0}) {
        for (bool joined : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(hz)) + " Hz" + (joined ? ", after a join" : ""));
            const std::vector<std::int16_t> tone = Tone(44100, 88200, {hz, hz}, 0.5);
            std::vector<Sound> sounds;
            if (joined) sounds.push_back({Pcm(2, 44100, 16), Pcm16(Tone(44100, 4410, {300, 300}, 0.5)), -1});
            sounds.push_back({Pcm(2, 44100, 16), Pcm16(tone), joined ? 0 : -1});
            const std::vector<std::int16_t> mix = RenderOffline(dir / "mix.wav", sounds);
            // One second from the middle of the tone: whole periods of both frequencies.
            const std::size_t first = (joined ? 4800 : 0) + 24000, count = 48000;
            ASSERT_GE(mix.size() / 2, first + count);
            double sine = 0, cosine = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const double w = 2 * M_PI * hz * static_cast<double>(i) / 48000, y = mix[(first + i) * 2];
                sine += y * std::sin(w);
                cosine += y * std::cos(w);
            }
            sine *= 2.0 / count;
            cosine *= 2.0 / count;
            double signal = 0, rest = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const double w = 2 * M_PI * hz * static_cast<double>(i) / 48000;
                const double fit = sine * std::sin(w) + cosine * std::cos(w);
                signal += fit * fit;
                rest += (mix[(first + i) * 2] - fit) * (mix[(first + i) * 2] - fit);
            }
            EXPECT_LE(10 * std::log10(rest / signal), -80.0);
            EXPECT_NEAR(std::sqrt(2 * signal / count), 0.5 * 32767, 0.01 * 32767) << "the tone's level";
        }
    }
}

}  // namespace
