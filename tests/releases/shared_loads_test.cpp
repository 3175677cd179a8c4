// Loads that overlap share one decode, in both releases and for both formats: on the manual
// clock a voice plays until the test moves the clock, so a second request for the same file
// surely overlaps the first. Counted by the loads the shared samples report, seen in the
// trace's submit lines, with what each release shows or logs for a load, and with the budget
// of all samples set small through the environment.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/audio/testing/test_backend.h"
#include "platform/platform.h"
#include "platform/playback_monitor.h"
#include "platform/shared_samples.h"
#include "release13/audio/PlayJob.h"
#include "release14/PlayJob.h"
#include "release14/Playback.h"
#include "tests/releases/releases_fixture.h"
#include "tests/support/files.h"
#include "tests/support/md5.h"
#include "tests/support/message_boxes.h"
#include "tests/support/playback_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trace.h"

namespace {

namespace sg = tonwerk::soundgen;
namespace test = tonwerk::audio::test;
using tonwerk::testing::Release;
using tonwerk::testing::TraceEvent;

enum class Format { Wav, Ogg };

struct FormatCase {
    const char* name;
    Format format;
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

const FormatCase kFormats[] = {{"Wav", Format::Wav}, {"Ogg", Format::Ogg}};

// Two seconds of a tone of its own pitch: long enough for steps of the clock, short to decode.
sg::Tone ToneAt(double frequency) {
    sg::Tone tone;
    tone.frequency = frequency;
    tone.rate = 16000;
    tone.seconds = 2.0;
    return tone;
}

// Plays until no playback thread is left, moving the clock only while a thread waits for its
// voice.
void PlayToTheEnd() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (tonwerk::playback::ActiveThreads() > 0 && std::chrono::steady_clock::now() < giveUp)
        if (test::WaitForWaiters(1, std::chrono::milliseconds(1))) test::Advance(50);
    tonwerk::playback::WaitForThreads();
}

bool WaitForThreadsLeft(int count) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (tonwerk::playback::ActiveThreads() > count)
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

class SharedLoads : public ::testing::TestWithParam<std::tuple<FormatCase, Release>> {
protected:
    void SetUp() override {
        dir.MakeDir("Assets/Pellmore/Tonwerk");
        dir.MakeDir("snd");
        tonwerk::playback::SetObserver(&observer);
        test::Install();
        test::SetLinger(std::chrono::milliseconds(0));
        heldBefore = tonwerk::platform::HeldSampleBytes();
        decodedBefore = tonwerk::platform::DecodedFiles();
    }
    void TearDown() override {
        tonwerk::playback::WaitForThreads();
        test::Uninstall();
        tonwerk::playback::SetObserver(nullptr);
        unsetenv("TONWERK_TEST_SAMPLE_BUDGET");
    }

    bool IsOgg() const { return std::get<0>(GetParam()).format == Format::Ogg; }
    bool Is13() const { return std::get<1>(GetParam()) == Release::R13; }
    std::string Name(const std::string& stem) const { return stem + (IsOgg() ? ".ogg" : ".wav"); }

    // Writes the file in place (the same file, truncated and filled again); returns its bytes.
    sg::Bytes Write(const std::string& name, const sg::Tone& tone) {
        const sg::Bytes bytes = IsOgg() ? sg::ToneOgg(tone) : sg::PcmWav(tone);
        EXPECT_FALSE(bytes.empty());
        dir.Write("snd/" + name, std::string(bytes.begin(), bytes.end()));
        return bytes;
    }

    // What the voice of a file gets: a WAV file's PCM, or the decoded size of an Ogg file.
    std::uint64_t SampleBytes(const sg::Tone& tone) const {
        return IsOgg() ? std::uint64_t{sg::FrameCount(tone)} * tone.channels * 2 : sg::TonePcm(tone).size();
    }

