// merrow_PlaySingleSoundFile on a real Lua state, with the manual-clock output behind it.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/testing/test_backend.h"
#include "platform/playback_monitor.h"
#include "release13/host/merrow_Tonwerk.h"
#include "tests/release13/audio/test_helpers.h"
#include "tests/support/md5.h"
#include "tests/support/message_boxes.h"
#include "tests/support/playback_recorder.h"
#include "tests/support/temp_dir.h"
#include "tools/soundgen/soundgen.h"

namespace {

using namespace tonwerk::soundgen;
namespace test = tonwerk::audio::test;

// The two tones differ in pitch, length, rate and sample width, so the MD5 of the submitted data
// tells which file was played.
const Tone kA{440, 0.1, 22050, 1, 16, 0.5};
const Tone kC{550, 0.05, 8000, 1, 8, 0.5};

// One row of the table: what the script passes, and what must come out as a message box, a voice
// or a skipped path. An empty optional or a null tone means that this result must not occur.
struct Call {
    const char* name;
    const char* arguments;  // a Lua chunk whose results are the call's arguments
    std::optional<std::string> box;
    const Tone* played;                  // null: no voice
    std::optional<std::string> skipped;  // the path the playback step reports as skipped
};

// Sets up the manual-clock backend, the playback observer, two WAV files and a Lua state for each
// test. The function under test is called directly from C++, so a test puts its arguments on the
// state's stack itself.
class SingleFileHost : public ::testing::Test {
protected:
    SingleFileHost() : cwd(dir.Path()) {}
    void SetUp() override {
        test::Install();
        tonwerk::playback::SetObserver(&observer);
        for (const auto& [name, tone] : {std::pair{"snd/a.wav", kA}, std::pair{"snd/c.wav", kC}}) {
            const Bytes file = PcmWav(tone);
            dir.Write(name, std::string(file.begin(), file.end()));
        }
        state = luaL_newstate();
        luaL_openlibs(state);
    }
    void TearDown() override {
        lua_close(state);
        test::SetStallTimeout(std::chrono::milliseconds(10));
        // Playback threads can outlive the call that started them. They have to finish before the
        // observer is cleared and the backend uninstalled, since a running playback still reports
        // to both.
        tonwerk::playback::WaitForThreads();
        tonwerk::playback::SetObserver(nullptr);
        test::Uninstall();
    }

