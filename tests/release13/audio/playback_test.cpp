// The playback thread against the in-process test backend: the manual clock makes the order
// and the length of every voice exact, and faults can be injected into each operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/audio/testing/test_backend.h"
#include "platform/playback_monitor.h"
#include "release13/audio/PlayJob.h"
#include "release13/audio/Playability.h"
#include "release13/audio/Playback.h"
#include "tests/release13/audio/test_helpers.h"
#include "tests/support/md5.h"
#include "tests/support/message_boxes.h"
#include "tests/support/playback_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trace.h"
#include "tools/soundgen/soundgen.h"

namespace {

using namespace tonwerk::soundgen;
namespace test = tonwerk::audio::test;
using release13::PlayJob;

using Event = tonwerk::testing::TraceEvent;

// Parses a snapshot of the backend's trace at the moment of the call. Tests therefore take it
// after the playback threads have ended; taken earlier, it would lack the lines still to come.
std::vector<Event> ParsedEvents() { return tonwerk::testing::ParseTrace(test::Events()); }

// Keeps the trace order, so index 0 is the earliest event of that kind. The tests rely on this
// when they match voices to phases by position.
std::vector<Event> OfKind(const std::vector<Event>& events, const std::string& kind) {
    std::vector<Event> found;
    std::copy_if(events.begin(), events.end(), std::back_inserter(found),
                 [&](const Event& e) { return e.kind == kind; });
    return found;
}

// The event of a kind for one voice id; ms 0 and kind empty when there is none.
Event For(const std::vector<Event>& events, const std::string& kind, const std::string& voice) {
    // The first field of a voice's event is its id. The check for empty fields comes first because
    // an event without fields would otherwise be indexed out of range.
    for (const Event& e : events)
        if (e.kind == kind && !e.fields.empty() && e.fields[0] == voice) return e;
    // A default event has an empty kind, which lets a test prove that something did not happen by
    // checking For(...).kind.empty().
    return {};
}

// The three short tones differ in rate, channels or bit width, so a job that plays them in turn
// also shows that each phase gets a voice in its own format.
const Tone kA{440, 0.1, 22050, 1, 16, 0.5};  // 100 ms
const Tone kB{330, 0.2, 22050, 2, 16, 0.5};  // 200 ms, as Ogg Vorbis
const Tone kC{550, 0.05, 8000, 1, 8, 0.5};   // 50 ms
// One second, ten times as long as kA, so a second request can start and finish while this one is
// still sounding.
const Tone kLong{220, 1.0, 22050, 1, 16, 0.5};

// Fixture whose playback threads run on the backend's manual clock. Members are destroyed in
// reverse order, so the working directory is restored before the temporary folder it points into
// goes away.
class Playback : public ::testing::Test {
protected:
    Playback() : cwd(dir.Path()) {}

    void SetUp() override {
        // The backend and the observer are in place before the test body can start a playback
        // thread, so no voice or report escapes the records.
        test::Install();
        tonwerk::playback::SetObserver(&observer);
        WriteWav("snd/a.wav", kA);
        WriteWav("snd/c.wav", kC);
        WriteWav("snd/long.wav", kLong);
        Write("snd/b.ogg", ToneOgg(kB));
    }

    void TearDown() override {
        // Threads still waiting on the manual clock end through the stall timeout.
        test::SetStallTimeout(std::chrono::milliseconds(10));
        // The threads have to be gone before the next two lines, because until then they may still
        // report to the observer and use the backend.
        tonwerk::playback::WaitForThreads();
        tonwerk::playback::SetObserver(nullptr);
        test::Uninstall();
    }

    // Paths are relative to the temporary folder, which is also the current directory, so a job
    // can name the same files as snd/ plus the name.
    void Write(const std::string& relative, const Bytes& bytes) {
        dir.Write(relative, std::string(bytes.begin(), bytes.end()));
    }
    void WriteWav(const std::string& relative, const Tone& tone) { Write(relative, PcmWav(tone)); }