    void Play(const std::string& name) {
        if (Is13()) {
            release13::PlayJob job;
            job.folder = "snd/";
            job.phaseFiles[release13::Main] = name;
            release13::StartPlayback(job);
        } else {
            release14::PlayJob job;
            job.folder = L"snd/";
            job.phaseFiles[4] = tonwerk::platform::MultiByteToWide(name);
            release14::StartPlayback(job);
        }
    }

    std::vector<TraceEvent> Submits() { return tonwerk::testing::ParseTrace(test::Events(), "submit"); }
    std::uint64_t Decoded() const { return tonwerk::platform::DecodedFiles() - decodedBefore; }
    std::uint64_t Held() const { return tonwerk::platform::HeldSampleBytes() - heldBefore; }

    std::vector<std::string> Log() const {
        const std::string text = tonwerk::testing::ReadFile(dir / tonwerk::testing::kLogFile);
        std::vector<std::string> messages;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find("\r\n", at);
            if (end == std::string::npos) break;
            const std::string line = text.substr(at, end - at);
            const std::size_t mark = line.find(" >> ");
            messages.push_back(mark == std::string::npos ? line : line.substr(mark + 4));
            at = end + 2;
        }
        return messages;
    }

    // The boxes of release 1.3's WAV reader for this many loads; none for Ogg or release 1.4.
    std::vector<std::string> WavBoxes(int loads) const {
        std::vector<std::string> boxes;
        if (!Is13() || IsOgg()) return boxes;
        for (int i = 0; i < loads; ++i) {
            boxes.push_back("Setting audio data...");
            boxes.push_back("Finished audio data...");
        }
        return boxes;
    }

    tonwerk::testing::TempDir dir;
    tonwerk::testing::ScopedCurrentDirectory current{dir.Path()};
    tonwerk::testing::MessageBoxRecorder boxes;
    tonwerk::testing::PlaybackRecorder observer;
    std::uint64_t heldBefore = 0;
    std::uint64_t decodedBefore = 0;
};

TEST_P(SharedLoads, TwoOverlappingRequestsDecodeTheFileOnceAndPlayItTwice) {
    const sg::Tone tone = ToneAt(440);
    Write(Name("horn"), tone);

    Play(Name("horn"));
    ASSERT_TRUE(test::WaitForEvent("submit", 1));
    Play(Name("horn"));
    ASSERT_TRUE(test::WaitForEvent("submit", 2));
    EXPECT_EQ(Decoded(), 1u);
    EXPECT_EQ(Held(), SampleBytes(tone)) << "the two voices hold one copy";

    PlayToTheEnd();
    const std::vector<TraceEvent> submits = Submits();
    ASSERT_EQ(submits.size(), 2u);
    EXPECT_EQ(submits[0].fields[1], std::to_string(SampleBytes(tone)));
    EXPECT_EQ(submits[1].fields[1], submits[0].fields[1]);
    EXPECT_EQ(submits[1].fields[2], submits[0].fields[2]);
    if (!IsOgg()) {
        EXPECT_EQ(submits[0].fields[2], tonwerk::testing::Md5Hex(sg::TonePcm(tone)));
    }
    EXPECT_EQ(tonwerk::testing::ParseTrace(test::Events(), "end").size(), 2u) << "each request plays it whole";
    EXPECT_EQ(boxes.Texts(), WavBoxes(2)) << "each request shows what a load of its own shows";
    EXPECT_EQ(Log(), std::vector<std::string>{});
    EXPECT_EQ(Held(), 0u) << "nothing outlives the voices";

    // Nothing was kept: the next request decodes the file again.
    Play(Name("horn"));
    PlayToTheEnd();
    EXPECT_EQ(Decoded(), 2u);
}