    // The order of the members matters: cwd is built from dir.Path(), so dir has to be constructed
    // first. Destruction runs in reverse, which leaves the directory before it is removed.
    tonwerk::testing::TempDir dir;
    tonwerk::testing::ScopedCurrentDirectory cwd;
    tonwerk::testing::PlaybackRecorder observer;
    tonwerk::testing::MessageBoxRecorder captured;
    lua_State* state = nullptr;
};

class PlaySingleSoundFile : public SingleFileHost, public ::testing::WithParamInterface<Call> {};

TEST_P(PlaySingleSoundFile, PlaysTheLastArgument) {
    const Call& c = GetParam();
    // Running the chunk with LUA_MULTRET leaves all its results on the stack, while the chunk
    // itself is popped. The stack then looks as it does inside a C function: "return 'snd/a.wav',
    // 'snd/c.wav'" gives a top of 2 with the first path at index 1.
    ASSERT_EQ(luaL_loadstring(state, c.arguments), 0);
    lua_call(state, 0, LUA_MULTRET);

    EXPECT_EQ(release13::merrow_PlaySingleSoundFile(state), 0);
    // In a direct call Lua does not clear the arguments away afterwards, so an empty stack shows
    // that the function removed them itself.
    EXPECT_EQ(lua_gettop(state), 0) << "arguments left on the stack";

    if (c.played != nullptr) {
        // The clock moves only when the test advances it. Waiting for the start first makes sure
        // that the advance falls on a voice that is already playing and lets it run out.
        ASSERT_TRUE(test::WaitForEvent("start", 1));
        test::Advance(10000);
    }
    // Once the threads are done, the boxes, events and observer records no longer change and can
    // be compared as complete lists.
    tonwerk::playback::WaitForThreads();
    // The WAV reader's own two boxes come from the playback thread.
    std::vector<std::string> boxes;
    for (const std::string& box : captured.Texts())
        if (box != "Setting audio data..." && box != "Finished audio data...") boxes.push_back(box);
    EXPECT_EQ(boxes, c.box ? std::vector<std::string>{*c.box} : std::vector<std::string>{});

    std::vector<std::string> submits;
    // The MD5 is the last field of a submit line, so the text after the final space is enough to
    // identify the data.
    for (const std::string& line : test::Events())
        if (line.find(" submit ") != std::string::npos) submits.push_back(line.substr(line.rfind(' ') + 1));
    // The whole list is compared, so a second submit fails the test just as a wrong one does.
    EXPECT_EQ(submits, c.played ? std::vector<std::string>{tonwerk::testing::Md5Hex(TonePcm(*c.played))}
                                : std::vector<std::string>{});
    // One request, one engine, whatever the arguments were.
    int engines = 0;
    for (const std::string& line : test::Events()) engines += line.find(" engine ") != std::string::npos;
    EXPECT_EQ(engines, 1);

    const auto skipped = observer.Of("skipped");
    if (c.skipped) {
        ASSERT_EQ(skipped.size(), 1u);
        EXPECT_EQ(skipped[0].path, *c.skipped);
    } else {
        // The streamed text is evaluated only when the check fails, that is when skipped has an
        // element, so the index is valid there.
        EXPECT_TRUE(skipped.empty()) << skipped[0].path;
    }
}

// The rows separate two rules. The argument count decides about the box, and nil counts as an
// argument. The last argument alone decides what plays: PathThenTable is silent although its first
// path is good, and NilThenPath plays although its first value is no path. A table ends without a
// skipped report, while a missing file is reported with its slash turned into a backslash.
INSTANTIATE_TEST_SUITE_P(Arguments, PlaySingleSoundFile,
                         ::testing::Values(Call{"OnePath", "return 'snd/a.wav'", std::nullopt, &kA, std::nullopt},
                                           Call{"NoArgument", "return", "Invalid arg num. Requested 1 and got 0.",
                                                nullptr, std::nullopt},
                                           Call{"TwoPaths", "return 'snd/a.wav', 'snd/c.wav'",
                                                "Invalid arg num. Requested 1 and got 2.", &kC, std::nullopt},
                                           Call{"NilThenPath", "return nil, 'snd/a.wav'",
                                                "Invalid arg num. Requested 1 and got 2.", &kA, std::nullopt},
                                           Call{"PathThenTable", "return 'snd/a.wav', {}",
                                                "Invalid arg num. Requested 1 and got 2.", nullptr, std::nullopt},
                                           // The number is taken in its text form: a file named 5 (no extension).
                                           Call{"Number", "return 5", std::nullopt, nullptr, std::string("5.")},
                                           Call{"Table", "return {}", std::nullopt, nullptr, std::nullopt},
                                           Call{"MissingFile", "return 'snd/none.wav'", std::nullopt, nullptr,
                                                std::string("snd\\none.wav")}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SingleFileHost, TwoCallsInQuickSuccessionPlayAtTheSameTime) {
    for (const char* path : {"snd/a.wav", "snd/c.wav"}) {
        // The previous call left the stack empty, so each call again sees exactly one argument.
        lua_pushstring(state, path);
        EXPECT_EQ(release13::merrow_PlaySingleSoundFile(state), 0);
    }
    // The clock has not moved: the second file started while the first still plays.
    EXPECT_TRUE(test::WaitForPlayingVoices(2));
    // Only now does time pass, and one advance lets both voices finish.
    test::Advance(10000);
    tonwerk::playback::WaitForThreads();

    std::vector<std::string> submits;
    int engines = 0;
    for (const std::string& line : test::Events()) {
        if (line.find(" submit ") != std::string::npos) submits.push_back(line.substr(line.rfind(' ') + 1));
        engines += line.find(" engine ") != std::string::npos;
    }
    // The two playback threads may submit in either order, so both lists are sorted before they
    // are compared.
    std::sort(submits.begin(), submits.end());
    std::vector<std::string> expected = {tonwerk::testing::Md5Hex(TonePcm(kA)), tonwerk::testing::Md5Hex(TonePcm(kC))};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(submits, expected);
    EXPECT_EQ(engines, 2);  // each call its own thread and engine
    EXPECT_EQ(observer.Of("ended").size(), 2u);
}

}  // namespace
