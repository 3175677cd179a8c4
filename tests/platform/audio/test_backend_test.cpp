// The output on the manual clock: exact event lines, fault injection, engines sharing the
// output, engine release with live voices, the end-of-buffer wait and the stall.
#include "platform/audio/testing/test_backend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/audio/audio_helpers.h"
#include "tests/support/files.h"
#include "tests/support/md5.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tonwerk::testing;
namespace test = tonwerk::audio::test;

// The body of each test runs between Install and Uninstall, so a test that changes the stall
// timeout, the linger or a fault does so after the backend is in place. The tests drive the manual
// clock themselves through test::Advance.
class TestBackend : public ::testing::Test {
protected:
    void SetUp() override { test::Install(); }
    void TearDown() override { test::Uninstall(); }
};

// Submits the bytes as the voice's one buffer and starts the voice.
void SubmitAndStart(IXAudio2SourceVoice* voice, const std::vector<std::uint8_t>& bytes) {
    // The ASSERTs end this helper but not the test that called it. Callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE, so that a refused submit or start stops them too.
    auto buffer = Buffer(bytes);
    ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
    ASSERT_EQ(voice->Start(), S_OK);
}

// Opens the session and makes a voice; its waits give up only after a minute.
IXAudio2SourceVoice* OpenWithLongStall(Session& s, const WAVEFORMATEX& format) {
    // The timeout is set before the session opens. With a minute to spare, a wait that comes back
    // quickly was ended by what the test did and not by the stall.
    test::SetStallTimeout(std::chrono::milliseconds(60000));
    s.Open();
    return s.Voice(format);
}

// An event line begins with its time, its kind and an id, so "0 engine 5" gives 5 for the kind
// "engine". Tests read ids this way instead of assuming their values.
int IdAfter(const std::string& line, const std::string& kind) {
    auto fields = Fields(line);
    EXPECT_GE(fields.size(), 3u) << line;
    EXPECT_EQ(fields[1], kind) << line;
    return fields.size() >= 3 ? std::stoi(fields[2]) : -1;
}

// Follows one voice through a whole life. 1600 bytes of 16-bit mono are 800 frames, at 8 frames a
// millisecond 100 ms. Started at 7, the voice ends at 7 + 40 + 59 + 1 = 107 and is destroyed 3 ms
// later, at 110.
TEST_F(TestBackend, WholeRoundGivesExactEventLines) {
    Session s;
    s.Open();
    IXAudio2SourceVoice* voice = s.Voice(Pcm(1, 8000, 16));
    auto bytes = Bytes(1600);  // 800 frames: 100 ms
    auto buffer = Buffer(bytes);
    ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
    test::Advance(7);  // a stopped voice consumes nothing
    ASSERT_EQ(voice->Start(0, 0), S_OK);

    // WaitForBufferEnd blocks, and this thread has to move the clock that ends it, so the wait
    // runs on a thread of its own.
    auto waited = std::async(std::launch::async, [voice] { return voice->WaitForBufferEnd(); });
    // The clock may move only once the other thread is in its wait. Otherwise the buffer could end
    // first, and the test would not show that the end wakes a waiter.
    ASSERT_TRUE(test::WaitForWaiters(1));
    test::Advance(40);
    XAUDIO2_VOICE_STATE state{};
    voice->GetState(&state);
    EXPECT_EQ(state.BuffersQueued, 1u);
    // 40 ms at 8000 Hz are 320 frames. The 7 ms before the start do not count.
    EXPECT_EQ(state.SamplesPlayed, 320u);
    test::Advance(59);
    voice->GetState(&state);
    EXPECT_EQ(state.BuffersQueued, 1u) << "one millisecond before its end";
    test::Advance(1);
    // Getting the result also makes sure that the other thread has left the voice before it is
    // destroyed below.
    EXPECT_TRUE(waited.get());
    voice->GetState(&state);
    EXPECT_EQ(state.BuffersQueued, 0u);
    EXPECT_EQ(state.SamplesPlayed, 800u);
    test::Advance(3);
    voice->DestroyVoice();
    s.Close();

    auto events = test::Events();
    ASSERT_EQ(events.size(), 7u);
    int engine = IdAfter(events[0], "engine");
    int id = IdAfter(events[1], "voice");
    auto v = std::to_string(id);
    auto e = std::to_string(engine);
    EXPECT_EQ(events[0], "0 engine " + e);
    EXPECT_EQ(events[1], "0 voice " + v + " " + e + " 1 1 8000 16");
    EXPECT_EQ(Fields(events[2]).size(), 5u);
    // The last field, the md5, is cut off at the last space, since
    // SubmitLineCarriesTheMd5OfTheSubmittedBytes checks it.
    EXPECT_EQ(events[2].substr(0, events[2].rfind(' ')), "0 submit " + v + " 1600");
    EXPECT_EQ(events[3], "7 start " + v);
    EXPECT_EQ(events[4], "107 end " + v);
    EXPECT_EQ(events[5], "110 destroy " + v);
    EXPECT_EQ(events[6], "110 release " + e);
}

