// Playback of release 1.4 on the test backend: the output made on the calling thread, the
// phases one after the other, the log lines of output and loading failures.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/xaudio2.h"
#include "platform/platform.h"
#include "platform/playback_monitor.h"
#include "release14/Playback.h"
#include "tests/release14/playback_fixture.h"
#include "tests/support/playback_recorder.h"
#include "tools/soundgen/soundgen.h"

namespace {

namespace sg = tonwerk::soundgen;
using namespace release14;
using tonwerk::testing::Event;
using tonwerk::testing::ParsedEvents;
namespace audio_test = tonwerk::audio::test;

// A short tone whose sample rate tells the phases apart in the voice events.
sg::Tone ShortTone(std::uint32_t rate) {
    sg::Tone tone;
    // The rate is the one property that varies, so a voice event's rate can be traced back to its
    // file.
    tone.rate = rate;
    tone.seconds = 0.1;
    tone.bits = 16;
    return tone;
}

sg::Bytes ToneWav(std::uint32_t rate) { return sg::PcmWav(ShortTone(rate)); }

// A job for files in "Files/", the slots filled in the order given.
PlayJob FilesJob(std::initializer_list<std::pair<PhaseSlot, const wchar_t*>> files) {
    PlayJob job;
    job.folder = L"Files/";
    // Slots left out of the list keep what PlayJob gives them, and a slot named twice keeps the
    // later name.
    for (const auto& [slot, name] : files) job.phaseFiles[slot] = name;
    return job;
}

class Playback : public tonwerk::testing::PlaybackFixture {
protected:
    // The path is relative to the temp folder and needs the "Files/" prefix, while FilesJob takes
    // the bare name because the job carries the folder.
    void WriteSound(const std::string& relative, const sg::Bytes& bytes) {
        dir->Write(relative, std::string(bytes.begin(), bytes.end()));
    }
    // The sample rates of the voices, in the order they were created.
    std::vector<std::string> VoiceRates() {
        std::vector<std::string> rates;
        // Field 4 of a voice event holds the sample rate. Using at() makes a shorter event throw
        // instead of reading past its end.
        for (const Event& voice : ParsedEvents("voice")) rates.push_back(voice.fields.at(4));
        return rates;
    }
};

TEST_F(Playback, UpperCaseWavExtensionPlaysToItsEnd) {
    WriteSound("Files/horn.WAV", ToneWav(22050));
    StartPlayback(FilesJob({{Main, L"horn.WAV"}}));
    ASSERT_TRUE(PlayOut());

    std::vector<std::string> kinds;
    for (const Event& event : ParsedEvents()) kinds.push_back(event.kind);
    // The whole trace is compared, so an extra event fails as well as a missing one. The voice has
    // to be destroyed before the engine is released.
    EXPECT_EQ(kinds, (std::vector<std::string>{"engine", "voice", "submit", "start", "end", "destroy", "release"}));
    const std::vector<Event> voices = ParsedEvents("voice");
    ASSERT_EQ(voices.size(), 1u);
    // Fields 0 and 1 are compared with themselves, so they may hold anything. The check pins the
    // other four and the total of six fields.
    EXPECT_EQ(voices[0].fields,
              (std::vector<std::string>{voices[0].fields[0], voices[0].fields[1], "1", "1", "22050", "16"}));
    // The submitted size is in bytes, two for each 16-bit frame of one channel: 0.1 s at 22050 Hz
    // is about 2205 frames, so about 4410 bytes.
    EXPECT_EQ(ParsedEvents("submit").at(0).fields.at(1), std::to_string(sg::FrameCount(ShortTone(22050)) * 2));
    EXPECT_EQ(LogText(), "");
}

TEST_F(Playback, PhasesPlayInOrderAndAMissingFileIsLoggedOnce) {
    WriteSound("Files/premain.wav", ToneWav(11025));
    WriteSound("Files/main.wav", ToneWav(22050));
    WriteSound("Files/postmain.wav", ToneWav(44100));
    // Slot order decides, whatever order the slots are filled in.
    StartPlayback(
        FilesJob({{PostMain, L"postmain.wav"}, {Pre, L"missing.wav"}, {Main, L"main.wav"}, {PreMain, L"premain.wav"}}));
    ASSERT_TRUE(PlayOut());

    // The missing file sits in the earliest slot used here, so these three rates also show that a
    // failed load does not stop the later phases.
    EXPECT_EQ(VoiceRates(), (std::vector<std::string>{"11025", "22050", "44100"}));
    // Each file starts only after the one before has ended.
    const std::vector<Event> starts = ParsedEvents("start");
    const std::vector<Event> ends = ParsedEvents("end");
    // Both sizes are asserted first because the loop below uses one index for both lists.
    ASSERT_EQ(starts.size(), 3u);
    ASSERT_EQ(ends.size(), 3u);
    // Start 1 is compared with end 0, start 2 with end 1. Equal times pass, since a file may start
    // in the same millisecond in which the last one ended.
    for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_GE(starts[i].ms, ends[i - 1].ms) << i;
    EXPECT_EQ(LogMessages(), std::vector<std::string>{"Loading failed."});
}

TEST_F(Playback, SameFileInTwoSlotsPlaysTwiceAndBadFilesAreLogged) {
    WriteSound("Files/a.wav", ToneWav(11025));
    // The samples are silence, as 128 is the midpoint of unsigned 8-bit audio. The rate of 8000
    // would show up in VoiceRates if this file or text.wav were played.
    WriteSound("Files/list.wav", sg::RiffFile({sg::FmtChunk(1, 1, 8000, 8), sg::ListChunk("INFO", {}),
                                               sg::DataChunk(sg::Bytes(100, 128))}));
    WriteSound("Files/text.wav", sg::RiffFile({sg::FmtChunk(1, 1, 8000, 8), sg::DataChunk(sg::Bytes(100, 128)),
                                               sg::ListChunk("adtl", {sg::LtxtChunk(1, "t")})}));
    // The bytes are those of a.wav, so it is the extension and not the content that makes this
    // file fail.
    WriteSound("Files/a.mp3", ToneWav(11025));
    StartPlayback(FilesJob({{PrePre, L"a.wav"},
                            {Pre, L"list.wav"},      // LIST between fmt and data
                            {PostPre, L"text.wav"},  // no data: skipped without a line
                            {PreMain, L"a.mp3"},
                            {PostPost, L"a.wav"}}));
    ASSERT_TRUE(PlayOut());
    EXPECT_EQ(VoiceRates(), (std::vector<std::string>{"11025", "11025"}));
    // Three files are not played but two lines are expected: one for list.wav and one for a.mp3.
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"Loading failed.", "Loading failed."}));
}