    // Lets `voices` voices play one after the other to their ends, then waits for the threads.
    // The clock moves only while the thread waits for a voice, in steps shorter than any phase,
    // so each next phase is scheduled before the one it follows ends.
    void PlayThrough(int voices) {
        // An ASSERT here leaves this helper but not the calling test, which goes on to its own
        // checks. Without a started voice the loop below would have nothing to drive.
        ASSERT_TRUE(test::WaitForEvent("start", 1)) << "no voice started";
        ASSERT_TRUE(test::WaitForWaiters(1));  // the thread blocks in its wait, it does not spin
        // Real time, not the manual clock: it bounds the loop if a thread never finishes, however
        // far the manual clock has moved.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (tonwerk::playback::ActiveThreads() > 0 && std::chrono::steady_clock::now() < giveUp) {
            // While the thread is loading or switching phases there is no waiter, so the call
            // gives up after 1 ms and the clock stands still. The 5 ms step is well below the
            // shortest phase, 50 ms.
            if (test::WaitForWaiters(1, std::chrono::milliseconds(1))) test::Advance(5);
        }
        tonwerk::playback::WaitForThreads();
        // The zero timeout makes this a check of what is already recorded, since no further start
        // can come once the threads have ended.
        EXPECT_TRUE(test::WaitForEvent("start", voices, std::chrono::milliseconds(0))) << voices << " voices";
    }

    static PlayJob Job(std::initializer_list<std::pair<release13::PhaseSlot, std::string>> files,
                       const std::string& folder = "snd/") {
        PlayJob job;
        job.folder = folder;
        // The slot is the index, so the order in which a test lists its files has no influence on
        // the order of play. Slots not listed keep their default.
        for (const auto& [slot, name] : files) job.phaseFiles[slot] = name;
        return job;
    }

    tonwerk::testing::TempDir dir;
    tonwerk::testing::ScopedCurrentDirectory cwd;
    tonwerk::testing::MessageBoxRecorder boxes;
    tonwerk::testing::PlaybackRecorder observer;
};