TEST_F(TestBackend, TraceFileHoldsTheSameLinesAsTheEventList) {
    tonwerk::testing::TempDir dir;
    std::string trace = dir / "trace.txt";
    // The variable is set before the engine opens, and the file is read only after CloseOutput,
    // when the round is over. The second voice format here is 16-bit stereo, 4 bytes a frame.
    setenv("TONWERK_AUDIO_TRACE", trace.c_str(), 1);
    Session s;
    s.Open();
    IXAudio2SourceVoice* voice = s.Voice(Pcm(2, 44100, 16));
    // A tenth of a second: 17640 bytes are 4410 frames at 44100 Hz. The end therefore falls at
    // 100, although the clock moves to 250 in one step.
    auto bytes = Bytes(44100 * 4 / 10);
    ASSERT_NO_FATAL_FAILURE(SubmitAndStart(voice, bytes));
    test::Advance(250);
    voice->DestroyVoice();
    s.Close();
    unsetenv("TONWERK_AUDIO_TRACE");
    CloseOutput();

    const std::vector<std::string> lines = tonwerk::testing::ReadLines(trace);
    EXPECT_EQ(lines, test::Events());
    // One line each for engine, voice, submit, start, end, destroy and release, which puts the end
    // at index 4 and the destroy at index 5.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(Fields(lines[4])[0], "100") << "end";
    EXPECT_EQ(Fields(lines[5])[0], "250") << "destroy";
}