TEST_F(Playback, EmptyJobMakesAnEngineAndAThreadThatPlaysNothing) {
    StartPlayback(PlayJob());
    ASSERT_TRUE(PlayOut());
    std::vector<std::string> kinds;
    for (const Event& event : ParsedEvents()) kinds.push_back(event.kind);
    EXPECT_EQ(kinds, (std::vector<std::string>{"engine", "release"}));
    EXPECT_EQ(LogText(), "");
}

TEST_F(Playback, RequestsInQuickSuccessionPlayAtTheSameTime) {
    WriteSound("Files/a.wav", ToneWav(11025));
    const PlayJob job = FilesJob({{Main, L"a.wav"}});
    StartPlayback(job);
    StartPlayback(job);
    // PlayOut is not called, so the first file is still sounding when the second request starts.
    // If requests were queued, two voices would not play together.
    ASSERT_TRUE(audio_test::WaitForPlayingVoices(2));
    // Each request makes its own engine, even for the same job.
    EXPECT_EQ(ParsedEvents("engine").size(), 2u);
}

// ---------------------------------------------------------------- output failures

struct OutputFault {
    const char* name;
    const char* op;
    // Unsigned, because codes such as 0x80004005 do not fit a signed 32-bit value without
    // narrowing. The test casts the code when it sets the fault.
    std::uint32_t code;
    std::vector<std::string> lines;
};

class OutputFailure : public tonwerk::testing::PlaybackFixture, public ::testing::WithParamInterface<OutputFault> {};

TEST_P(OutputFailure, IsLoggedAndStartsNoThread) {
    const OutputFault& c = GetParam();
    const sg::Bytes wav = ToneWav(11025);
    dir->Write("Files/a.wav", std::string(wav.begin(), wav.end()));
    // The fault has to be in place before StartPlayback, which makes the output during the call.
    ASSERT_TRUE(audio_test::SetFault(c.op, static_cast<std::int32_t>(c.code)));
    StartPlayback(FilesJob({{Main, L"a.wav"}}));

    // A started thread would count itself before StartPlayback returns, and on the manual
    // clock it could not have finished its file: so none was started, and no pause was made.
    EXPECT_EQ(tonwerk::playback::ActiveThreads(), 0);
    EXPECT_TRUE(ParsedEvents("voice").empty());
    EXPECT_TRUE(ParsedEvents("submit").empty());
    // An engine that was made is released again.
    EXPECT_EQ(ParsedEvents("engine").size(), ParsedEvents("release").size());
    // The order of the lines counts too: first the step that failed, then the general failure.
    EXPECT_EQ(LogMessages(), c.lines);
}