// Plays three formats in neighbouring slots and then examines one trace from several sides:
// samples, times, the order of lines per voice, the overlap of voices and the observer's reports.
TEST_F(Playback, PhasesPlayInOrderEachAfterThePreviousEnded) {
    release13::StartPlayback(
        Job({{release13::PreMain, "a.wav"}, {release13::Main, "b.ogg"}, {release13::PostMain, "c.wav"}}));
    PlayThrough(3);

    const std::vector<Event> events = ParsedEvents();
    // One engine serves the whole job. Being first and last in the trace, its creation and release
    // enclose the life of all three voices.
    ASSERT_EQ(OfKind(events, "engine").size(), 1u);
    EXPECT_EQ(events.front().kind, "engine");
    EXPECT_EQ(events.back().kind, "release");
    const std::vector<Event> voices = OfKind(events, "voice");
    ASSERT_EQ(voices.size(), 3u);

    struct Expected {
        std::vector<std::string> format;  // tag, channels, rate, bits
        // Vorbis is lossy, so the Ogg phase is compared with an independent decode of the same
        // file and not with the generated tone. The WAV phases must match the tone byte for byte.
        Bytes samples;
        std::uint64_t ms;
    } expected[] = {
        {{"1", "1", "22050", "16"}, TonePcm(kA), 100},
        {{"1", "2", "22050", "16"}, tonwerk::testing::DecodeOgg(dir / "snd/b.ogg"), 200},
        {{"1", "1", "8000", "8"}, TonePcm(kC), 50},
    };
    std::uint64_t previousEnd = 0;
    for (size_t i = 0; i < voices.size(); ++i) {
        SCOPED_TRACE("voice " + std::to_string(i));
        const std::string id = voices[i].fields[0];
        // Field 0 is the voice id and field 1 identifies the engine; both vary between runs of a
        // job, so the format comparison begins at field 2.
        EXPECT_EQ(std::vector<std::string>(voices[i].fields.begin() + 2, voices[i].fields.end()), expected[i].format);
        const Event submit = For(events, "submit", id);
        // Guards the indexing below: when the voice has no submit line, For returns an event
        // without fields.
        ASSERT_EQ(submit.fields.size(), 3u);
        EXPECT_EQ(submit.fields[1], std::to_string(expected[i].samples.size()));
        EXPECT_EQ(submit.fields[2], tonwerk::testing::Md5Hex(expected[i].samples));
        const Event start = For(events, "start", id), end = For(events, "end", id);
        // Both times come from the manual clock, so the length can be compared exactly, without a
        // tolerance.
        EXPECT_EQ(end.ms - start.ms, expected[i].ms);
        // Equality is allowed because a phase may start in the very millisecond the previous one
        // ended: if the first runs from 0 to 100, the second may start at 100.
        EXPECT_GE(start.ms, previousEnd);
        previousEnd = end.ms;
    }
    // Each voice's lines come in this order. The next phase is loaded while one plays, and the
    // one after it only once that one is gone: never more than two voices at a time.
    std::map<std::string, std::vector<std::string>> perVoice;
    int alive = 0, mostAlive = 0;
    for (const Event& e : events) {
        // Engine and release lines do not belong to a voice, so they must not be filed under a
        // voice id or counted as one.
        if (e.kind == "engine" || e.kind == "release") continue;
        perVoice[e.fields[0]].push_back(e.kind);
        // The peak is taken at each creation. Creating voices 0 and 1 gives 2, destroying 0 gives
        // 1, creating 2 gives 2 again. Loading the third phase too early would give 3.
        if (e.kind == "voice") mostAlive = std::max(mostAlive, ++alive);
        if (e.kind == "destroy") --alive;
    }
    for (const auto& [id, kinds] : perVoice)
        EXPECT_EQ(kinds, (std::vector<std::string>{"voice", "submit", "start", "end", "destroy"})) << "voice " << id;
    EXPECT_EQ(mostAlive, 2);
    // Yields the position in the trace, or the trace's length when the event is missing. A missing
    // submit therefore fails the comparison below instead of passing by accident.
    auto at = [&](const std::string& kind, const std::string& id) {
        return std::find_if(events.begin(), events.end(),
                            [&](const Event& e) { return e.kind == kind && !e.fields.empty() && e.fields[0] == id; }) -
               events.begin();
    };
    // Positions are compared and not times, because two lines can carry the same millisecond and
    // still have a definite order.
    EXPECT_LT(at("submit", voices[1].fields[0]), at("end", voices[0].fields[0]))
        << "the second phase is loaded while the first plays";

    // The observer hears of a phase when it starts, not when it is loaded, so the reports
    // alternate although the voices overlap. Its paths carry a backslash where the job's folder
    // had a slash.
    std::vector<std::string> reported;
    for (const auto& e : observer.Entries()) reported.push_back(e.kind + " " + e.path);
    EXPECT_EQ(reported, (std::vector<std::string>{"started snd\\a.wav", "ended snd\\a.wav", "started snd\\b.ogg",
                                                  "ended snd\\b.ogg", "started snd\\c.wav", "ended snd\\c.wav"}));
}

// Waits for the threads directly: PlayThrough would first wait for a start event, and an empty job
// has none. Nobody has to move the clock either.
TEST_F(Playback, EmptyJobCreatesAndReleasesTheEngineOnly) {
    release13::StartPlayback(PlayJob{});
    tonwerk::playback::WaitForThreads();
    std::vector<std::string> kinds;
    for (const Event& e : ParsedEvents()) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<std::string>{"engine", "release"}));
    EXPECT_TRUE(observer.Entries().empty());
}