TEST_P(SharedLoads, AFileRewrittenWhileItPlaysIsLoadedAnew) {
    const sg::Tone before = ToneAt(440);
    const sg::Tone after = ToneAt(660);
    Write(Name("horn"), before);
    const std::filesystem::path path = dir / ("snd/" + Name("horn"));
    const auto written = std::filesystem::last_write_time(path);

    Play(Name("horn"));
    ASSERT_TRUE(test::WaitForEvent("submit", 1));
    Write(Name("horn"), after);  // in place: the same file, truncated and filled again
    if (std::filesystem::last_write_time(path) == written) {
        // The file system's clock ticks more coarsely than the test writes; a later write
        // would show it.
        std::filesystem::last_write_time(path, written + std::chrono::seconds(1));
    }
    Play(Name("horn"));
    ASSERT_TRUE(test::WaitForEvent("submit", 2));
    EXPECT_EQ(Decoded(), 2u);
    EXPECT_EQ(Held(), SampleBytes(before) + SampleBytes(after)) << "the first request keeps what it plays";

    PlayToTheEnd();
    const std::vector<TraceEvent> submits = Submits();
    ASSERT_EQ(submits.size(), 2u);
    EXPECT_NE(submits[1].fields[2], submits[0].fields[2]) << "the second request hears the new file";
    if (!IsOgg()) {
        EXPECT_EQ(submits[0].fields[2], tonwerk::testing::Md5Hex(sg::TonePcm(before)));
        EXPECT_EQ(submits[1].fields[2], tonwerk::testing::Md5Hex(sg::TonePcm(after)));
    }
    EXPECT_EQ(Held(), 0u);
}

// Two files, the second loaded while the first plays, under a budget of both but one byte, and
// then of both exactly.
TEST_P(SharedLoads, ALoadPastTheBudgetFailsAsALoadAndTheBudgetComesBackWithTheVoice) {
    const sg::Tone first = ToneAt(440);
    const sg::Tone second = ToneAt(550);
    Write(Name("first"), first);
    Write(Name("second"), second);
    const std::uint64_t both = SampleBytes(first) + SampleBytes(second);
    // An Ogg load reserves what the stream's length says before it decodes: the same bytes.
    setenv("TONWERK_TEST_SAMPLE_BUDGET", std::to_string(both - 1).c_str(), 1);

    Play(Name("first"));
    ASSERT_TRUE(test::WaitForEvent("submit", 1));
    Play(Name("second"));
    ASSERT_TRUE(WaitForThreadsLeft(1)) << "the second request ends after its only load failed";
    EXPECT_EQ(Submits().size(), 1u);
    EXPECT_EQ(Decoded(), 1u);
    EXPECT_EQ(Held(), SampleBytes(first));
    const auto skipped = observer.Of("skipped");
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_NE(skipped[0].path.find(Name("second")), std::string::npos) << skipped[0].path;
    EXPECT_NE(skipped[0].detail.find("limit"), std::string::npos) << skipped[0].detail;
    EXPECT_EQ(Log(), Is13() ? std::vector<std::string>{} : std::vector<std::string>{"Loading failed."});
    EXPECT_EQ(boxes.Texts(), WavBoxes(1)) << "a failed load shows no box";

    PlayToTheEnd();
    EXPECT_EQ(Held(), 0u);
    Play(Name("second"));
    ASSERT_TRUE(test::WaitForEvent("submit", 2)) << "alone, the second file fits";
    PlayToTheEnd();

    setenv("TONWERK_TEST_SAMPLE_BUDGET", std::to_string(both).c_str(), 1);
    Play(Name("first"));
    ASSERT_TRUE(test::WaitForEvent("submit", 3));
    Play(Name("second"));
    ASSERT_TRUE(test::WaitForEvent("submit", 4)) << "both fit the budget exactly";
    EXPECT_EQ(Held(), both);
    PlayToTheEnd();
    EXPECT_EQ(observer.Of("skipped").size(), 1u);
    EXPECT_EQ(Held(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, SharedLoads,
                         ::testing::Combine(::testing::ValuesIn(kFormats),
                                            ::testing::Values(Release::R13, Release::R14)),
                         tonwerk::testing::CaseAndReleaseName());

}  // namespace