// An unknown code is logged as a sign-extended 64-bit number: 0x80004005 becomes
// 0xFFFFFFFF80004005, which is 18446744071562084357 in decimal. That case also expects an empty
// message between its two lines, which the known codes do not have.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputFailure,
    ::testing::Values(OutputFault{"CreateUnknownCode",
                                  "create",
                                  0x80004005,
                                  {"Create XAudio Device: Unknown error 18446744071562084357.", "",
                                   "Failed to initialize the Tonwerk."}},
                      OutputFault{"Initialize",
                                  "initialize",
                                  0x88960001,
                                  {"Create XAudio Device: Invalid call.", "Failed to initialize the Tonwerk."}},
                      OutputFault{"MasteringOutOfMemory",
                                  "mastering",
                                  0x8007000E,
                                  {"Create Mastering Voice: Out of memory.", "Failed to initialize the Tonwerk."}},
                      OutputFault{
                          "MasteringDeviceInvalidated",
                          "mastering",
                          0x88960004,
                          {"Create Mastering Voice: Device invalidated.", "Failed to initialize the Tonwerk."}}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------- voice failures

struct VoiceFault {
    // Also used as the test name suffix, so it may hold only characters that GoogleTest allows in
    // names.
    const char* op;
    std::size_t voices;   // voice events per file
    std::size_t submits;  // submit events per file
};

class VoiceFailure : public tonwerk::testing::PlaybackFixture, public ::testing::WithParamInterface<VoiceFault> {};

TEST_P(VoiceFailure, SkipsTheFileWithoutALogLineAndGoesOn) {
    const VoiceFault& c = GetParam();
    const sg::Bytes wav = ToneWav(11025);
    dir->Write("Files/a.wav", std::string(wav.begin(), wav.end()));
    ASSERT_TRUE(audio_test::SetFault(c.op, static_cast<std::int32_t>(0x88960001u)));
    // Two slots are filled so that the second shows the thread going on after the first has
    // failed. The fault stays set for both, hence the factor of 2 below.
    StartPlayback(FilesJob({{Main, L"a.wav"}, {PostMain, L"a.wav"}}));
    ASSERT_TRUE(PlayOut());
    EXPECT_EQ(ParsedEvents("voice").size(), 2 * c.voices);
    EXPECT_EQ(ParsedEvents("submit").size(), 2 * c.submits);
    EXPECT_EQ(ParsedEvents("destroy").size(), 2 * c.voices);  // every voice made is destroyed
    // This holds for the "start" fault as well: a start that fails leaves no start event.
    EXPECT_TRUE(ParsedEvents("start").empty());
    // One engine serves both files and is released once, after failures too.
    EXPECT_EQ(ParsedEvents("release").size(), 1u);
    EXPECT_EQ(LogText(), "");
}

// Each row fails one step later than the one before. With "submit", a file gets a voice but no
// submit event, so two files give 2 voices and 0 submits; with "start" they give 2 and 2.
INSTANTIATE_TEST_SUITE_P(Cases, VoiceFailure,
                         ::testing::Values(VoiceFault{"source", 0, 0}, VoiceFault{"submit", 1, 0},
                                           VoiceFault{"start", 1, 1}),
                         [](const auto& info) { return std::string(info.param.op); });

// ---------------------------------------------------------------- what a host sees

TEST_F(Playback, HostSeesEachFileStartEndOrBeSkipped) {
    WriteSound("Files/a.wav", ToneWav(11025));
    tonwerk::testing::PlaybackRecorder recorder;
    // Set before playback starts, so that the skipped first file is recorded.
    tonwerk::playback::SetObserver(&recorder);
    StartPlayback(FilesJob({{Pre, L"gone.wav"}, {Main, L"a.wav"}}));
    // The result is not asserted: a fatal assertion would return before the observer is cleared
    // and leave it pointing at the destroyed recorder.
    PlayOut();
    tonwerk::playback::SetObserver(nullptr);
    const auto entries = recorder.Entries();
    // A skipped file gives one entry and a played file two, which makes three.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].kind, "skipped");
    EXPECT_EQ(entries[0].path, "Files/gone.wav");
    // rfind with position 0 tests for a prefix, so the detail may go on after the message.
    EXPECT_EQ(entries[0].detail.rfind("Loading failed.", 0), 0u) << entries[0].detail;
    EXPECT_EQ(entries[1].kind, "started");
    EXPECT_EQ(entries[1].path, "Files/a.wav");
    // The length comes from whole frames: 0.1 s at 11025 Hz would be 1102.5 frames, so the exact
    // value is not 0.1.
    EXPECT_DOUBLE_EQ(entries[1].seconds, sg::FrameCount(ShortTone(11025)) / 11025.0);
    EXPECT_EQ(entries[2].kind, "ended");
    EXPECT_EQ(entries[2].path, "Files/a.wav");
}

}  // namespace