// Fills eight slots with one playable file among seven that fail for different reasons, to show
// that a failure costs its own phase and nothing after it.
TEST_F(Playback, UnplayableFilesAreSkippedAndTheNextPhaseFollows) {
    WriteWav("snd/x.WAV", kA);
    WriteWav("snd/y.Wav", kA);
    Write("snd/empty.wav", RiffFile({FmtChunk(1, 1, 22050, 16), DataChunk({})}));
    // The samples are intact here. It is the ltxt entry in the list after them that makes the
    // loader deliver nothing, so playback reports the same reason as for an empty data chunk.
    Write("snd/ltxt.wav",
          RiffFile({FmtChunk(1, 1, 22050, 16), DataChunk(TonePcm(kA)), ListChunk("adtl", {LtxtChunk(1, "region")})}));
    Write("snd/bad.ogg", Bytes{'n', 'o', 't', ' ', 'o', 'g', 'g'});
    WriteWav("snd/noext", kA);
    const std::string ext = "extension is not wav or ogg (letter case matters)";
    // Listed in the order in which the slots are played, because the skipped reports are later
    // compared as a sequence and not as a set.
    struct {
        release13::PhaseSlot slot;
        std::string file;
        std::string reason;  // empty: played
    } cases[] = {
        {release13::PrePre, "x.WAV", ext},
        {release13::Pre, "missing.wav",
         "Can not open file: Failed to open the file \"missing.wav\". Does the file exist and have you enough access "
         "rights?"},
        {release13::PreMain, "y.Wav", ext},
        {release13::Main, "c.wav", ""},
        {release13::PostMain, "empty.wav", "no sample data"},
        {release13::PrePost, "ltxt.wav", "no sample data"},
        {release13::Post, "noext", ext},
        {release13::PostPost, "bad.ogg", "Failed to open an OGG file: The file has an invalid extension."},
    };  // PostPre stays empty
    PlayJob job;
    job.folder = "snd/";
    for (const auto& c : cases) job.phaseFiles[c.slot] = c.file;
    release13::StartPlayback(job);
    // Only c.wav reaches a voice, so one start is expected although eight slots are filled.
    PlayThrough(1);

    const std::vector<Event> events = ParsedEvents();
    const std::vector<Event> voices = OfKind(events, "voice");
    ASSERT_EQ(voices.size(), 1u);
    // The hash identifies the surviving voice as c.wav. With at(2) a missing submit line raises an
    // exception instead of reading past the fields.
    EXPECT_EQ(For(events, "submit", voices[0].fields[0]).fields.at(2), tonwerk::testing::Md5Hex(TonePcm(kC)));
    std::vector<std::string> skipped, expectedSkipped;
    for (const auto& e : observer.Of("skipped")) skipped.push_back(e.path + " | " + e.detail);
    for (const auto& c : cases)
        // A name without extension keeps its dot in the full path.
        if (!c.reason.empty())
            expectedSkipped.push_back("snd\\" + c.file + (c.file == "noext" ? "." : "") + " | " + c.reason);
    EXPECT_EQ(skipped, expectedSkipped);
}

// Two different voice ids with the same sample hash show that the file gets a fresh voice for the
// second slot. The empty slots between Pre and Post add no voice.
TEST_F(Playback, TheSameFileInTwoSlotsPlaysTwice) {
    release13::StartPlayback(Job({{release13::Pre, "a.wav"}, {release13::Post, "a.wav"}}));
    PlayThrough(2);
    const std::vector<Event> events = ParsedEvents();
    const std::vector<Event> submits = OfKind(events, "submit");
    ASSERT_EQ(submits.size(), 2u);
    EXPECT_NE(submits[0].fields[0], submits[1].fields[0]);
    EXPECT_EQ(submits[0].fields[2], tonwerk::testing::Md5Hex(TonePcm(kA)));
    EXPECT_EQ(submits[1].fields[2], submits[0].fields[2]);
    EXPECT_EQ(OfKind(events, "end").size(), 2u);
}

TEST_F(Playback, TwoRequestsAHundredMillisecondsApartPlayTogether) {
    release13::StartPlayback(Job({{release13::Main, "long.wav"}}));
    // The first start must be recorded before the clock moves; otherwise the 100 ms between the
    // two requests would not be exact.
    ASSERT_TRUE(test::WaitForEvent("start", 1));
    test::Advance(100);
    release13::StartPlayback(Job({{release13::Main, "a.wav"}}));
    ASSERT_TRUE(test::WaitForEvent("start", 2));
    // Both voices have to be playing before the big jump, which then passes both ends at once:
    // 1000 ms and 200 ms after the first start.
    EXPECT_TRUE(test::WaitForPlayingVoices(2));
    test::Advance(2000);
    tonwerk::playback::WaitForThreads();

    const std::vector<Event> events = ParsedEvents();
    ASSERT_EQ(OfKind(events, "engine").size(), 2u);
    const std::vector<Event> voices = OfKind(events, "voice");
    ASSERT_EQ(voices.size(), 2u);
    EXPECT_NE(voices[0].fields[1], voices[1].fields[1]);  // each request has its own engine
    const Event firstStart = For(events, "start", voices[0].fields[0]),
                firstEnd = For(events, "end", voices[0].fields[0]);
    const Event secondStart = For(events, "start", voices[1].fields[0]),
                secondEnd = For(events, "end", voices[1].fields[0]);
    EXPECT_EQ(secondStart.ms - firstStart.ms, 100u);
    EXPECT_LT(secondStart.ms, firstEnd.ms);
    EXPECT_EQ(firstEnd.ms - firstStart.ms, 1000u);
    EXPECT_EQ(secondEnd.ms - secondStart.ms, 100u);
    EXPECT_EQ(OfKind(events, "release").size(), 2u);
}