// The md5 field against the RFC 1321 test suite, across the padding boundaries. A voice
// refuses an empty buffer, so the suite's empty message is left out.
TEST_F(TestBackend, SubmitLineCarriesTheMd5OfTheSubmittedBytes) {
    // The bytes are held in a string owned by the case, so the pointer put into the buffer below
    // stays valid for the whole loop.
    struct Case {
        std::string bytes;
        const char* md5;
    };
    std::vector<Case> cases;
    for (const tonwerk::testing::Md5Vector& v : tonwerk::testing::kRfc1321Suite)
        if (!v.message.empty()) cases.push_back({std::string(v.message), v.digest});
    // A message far longer than those of the suite, to run the digest over many of its 64-byte
    // blocks.
    cases.push_back({std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"});
    Session s;
    s.Open();
    for (const Case& c : cases) {
        // A voice takes one buffer, so each message gets a new voice. In 8-bit mono a frame is one
        // byte, which makes a message of any length a whole number of frames.
        IXAudio2SourceVoice* voice = s.Voice(Pcm(1, 8000, 8));
        XAUDIO2_BUFFER buffer{};
        buffer.Flags = XAUDIO2_END_OF_STREAM;
        buffer.AudioBytes = static_cast<std::uint32_t>(c.bytes.size());
        buffer.pAudioData = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
        // Drops the voice line just written, and what earlier messages left, so the submit line
        // must be the single event.
        test::ClearEvents();
        ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
        auto events = test::Events();
        ASSERT_EQ(events.size(), 1u);
        auto fields = Fields(events[0]);
        ASSERT_EQ(fields.size(), 5u);
        EXPECT_EQ(fields[3], std::to_string(c.bytes.size()));
        EXPECT_EQ(fields[4], c.md5) << c.bytes.size() << " bytes";
        voice->DestroyVoice();
    }
    s.Close();
}

// One operation made to fail, and how far the round gets before it. A lastEvent of "none" means
// that not even the engine line is written.
struct FaultCase {
    const char* op;
    HRESULT code;
    const char* lastEvent;  // the event before the failing operation
};

// Takes Install and Uninstall from TestBackend and the parameter from WithParamInterface.
// TestWithParam would bring in a second ::testing::Test base.
class Faults : public TestBackend, public ::testing::WithParamInterface<FaultCase> {};

// Runs operations 2 to 7 and stops at the first failure; returns it.
HRESULT RunUntilFailure(std::vector<std::uint8_t>& bytes) {
    IXAudio2* engine = nullptr;
    HRESULT r = NewEngine(&engine);
    // Without an engine there is nothing to clean up, so this failure returns at once; the later
    // ones go through the cleanup below.
    if (FAILED(r)) return r;
    IXAudio2MasteringVoice* mastering = nullptr;
    IXAudio2SourceVoice* voice = nullptr;
    auto buffer = Buffer(bytes);
    WAVEFORMATEX format = Pcm(2, 44100, 16);
    // Each condition makes one call and keeps its result in r. The first failure enters its empty
    // branch and skips the calls after it; if none fails, r holds the result of Start.
    if (FAILED(r = engine->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR))) {
    } else if (FAILED(r = engine->CreateMasteringVoice(&mastering))) {
    } else if (FAILED(r = engine->CreateSourceVoice(&voice, &format))) {
    } else if (FAILED(r = voice->SubmitSourceBuffer(&buffer))) {
    } else if (FAILED(r = voice->Start(0, 0))) {
    }
    // Pointers start as null, so just the voices that were made are destroyed. They go before the
    // engine, which gives the order "destroy", "release" the test expects. r is left alone, so the
    // caller sees the code of the failed call.
    if (voice) voice->DestroyVoice();
    if (mastering) mastering->DestroyVoice();
    engine->Release();
    return r;
}

// A failing operation must return the injected code and leave no line of its own, while the
// cleanup after it is still logged.
TEST_P(Faults, OperationFailsWithItsCodeAndWritesNoEvent) {
    const FaultCase& c = GetParam();
    ASSERT_TRUE(test::SetFault(c.op, c.code));
    auto bytes = Bytes(400);
    EXPECT_EQ(RunUntilFailure(bytes), c.code);
    auto kinds = WithoutTimes(test::Events());
    std::vector<std::string> seen;
    // The kind alone, the text up to the first space: ids and digests do not matter here.
    for (auto& line : kinds) seen.push_back(line.substr(0, line.find(' ')));
    const std::vector<std::string> round = {"engine", "voice", "submit", "start"};
    std::vector<std::string> expected;
    // Takes the round up to and including lastEvent. For the fault "submit", lastEvent is "voice",
    // so the list is engine, voice, and with the cleanup destroy and release.
    if (std::string(c.lastEvent) != "none") {
        for (const auto& kind : round) {
            expected.push_back(kind);
            if (kind == c.lastEvent) break;
        }
    }
    // A destroy line is due only if a source voice was made; a release line only if there was an
    // engine.
    if (std::find(expected.begin(), expected.end(), "voice") != expected.end()) expected.push_back("destroy");
    if (!expected.empty()) expected.push_back("release");
    EXPECT_EQ(seen, expected);

    // The fault holds until cleared; afterwards the same round succeeds.
    EXPECT_EQ(RunUntilFailure(bytes), c.code);
    test::ClearFaults();
    EXPECT_EQ(RunUntilFailure(bytes), S_OK);
}

// Initialize, mastering and source share "engine" as their last event, because neither Initialize
// nor the mastering voice writes a line. The codes differ from case to case, so a fixed error code
// in the backend would not pass.
INSTANTIATE_TEST_SUITE_P(EachOperation, Faults,
                         ::testing::Values(FaultCase{"create", static_cast<HRESULT>(0x80040154u), "none"},
                                           FaultCase{"initialize", E_FAIL, "engine"},
                                           FaultCase{"mastering", XAUDIO2_E_DEVICE_INVALIDATED, "engine"},
                                           FaultCase{"source", E_OUTOFMEMORY, "engine"},
                                           FaultCase{"submit", XAUDIO2_E_INVALID_CALL, "voice"},
                                           FaultCase{"start", static_cast<HRESULT>(0x80070005u), "submit"}),
                         [](const auto& info) { return std::string(info.param.op); });

// A misspelled operation must be reported, or a fault test could run with no fault set.
TEST_F(TestBackend, UnknownFaultOpIsRefused) { EXPECT_FALSE(test::SetFault("play", E_FAIL)); }

// The second engine opens 10 ms after the first, and both voices start at 10. The voice of 200
// bytes must end at 210 and the one of 600 bytes at 610, so one clock serves both engines.
TEST_F(TestBackend, EnginesShareOneOutputAndTheirVoicesPlayTogether) {
    Session a, b;
    a.Open();
    test::Advance(10);
    b.Open();
    auto shortBytes = Bytes(200), longBytes = Bytes(600);  // 8-bit mono at 1000 Hz: 200 and 600 ms
    IXAudio2SourceVoice* va = a.Voice(Pcm(1, 1000, 8));
    IXAudio2SourceVoice* vb = b.Voice(Pcm(1, 1000, 8));
    // The voice of the first engine gets the long buffer. The ends then come in the opposite order
    // to the starts, and an event list sorted by voice would fail.
    auto ba = Buffer(longBytes), bb = Buffer(shortBytes);
    ASSERT_EQ(va->SubmitSourceBuffer(&ba), S_OK);
    ASSERT_EQ(vb->SubmitSourceBuffer(&bb), S_OK);
    ASSERT_EQ(va->Start(), S_OK);
    ASSERT_EQ(vb->Start(), S_OK);
    EXPECT_EQ(test::PlayingVoices(), 2);
    test::Advance(1000);  // one step past both ends: each ends at its own time
    EXPECT_EQ(test::PlayingVoices(), 0);
    va->DestroyVoice();
    vb->DestroyVoice();
    a.Close();
    b.Close();

    auto events = test::Events();
    std::vector<std::string> ends;
    for (auto& line : events)
        if (Fields(line)[1] == "end") ends.push_back(line);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(Fields(ends[0])[0], "210");
    EXPECT_EQ(Fields(ends[1])[0], "610");
    // Both engines were opened before either voice was made, so the first four lines are engine,
    // engine, voice, voice.
    int engineA = IdAfter(events[0], "engine"), engineB = IdAfter(events[1], "engine");
    EXPECT_NE(engineA, engineB);
    // Each voice line names its own engine.
    EXPECT_EQ(Fields(events[2])[3], std::to_string(engineA));
    EXPECT_EQ(Fields(events[3])[3], std::to_string(engineB));
}

// The engine's last release must clean up voices in three states: one that has played to its end,
// one still playing and one with a buffer but no start.
TEST_F(TestBackend, LastReleaseDestroysLiveVoicesAndTheMasteringVoice) {
    Session s;
    s.Open();
    auto bytes = Bytes(1000);
    std::vector<int> ids;
    for (int i = 0; i < 3; ++i) {
        IXAudio2SourceVoice* voice = s.Voice(Pcm(1, 1000, 8));
        auto buffer = Buffer(bytes);
        ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
        if (i < 2) {  // one playing, one ended, one never started
            ASSERT_EQ(voice->Start(), S_OK);
        }
        // The first voice lasts 1000 ms, so this step plays it out before the others are made. Of
        // the two voices started, one is then left playing.
        if (i == 0) test::Advance(1000);
    }
    EXPECT_EQ(test::PlayingVoices(), 1);
    s.engine->AddRef();
    EXPECT_EQ(s.engine->Release(), 1u) << "a counted reference keeps the engine";
    // From here on the list holds just what the last release writes: three destroy lines and then
    // the release line. The mastering voice goes without a line.
    test::ClearEvents();
    EXPECT_EQ(s.engine->Release(), 0u);
    EXPECT_EQ(test::PlayingVoices(), 0);
    auto kinds = WithoutTimes(test::Events());
    ASSERT_EQ(kinds.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(kinds[i].substr(0, 8), "destroy ");
    EXPECT_EQ(kinds[3].substr(0, 8), "release ");

    // The output is still there for the next engine.
    Session next;
    next.Open();
    next.Close();
}

// The stall is measured in real time, since the manual clock stands still during the wait. A false
// result leaves the buffer queued.
TEST_F(TestBackend, WaitReturnsFalseWhenTheOutputConsumesNothing) {
    test::SetStallTimeout(std::chrono::milliseconds(100));
    Session s;
    s.Open();
    auto bytes = Bytes(1000);
    struct Case {
        const char* name;
        bool start;
    };
    for (Case c : {Case{"started, clock stopped", true}, Case{"never started", false}}) {
        IXAudio2SourceVoice* voice = s.Voice(Pcm(1, 1000, 8));
        auto buffer = Buffer(bytes);
        ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
        if (c.start) {
            ASSERT_EQ(voice->Start(), S_OK);
        }
        // Half of the 1000 ms buffer. The started voice has consumed some but is not finished; the
        // other has consumed nothing, although the clock moved.
        test::Advance(500);
        EXPECT_FALSE(voice->WaitForBufferEnd()) << c.name;
        XAUDIO2_VOICE_STATE state{};
        voice->GetState(&state);
        EXPECT_EQ(state.BuffersQueued, 1u) << c.name;
        voice->DestroyVoice();
    }
    s.Close();
}

// Checks both ways of having nothing queued: before the first submit and after a buffer has ended.
// A wait that ran into the stall would return false after a minute.
TEST_F(TestBackend, WaitReturnsTrueAtOnceWhenNothingIsQueued) {
    Session s;
    IXAudio2SourceVoice* voice = OpenWithLongStall(s, Pcm(2, 48000, 16));
    EXPECT_TRUE(voice->WaitForBufferEnd());
    // One frame of 16-bit stereo. A millisecond at 48 kHz is 48 frames, so the step below takes
    // the clock well past its end.
    auto bytes = Bytes(4);
    ASSERT_NO_FATAL_FAILURE(SubmitAndStart(voice, bytes));
    test::Advance(1);
    EXPECT_TRUE(voice->WaitForBufferEnd());
    voice->DestroyVoice();
    s.Close();
}

// Closing the output under a blocked waiter must wake it with false, and calls that need the
// output must then report the lost device. Destroying the voice and closing the session still
// follow in the usual order.
TEST_F(TestBackend, ClosingTheOutputEndsWaitsAndFailsLaterCalls) {
    Session s;
    IXAudio2SourceVoice* voice = OpenWithLongStall(s, Pcm(1, 1000, 8));
    auto bytes = Bytes(1000);
    ASSERT_NO_FATAL_FAILURE(SubmitAndStart(voice, bytes));
    auto waited = std::async(std::launch::async, [voice] { return voice->WaitForBufferEnd(); });
    // Makes sure that the close meets a wait in progress, not one that begins after it.
    ASSERT_TRUE(test::WaitForWaiters(1));
    CloseOutput();
    EXPECT_FALSE(waited.get());
    EXPECT_FALSE(test::OutputOpen());
    IXAudio2SourceVoice* late = nullptr;
    WAVEFORMATEX format = Pcm(1, 1000, 8);
    EXPECT_EQ(s.engine->CreateSourceVoice(&late, &format), XAUDIO2_E_DEVICE_INVALIDATED);
    EXPECT_EQ(voice->Start(), XAUDIO2_E_DEVICE_INVALIDATED);
    voice->DestroyVoice();
    s.Close();
}

// The linger is real time too: the first half sets it long enough to open again within it, the
// second short enough to see it run out.
TEST_F(TestBackend, OutputOutlivesItsLastEngineByTheLinger) {
    test::SetLinger(std::chrono::milliseconds(60000));
    Session s;
    s.Open();
    test::Advance(25);
    s.Close();
    EXPECT_TRUE(test::OutputOpen());
    s.Open();  // the same output: its clock goes on
    // A new output would begin its clock at 0, so 25 shows that the old one was kept.
    EXPECT_EQ(test::Now(), 25u);
    s.Close();

    // Set before the next close, whose linger it is meant to shorten.
    test::SetLinger(std::chrono::milliseconds(1));
    s.Open();
    s.Close();
    // Closed off this thread once the linger is over.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The manual clock has no part in this, so the test polls in real time. The 20 seconds only
    // bound a failing run; a passing one leaves the loop as soon as the output is closed.
    while (test::OutputOpen() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(test::OutputOpen());
}

// Release 1.4 creates the engine on the script thread and plays on another.
TEST_F(TestBackend, EngineMadeOnOneThreadPlaysOnAnother) {
    // Two references are held while the player runs: the session's and the player's. The player's
    // Release must not end the engine; the one made by this thread afterwards must.
    Session s;
    s.Open();
    auto bytes = Bytes(500);
    s.engine->AddRef();  // the player's own reference
    std::thread player([&] {
        IXAudio2SourceVoice* voice = s.Voice(Pcm(1, 1000, 8));
        ASSERT_NO_FATAL_FAILURE(SubmitAndStart(voice, bytes));
        EXPECT_TRUE(voice->WaitForBufferEnd());
        voice->DestroyVoice();
        s.engine->Release();
    });
    // The voice must be playing and its wait begun before the clock moves. If the 500 ms passed
    // before the start, nothing would move the clock to the end of the buffer.
    ASSERT_TRUE(test::WaitForPlayingVoices(1));
    ASSERT_TRUE(test::WaitForWaiters(1));
    test::Advance(500);
    player.join();
    // With a timeout of zero this looks at the events as they are now: the player has dropped its
    // reference, and no release line may be there yet.
    EXPECT_FALSE(test::WaitForEvent("release", 1, std::chrono::milliseconds(0)));
    // Moves the last release to 505, so its line cannot be taken for one written when the player
    // let go at 500.
    test::Advance(5);
    s.engine->Release();  // the last reference ends the engine and its mastering voice
    EXPECT_EQ(test::Events().back().substr(0, 12), "505 release ");
}

// Walks through the required order, Initialize, mastering voice, source voice, buffer, and tries a
// call too early or with a bad argument at several steps. After each refusal the same objects go
// on to be used, so a refused call must not spoil them.
TEST_F(TestBackend, CallsRefusedOutOfOrderOrWithBadArguments) {
    IXAudio2* engine = nullptr;
    ASSERT_EQ(NewEngine(&engine), S_OK);
    IXAudio2MasteringVoice* mastering = nullptr;
    EXPECT_EQ(engine->CreateMasteringVoice(&mastering), XAUDIO2_E_INVALID_CALL) << "before Initialize";
    ASSERT_EQ(engine->Initialize(), S_OK);
    IXAudio2SourceVoice* voice = nullptr;
    WAVEFORMATEX format = Pcm(1, 8000, 16);
    EXPECT_EQ(engine->CreateSourceVoice(&voice, &format), XAUDIO2_E_INVALID_CALL) << "no mastering voice";
    ASSERT_EQ(engine->CreateMasteringVoice(&mastering), S_OK);
    WAVEFORMATEX bad = format;
    // One 16-bit sample is 2 bytes, so a block of 3 contradicts the rest of the format.
    bad.nBlockAlign = 3;
    EXPECT_EQ(engine->CreateSourceVoice(&voice, &bad), E_INVALIDARG);
    EXPECT_EQ(voice, nullptr);
    ASSERT_EQ(engine->CreateSourceVoice(&voice, &format), S_OK);
    // Zeroed, it has no bytes and no data pointer. The refusal must leave the voice free to take
    // the real buffer that follows.
    XAUDIO2_BUFFER empty{};
    EXPECT_EQ(voice->SubmitSourceBuffer(&empty), XAUDIO2_E_INVALID_CALL);
    auto bytes = Bytes(100);
    auto buffer = Buffer(bytes);
    ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
    EXPECT_EQ(voice->SubmitSourceBuffer(&buffer), XAUDIO2_E_INVALID_CALL) << "one buffer per voice";
    voice->DestroyVoice();
    mastering->DestroyVoice();
    engine->Release();
    auto kinds = WithoutTimes(test::Events());
    // Refused calls write nothing, and as the voice is not started there is no start or end line.
    EXPECT_EQ(kinds.size(), 5u) << "engine, voice, submit, destroy, release";
}

}  // namespace

namespace {

using namespace tonwerk::testing;
namespace test = tonwerk::audio::test;

// StartAfter on the manual clock: where the voice's first frame falls, by what happened to the
// voice it follows. Voices are 8-bit mono at 1000 Hz, so a byte is a millisecond.
struct AfterCase {
    const char* name;
    int firstMs;             // the voice it follows: its length (0: there is none)
    int advanceBeforeMs;     // clock moved between the first's start and the StartAfter call
    bool destroyFirstEarly;  // the first is destroyed before its end (a stalled wait)
    bool destroyFirstAtEnd;  // the first is destroyed right at its end
    int expectedStartMs;
};

// The id of the index-th voice that was made.
int IdAfterVoice(const std::vector<std::string>& events, int index) {
    // index goes down only on voice lines, because the test for the kind comes before it in the
    // condition. With index 1 the first voice line lowers it to 0 and the second one matches.
    // Fewer voices than asked for give -1.
    for (const std::string& line : events) {
        const auto f = Fields(line);
        if (f.size() > 2 && f[1] == "voice" && index-- == 0) return std::stoi(f[2]);
    }
    return -1;
}

// GoogleTest finds this overload by the type's namespace and prints the case's name in place of
// its raw bytes.
void PrintTo(const AfterCase& c, std::ostream* os) { *os << c.name; }

class StartAfter : public ::testing::TestWithParam<AfterCase> {
protected:
    void SetUp() override { test::Install(); }
    void TearDown() override { test::Uninstall(); }
};

TEST_P(StartAfter, TheVoiceStartsWhereItsPredecessorLeavesOff) {
    const AfterCase& c = GetParam();
    Session s;
    s.Open();
    // At least one byte even when there is no first voice, so the vector is not empty; in that
    // case it goes unused.
    const auto firstBytes = Bytes(static_cast<std::size_t>(std::max(c.firstMs, 1)));
    const auto secondBytes = Bytes(100, 9);
    IXAudio2SourceVoice* first = nullptr;
    if (c.firstMs) {
        first = s.Voice(Pcm(1, 1000, 8));
        auto buffer = Buffer(firstBytes);
        ASSERT_EQ(first->SubmitSourceBuffer(&buffer), S_OK);
        ASSERT_EQ(first->Start(), S_OK);
    }
    test::Advance(static_cast<std::uint32_t>(c.advanceBeforeMs));
    IXAudio2SourceVoice* second = s.Voice(Pcm(1, 1000, 8));
    auto buffer = Buffer(secondBytes);
    ASSERT_EQ(second->SubmitSourceBuffer(&buffer), S_OK);
    // first is null when the case has no first voice, which must act like a plain start.
    ASSERT_EQ(second->StartAfter(first), S_OK);
    // Destroyed with the clock still at the time of the StartAfter call. With 300 and 120 the
    // second voice may not wait for 300 any more and must start at 120.
    if (c.destroyFirstEarly) {
        first->DestroyVoice();
        first = nullptr;
    }
    if (c.destroyFirstAtEnd) {
        // Brings the clock exactly to the first voice's end: with 300 and 120 it moves 180 ms. The
        // join has then been reached, and the destroy must not shift it.
        test::Advance(static_cast<std::uint32_t>(c.firstMs - c.advanceBeforeMs));
        first->DestroyVoice();
        first = nullptr;
    }
    // Enough for the 100 ms voice to end in every case; the latest start still ahead is at most
    // 180 ms away.
    test::Advance(1000);
    XAUDIO2_VOICE_STATE state{};
    second->GetState(&state);
    EXPECT_EQ(state.BuffersQueued, 0u);
    EXPECT_EQ(state.SamplesPlayed, 100u);
    second->DestroyVoice();
    // The early branches set first to null, so it is not destroyed twice.
    if (first) first->DestroyVoice();
    s.Close();

    // Voice lines come in the order the voices were made, so the second voice is number 1 after a
    // first voice and number 0 without one.
    const std::string id = std::to_string(IdAfterVoice(test::Events(), c.firstMs ? 1 : 0));
    // Optional, so that a missing start or end line fails the test instead of passing as time 0.
    std::optional<int> start, end;
    for (const std::string& line : test::Events()) {
        const auto f = Fields(line);
        if (f.size() == 3 && f[2] == id && f[1] == "start") start = std::stoi(f[0]);
        if (f.size() == 3 && f[2] == id && f[1] == "end") end = std::stoi(f[0]);
    }
    ASSERT_TRUE(start && end);
    EXPECT_EQ(*start, c.expectedStartMs);
    EXPECT_EQ(*end - *start, 100) << "the whole voice plays";
}

// When the first voice is still playing, its end decides: 300, not 120. When it ended at 300 and
// the call comes at 450, the start is 450, not back at the end.
INSTANTIATE_TEST_SUITE_P(Cases, StartAfter,
                         ::testing::Values(AfterCase{"JoinsAPlayingVoice", 300, 120, false, false, 300},
                                           AfterCase{"AfterAVoiceThatHasEndedStartsNow", 300, 450, false, false, 450},
                                           AfterCase{"WithoutAVoiceStartsNow", 0, 70, false, false, 70},
                                           AfterCase{"DestroyingItAtItsEndChangesNothing", 300, 120, false, true, 300},
                                           AfterCase{"DestroyingItBeforeItsEndStartsNow", 300, 120, true, false, 120}),
                         [](const ::testing::TestParamInfo<AfterCase>& info) { return std::string(info.param.name); });

// The order of starts and ends, in the event list and in the trace file alike: in time order,
// a voice's start before its end, and at a join the end before the start, also when several
// fall into one move of the clock. Voices are 16-bit mono at the output's 48 kHz, so a frame
// of a voice is a frame of the clock.
struct PlannedVoice {
    // In frames of the 48 kHz clock, 48 to a millisecond.
    int frames;
    int after;  // the voice it starts after (an index, started before it), -1: started at once
};

// The expected lines name voices by their index in the plan, so they do not depend on the ids the
// backend hands out.
struct OrderCase {
    const char* name;
    std::vector<PlannedVoice> voices;   // scheduled in this order
    std::vector<std::string> expected;  // "start 0", "end 2": the planned voice by its index
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

// In the second case voice 2 follows voice 0 and voice 1 follows voice 2, so they play over frames
// 0 to 480, 480 to 960 and 960 to 1440. In the third, three one-frame voices fit within the first
// 48 frames, so millisecond times cannot show their order; the order of the lines must. In the
// last, voice 2 runs from 960 to 1008, long before voice 1 ends at 4800.
const OrderCase kOrderCases[] = {
    {"EndsInTheOrderOfTheirFrames",
     {{1440, -1}, {480, -1}, {960, -1}},
     {"start 0", "start 1", "start 2", "end 1", "end 2", "end 0"}},
    {"StartsInTheOrderOfTheirFrames",
     {{480, -1}, {480, 2}, {480, 0}},
     {"start 0", "end 0", "start 2", "end 2", "start 1", "end 1"}},
    {"OneFrameVoicesInOneMillisecond",
     {{1, -1}, {1, 0}, {1, 1}},
     {"start 0", "end 0", "start 1", "end 1", "start 2", "end 2"}},
    {"AShortVoiceJoinsWhileALongOnePlays",
     {{960, -1}, {4800, -1}, {48, 0}},
     {"start 0", "start 1", "end 0", "start 2", "end 2", "end 1"}},
};

class EventOrder : public ::testing::TestWithParam<OrderCase> {
protected:
    void SetUp() override { test::Install(); }
    void TearDown() override {
        // Done here rather than in the test, so that the variable is gone for later tests even if
        // an ASSERT leaves the body early.
        unsetenv("TONWERK_AUDIO_TRACE");
        test::Uninstall();
    }
};

TEST_P(EventOrder, StartsAndEndsComeInTimeOrder) {
    const OrderCase& c = GetParam();
    tonwerk::testing::TempDir dir;
    const std::string trace = dir / "trace.txt";
    setenv("TONWERK_AUDIO_TRACE", trace.c_str(), 1);
    Session s;
    s.Open();
    // Keeps the samples alive until the test ends. When the outer vector grows, the inner ones are
    // moved, and their bytes stay at the same address.
    std::vector<std::vector<std::uint8_t>> samples;
    std::vector<IXAudio2SourceVoice*> voices;
    for (const PlannedVoice& v : c.voices) {
        samples.push_back(Bytes(static_cast<std::size_t>(v.frames) * 2));
        voices.push_back(s.Voice(Pcm(1, 48000, 16)));
        auto buffer = Buffer(samples.back());
        ASSERT_EQ(voices.back()->SubmitSourceBuffer(&buffer), S_OK);
    }
    std::vector<bool> scheduled(voices.size(), false);
    // A voice may follow one with a higher index, so the list is gone through again until each has
    // started. In the second case the first round starts 0 and 2, and voice 1 has to wait for the
    // second round. As many rounds as voices suffice for a plan without cycles. The clock stands
    // still meanwhile, so the joins are all planned before any frame plays.
    for (std::size_t round = 0; round < voices.size(); ++round)
        for (std::size_t i = 0; i < voices.size(); ++i) {
            const int after = c.voices[i].after;
            if (scheduled[i] || (after >= 0 && !scheduled[static_cast<std::size_t>(after)])) continue;
            ASSERT_EQ(after < 0 ? voices[i]->Start() : voices[i]->StartAfter(voices[static_cast<std::size_t>(after)]),
                      S_OK);
            scheduled[i] = true;
        }
    // 1000 ms are 48000 frames, and the latest end in the cases is at 4800. The backend has to
    // sort out the whole sequence within this one step.
    test::Advance(1000);  // one move of the clock past every end
    for (IXAudio2SourceVoice* voice : voices) voice->DestroyVoice();
    s.Close();
    CloseOutput();

    // Built from the voice lines, which come in the order the voices were made, that is, in the
    // order of the plan.
    std::map<std::string, std::string> index;  // voice id -> planned index
    int made = 0;
    for (const std::string& line : test::Events()) {
        const auto f = Fields(line);
        if (f.size() > 2 && f[1] == "voice") index[f[2]] = std::to_string(made++);
    }
    for (const auto& [source, lines] :
         {std::pair{"events", test::Events()}, std::pair{"trace file", tonwerk::testing::ReadLines(trace)}}) {
        SCOPED_TRACE(source);
        std::vector<std::string> order;
        // Starts below 0 so that the first line, at time 0, passes. Equal times are allowed, since
        // several events can share a millisecond.
        long previous = -1;
        for (const std::string& line : lines) {
            const auto f = Fields(line);
            ASSERT_GE(f.size(), 2u) << line;
            EXPECT_GE(std::stol(f[0]), previous) << "out of time order: " << line;
            previous = std::stol(f[0]);
            if (f[1] == "start" || f[1] == "end") order.push_back(f[1] + " " + index[f[2]]);
        }
        EXPECT_EQ(order, c.expected);
    }
}

// The names become part of the test names, so they must be unique within the suite and hold just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, EventOrder, ::testing::ValuesIn(kOrderCases),
                         [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

}  // namespace