// With the clock standing still the long voice cannot end, so the second start can come about only
// through the stall timeout.
TEST_F(Playback, AStalledOutputEndsTheWaitAndTheNextPhaseFollows) {
    test::SetStallTimeout(std::chrono::milliseconds(50));
    release13::StartPlayback(Job({{release13::Pre, "long.wav"}, {release13::Post, "a.wav"}}));
    ASSERT_TRUE(test::WaitForEvent("start", 2));  // the first never ends: nobody advances
    // Goes far beyond the 100 ms of a.wav, so the second voice, unlike the first, reaches its end.
    test::Advance(10000);
    tonwerk::playback::WaitForThreads();
    const std::vector<Event> events = ParsedEvents();
    const std::vector<Event> voices = OfKind(events, "voice");
    ASSERT_EQ(voices.size(), 2u);
    // The abandoned voice has no end line but is destroyed all the same, so giving up the wait
    // does not leave it behind.
    EXPECT_TRUE(For(events, "end", voices[0].fields[0]).kind.empty());
    EXPECT_FALSE(For(events, "destroy", voices[0].fields[0]).kind.empty());
    EXPECT_FALSE(For(events, "end", voices[1].fields[0]).kind.empty());
}

// ---------------------------------------------------------------- faults of the output

struct Fault {
    // Serves both as the operation handed to SetFault and as the test's name suffix, so it must
    // consist of characters googletest accepts in a name.
    const char* op;
    size_t voices, submits, starts;  // trace lines expected for a job of two files
    const char* reason;              // what the observer is told for each file; empty: nothing
};

class PlaybackFault : public Playback, public ::testing::WithParamInterface<Fault> {};

// No case gets as far as a start, so no thread waits on the clock and the test can wait for the
// threads without advancing it.
TEST_P(PlaybackFault, SkipsWhatFailsAndReleasesWhatWasMade) {
    const Fault& f = GetParam();
    // Ends the test if the fault is not accepted, since the job would then play normally. The code
    // 0x88960001 returns in the expected reasons.
    ASSERT_TRUE(test::SetFault(f.op, static_cast<tonwerk::audio::HRESULT>(0x88960001u)));
    release13::StartPlayback(Job({{release13::Pre, "a.wav"}, {release13::Post, "c.wav"}}));
    tonwerk::playback::WaitForThreads();

    const std::vector<Event> events = ParsedEvents();
    EXPECT_EQ(OfKind(events, "voice").size(), f.voices);
    EXPECT_EQ(OfKind(events, "submit").size(), f.submits);
    EXPECT_EQ(OfKind(events, "start").size(), f.starts);
    // Each voice that was created must be destroyed, also when its submit or start failed. With
    // the submit fault that is two voices and two destroys.
    EXPECT_EQ(OfKind(events, "destroy").size(), f.voices);
    // Compared with each other and not with a fixed number, so the balance is checked whichever
    // step of the engine's setup fails.
    EXPECT_EQ(OfKind(events, "release").size(), OfKind(events, "engine").size());
    EXPECT_TRUE(observer.Of("started").empty());
    const auto skipped = observer.Of("skipped");
    if (*f.reason == 0) {
        EXPECT_TRUE(skipped.empty());
    } else {
        ASSERT_EQ(skipped.size(), 2u);
        EXPECT_EQ(skipped[0].path, "snd\\a.wav");
        EXPECT_EQ(skipped[1].path, "snd\\c.wav");
        // The same reason for both files shows that the failure of the first does not keep the
        // second from being tried.
        for (const auto& s : skipped) EXPECT_EQ(s.detail, f.reason);
    }
}

// The first three faults hit before any file is touched, so there is neither a voice nor a skipped
// report. The other three hit once per file, each one step later, which is why the expected counts
// grow.
INSTANTIATE_TEST_SUITE_P(Operations, PlaybackFault,
                         ::testing::Values(Fault{"create", 0, 0, 0, ""}, Fault{"initialize", 0, 0, 0, ""},
                                           Fault{"mastering", 0, 0, 0, ""},
                                           Fault{"source", 0, 0, 0, "CreateSourceVoice failed (0x88960001)"},
                                           Fault{"submit", 2, 0, 0, "SubmitSourceBuffer failed (0x88960001)"},
                                           Fault{"start", 2, 2, 0, "Start failed (0x88960001)"}),
                         [](const auto& info) { return std::string(info.param.op); });

// ---------------------------------------------------------------- paths

TEST(JoinPlayPath, ConcatenatesWithoutSeparatorUpTo4095Characters) {
    // The folder's own slash becomes the separator and none is added, so "A" and "b.ogg" give
    // "Ab.ogg". At the limit, 4000 + 1 + 90 + 4 is 4095 characters and fits; one more character
    // gives no path.
    const struct {
        std::string folder, file, fullPath;  // fullPath empty: no path
    } cases[] = {
        {"A/", "b.ogg", "A\\b.ogg"},
        {"", "x.wav", "x.wav"},
        {"A", "b.ogg", "Ab.ogg"},
        {std::string(4000, 'd') + "/", std::string(90, 'f') + ".wav",
         std::string(4000, 'd') + "\\" + std::string(90, 'f') + ".wav"},
        {std::string(4000, 'd') + "/", std::string(91, 'f') + ".wav", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.substr(0, 8) + c.file.substr(0, 8));
        const auto path = release13::JoinPlayPath(c.folder, c.file);
        if (c.fullPath.empty()) {
            EXPECT_FALSE(path.has_value());
        } else {
            ASSERT_TRUE(path.has_value());
            // Widening character by character is enough for the expected text because it is plain
            // ASCII.
            EXPECT_EQ(path->FullPath(), std::u16string(c.fullPath.begin(), c.fullPath.end()));
        }
    }
}

TEST_F(Playback, APathTooLongToJoinSkipsOnlyItsPhase) {
    // The name alone has 4104 characters, so no folder could bring the joined path under the
    // limit. Main holds a good file to show that the job goes on.
    PlayJob job = Job({{release13::Pre, std::string(4100, 'f') + ".wav"}, {release13::Main, "a.wav"}});
    release13::StartPlayback(job);
    PlayThrough(1);
    ASSERT_EQ(observer.Of("skipped").size(), 1u);
    EXPECT_EQ(observer.Of("skipped")[0].detail, "joined path is longer than 4095 characters");
    EXPECT_EQ(OfKind(ParsedEvents(), "voice").size(), 1u);
}

// ---------------------------------------------------------------- the check for content authors

TEST_F(Playback, WhyNotPlayableGivesTheReasonsOfPlayback) {
    // Format tag 3 instead of 1, with otherwise ordinary samples, so the reader's format check is
    // what rejects it.
    Write("snd/float.wav", RiffFile({FmtChunk(3, 1, 22050, 16), DataChunk(TonePcm(kA))}));
    // A complete WAV under an Ogg name: the extension selects the loader, and the content then
    // fails in it.
    Write("snd/bad.ogg", PcmWav(kA));
    // No value means playable. The texts equal those the observer receives for a skipped phase, so
    // an author sees the same reason beforehand.
    const struct {
        std::string path;
        std::optional<std::string> reason;
    } cases[] = {
        {"snd/a.wav", std::nullopt},
        {"snd/b.ogg", std::nullopt},
        {"snd/A.WAV", "extension is not wav or ogg (letter case matters)"},
        {"snd/float.wav", "Corrupted WAVE File: WAV invalid sound format in \"snd\\float.wav\"."},
        {"snd/bad.ogg", "Failed to open an OGG file: The file has an invalid extension."},
        {"snd/none.ogg", "Failed to open an OGG file: The requested file was not found."},
        {std::string(4096, 'x') + ".wav", "joined path is longer than 4095 characters"},
    };
    for (const auto& c : cases) EXPECT_EQ(release13::WhyNotPlayable(c.path), c.reason) << c.path.substr(0, 20);
    // Nothing is played by asking.
    EXPECT_TRUE(test::Events().empty());
}

}  // namespace
