// The host functions of release 1.4: called on a real Lua state in this process (with the
// test backend, to see exactly what plays), and loaded as a module into the stock lua5.1 and
// luajit interpreters.
#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "platform/playback_monitor.h"
#include "release14/merrow_Tonwerk.h"
#include "tests/release14/playback_fixture.h"
#include "tests/support/files.h"
#include "tests/support/lua_interpreter.h"
#include "tools/soundgen/soundgen.h"

namespace {

namespace sg = tonwerk::soundgen;
using tonwerk::testing::Event;
using tonwerk::testing::Interpreter;
using tonwerk::testing::ParsedEvents;
namespace audio_test = tonwerk::audio::test;

// Where a call with four arguments looks for "Loco" and "Horn". The path is relative, so it only
// works while the temporary folder is the current directory.
const char* const kConfigFolder = "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/";

// A twentieth of a second keeps the tests quick while still giving a real file to decode and play.
sg::Bytes ToneWav(std::uint32_t rate) {
    sg::Tone tone;
    tone.rate = rate;
    tone.seconds = 0.05;
    return sg::PcmWav(tone);
}

// Each sound file has its own sample rate, so the voice event says which one played.
struct SoundFile {
    const char* name;
    // Must differ from the rates of the other files in the table, because Played() identifies a
    // sound by this number alone.
    std::uint32_t rate;
};
const SoundFile kFiles[] = {
    {"zero.wav", 8000}, {"one.wav", 11025}, {"two.wav", 16000}, {"three.wav", 22050}, {"horn.wav", 44100}};

// The functions are called directly on a Lua stack, so the tests can see both the number of
// results and what is left behind, and then compare the recorded voice events with the expected
// sample rates.
class HostCall : public tonwerk::testing::PlaybackFixture {
protected:
    void SetUp() override {
        // The base class comes first because the files below are written into the folder it
        // provides.
        PlaybackFixture::SetUp();
        state = luaL_newstate();
        for (const SoundFile& file : kFiles) {
            const sg::Bytes wav = ToneWav(file.rate);
            dir->Write(std::string(kConfigFolder) + "Files/" + file.name, std::string(wav.begin(), wav.end()));
        }
        // The first three sounds are counted as 0, 1 and 2, and the last is number 16 through its
        // hex index. Number 3 therefore does not exist, although there is a fourth sound.
        WriteConfig("Set1",
                    "<Tonwerk><Sounds>"
                    "<Sound main=\"zero.wav\"/><Sound main=\"one.wav\"/><Sound main=\"two.wav\"/>"
                    "<Sound main=\"three.wav\" index=\"0x10\"/>"
                    "</Sounds></Tonwerk>");
    }
    void TearDown() override {
        // The state is closed before the base class takes down its part, in the reverse order of
        // SetUp.
        lua_close(state);
        PlaybackFixture::TearDown();
    }

    void WriteConfig(const std::string& name, const std::string& xml) {
        dir->Write(std::string(kConfigFolder) + name + ".xml", xml);
    }

    // Calls the function with the arguments that push pushes; the number of results, with the
    // stack as the function left it checked against what it should hold.
    int Call(lua_CFunction function, const std::function<void()>& push, int expectedLeft = 0) {
        // Clears what an earlier call left on the stack, so that the count below covers only this
        // call.
        lua_settop(state, 0);
        push();
        // Called as a plain C function and not through lua_call, which would tidy the stack and
        // hide whether the arguments were removed. It also means there is no protected call around
        // it, so a Lua error raised inside would end the process.
        const int results = function(state);
        EXPECT_EQ(lua_gettop(state), expectedLeft + results);
        return results;
    }

    // The sample rates of what played, in order.
    std::vector<std::string> Played() {
        // Playing has to be finished before the events are read, otherwise a voice that starts
        // late would be missed.
        PlayOut();
        std::vector<std::string> rates;
        // The sample rate is the field at index 4 of a voice event. With at() a shorter event
        // throws instead of reading past the end.
        for (const Event& voice : ParsedEvents("voice")) rates.push_back(voice.fields.at(4));
        return rates;
    }

    // Pushes in list order, so the first text becomes the first argument.
    void Texts(std::initializer_list<const char*> texts) {
        for (const char* text : texts) lua_pushstring(state, text);
    }

    lua_State* state = nullptr;
};

// ---------------------------------------------------------------- merrow_PlaySoundFile

struct PlayCase {
    const char* name;
    // Pushes the fourth argument itself, so that a case can pass a number, a text or a table.
    std::function<void(lua_State*)> index;
    const char* rate;  // nullptr: nothing plays
};

class ConfiguredPlay : public HostCall, public ::testing::WithParamInterface<PlayCase> {};

// The call must remove its four arguments and return nothing, as the default of Call demands. The
// rate then tells which sound played: 2 selects two.wav with 16000. An index without a sound is
// not an error and leaves the log empty.
TEST_P(ConfiguredPlay, SelectsTheSoundByItsIndex) {
    const PlayCase& c = GetParam();
    EXPECT_EQ(Call(release14::merrow_PlaySoundFile,
                   [&] {
                       Texts({"Loco", "Horn", "Set1"});
                       c.index(state);
                   }),
              0);
    EXPECT_EQ(Played(), c.rate ? std::vector<std::string>{c.rate} : std::vector<std::string>{});
    EXPECT_EQ(LogText(), "");
}

// Numbers are cut toward zero: 2.9 selects sound 2, and -0.5 selects sound 0, where rounding down
// would give -1 and play nothing. A number far outside the integer range must not happen to hit a
// sound, and a value that is no number counts as 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfiguredPlay,
    ::testing::Values(PlayCase{"Number", [](lua_State* s) { lua_pushnumber(s, 2); }, "16000"},
                      PlayCase{"Text", [](lua_State* s) { lua_pushstring(s, "2"); }, "16000"},
                      PlayCase{"Truncated", [](lua_State* s) { lua_pushnumber(s, 2.9); }, "16000"},
                      PlayCase{"NegativeTruncatesTowardZero", [](lua_State* s) { lua_pushnumber(s, -0.5); }, "8000"},
                      PlayCase{"HexIndex", [](lua_State* s) { lua_pushnumber(s, 16); }, "22050"},
                      PlayCase{"NoSuchIndex", [](lua_State* s) { lua_pushnumber(s, 3); }, nullptr},
                      PlayCase{"HugeNumber", [](lua_State* s) { lua_pushnumber(s, 1e300); }, nullptr},
                      PlayCase{"TableIsZero", [](lua_State* s) { lua_newtable(s); }, "8000"}),
    [](const auto& info) { return info.param.name; });

// With five arguments the first one takes the place of the default prefix. It needs its own slash
// at the end, because it is put directly between "Assets/" and "Tonwerk/".
TEST_F(HostCall, FiveArgumentsNameTheProvider) {
    const sg::Bytes wav = ToneWav(11025);
    dir->Write("Assets/Other/Tonwerk/A/B/Files/x.wav", std::string(wav.begin(), wav.end()));
    dir->Write("Assets/Other/Tonwerk/A/B/C.xml", "<Tonwerk><Sounds><Sound main=\"x.wav\"/></Sounds></Tonwerk>");
    Call(release14::merrow_PlaySoundFile, [&] {
        Texts({"Other/", "A", "B", "C"});
        lua_pushnumber(state, 0);
    });
    EXPECT_EQ(Played(), std::vector<std::string>{"11025"});
}

// merrow_PlaySoundFile takes four or five arguments and merrow_PlaySingleSoundFile exactly one.
// With another count they return before touching the stack, so all arguments are expected to be
// still there, and no output may have been made.
TEST_F(HostCall, WrongArgumentCountsDoNothingAndLeaveTheStack) {
    for (int count : {0, 3, 6}) {
        Call(
            release14::merrow_PlaySoundFile,
            [&] {
                for (int i = 0; i < count; ++i) lua_pushstring(state, "Loco");
            },
            count);
    }
    for (int count : {0, 2}) {
        Call(
            release14::merrow_PlaySingleSoundFile,
            [&] {
                for (int i = 0; i < count; ++i) lua_pushstring(state, "Files/horn.wav");
            },
            count);
    }
    EXPECT_TRUE(ParsedEvents("engine").empty());
    EXPECT_EQ(LogText(), "");
}

TEST_F(HostCall, ConfigurationsThatPlayNothing) {
    WriteConfig("Config", "<Config><Sounds><Sound main=\"horn.wav\"/></Sounds></Config>");
    WriteConfig("Broken", "<Tonwerk><Sounds><Sound main=\"horn.wav\"/></Tonwerk>");
    WriteConfig("NoSounds", "<Tonwerk><Sound main=\"horn.wav\"/></Tonwerk>");
    // Four different reasons with the same quiet outcome: a root with another name, a Sounds
    // element that is not closed, a sound outside any Sounds element, and a file that does not
    // exist.
    for (const char* name : {"Config", "Broken", "NoSounds", "Missing"}) {
        Call(release14::merrow_PlaySoundFile, [&] {
            Texts({"Loco", "Horn", name});
            lua_pushnumber(state, 0);
        });
    }
    // Texts that are neither strings nor numbers read as empty: the location names no file.
    Call(release14::merrow_PlaySoundFile, [&] {
        // Four arguments of which only the last is usable, so the call passes the count check and
        // gets as far as reading the texts.
        lua_newtable(state);
        lua_pushnil(state);
        lua_pushboolean(state, 1);
        lua_pushnumber(state, 0);
    });
    EXPECT_TRUE(ParsedEvents("engine").empty()) << "an output was made";
    EXPECT_EQ(LogText(), "");
}

TEST_F(HostCall, PhaseDefaultIsAFileChildElement) {
    WriteConfig("Child", "<Tonwerk><Sounds><Main><file>horn.wav</file></Main><Sound/></Sounds></Tonwerk>");
    WriteConfig("Attribute", "<Tonwerk><Sounds><Main file=\"horn.wav\"/><Sound/></Sounds></Tonwerk>");
    Call(release14::merrow_PlaySoundFile, [&] {
        Texts({"Loco", "Horn", "Child"});
        lua_pushnumber(state, 0);
    });
    EXPECT_EQ(Played(), std::vector<std::string>{"44100"});

    // Drops the events of the first play, so that the engine count at the end belongs to the
    // second call alone.
    audio_test::ClearEvents();
    Call(release14::merrow_PlaySoundFile, [&] {
        Texts({"Loco", "Horn", "Attribute"});
        lua_pushnumber(state, 0);
    });
    EXPECT_EQ(Played(), std::vector<std::string>{});
    // The sound is found, so an output is made for a job without files.
    EXPECT_EQ(ParsedEvents("engine").size(), 1u);
}

// ---------------------------------------------------------------- the other five

TEST_F(HostCall, SingleFilePlaysThePathAsGiven) {
    // The path already contains the whole way from the current directory; neither a prefix nor a
    // "Files/" folder is added to it.
    const std::string path = std::string(kConfigFolder) + "Files/HORN.WAV";  // found without regard to case
    Call(release14::merrow_PlaySingleSoundFile, [&] { lua_pushstring(state, path.c_str()); });
    EXPECT_EQ(Played(), std::vector<std::string>{"44100"});
    EXPECT_EQ(LogText(), "");
}

TEST_F(HostCall, SingleFileOfANumberOrTableIsLoggedNotCrashed) {
    // Lua turns a number into text when a string is asked for, so this looks for a file named "5"
    // in the current directory.
    Call(release14::merrow_PlaySingleSoundFile, [&] { lua_pushnumber(state, 5); });  // the path "5"
    Call(release14::merrow_PlaySingleSoundFile, [&] { lua_newtable(state); });       // the empty path
    EXPECT_EQ(Played(), std::vector<std::string>{});
    // The two calls leave a single line between them, so one of them ends without any message.
    EXPECT_EQ(LogMessages(), std::vector<std::string>{"Loading failed."});
}

// The four arguments stay on the stack and the result count is 0, which a Lua caller sees as no
// value. The call without arguments shows that the count is not checked either, and the empty
// event list shows that the audio side is never reached.
TEST_F(HostCall, QueriesReturnNoResultsAndLookAtNothing) {
    for (lua_CFunction query : {release14::merrow_ExistsSoundFile, release14::merrow_GetNumOfPlayIndices,
                                release14::merrow_GetMaxPlayIndex, release14::merrow_GetSoundFileNameOfSlot}) {
        EXPECT_EQ(Call(
                      query,
                      [&] {
                          Texts({"Loco", "Horn", "Set1"});
                          lua_pushnumber(state, 0);
                      },
                      4),
                  0);
        EXPECT_EQ(Call(query, [] {}), 0);
    }
    EXPECT_TRUE(ParsedEvents().empty());
}

// ---------------------------------------------------------------- stock interpreters

class Interpreters : public ::testing::TestWithParam<Interpreter> {
protected:
    // The log does not create its folder and drops lines without it, so the folder has to exist
    // before a test can draw anything from the log.
    void SetUp() override { dir.MakeDir("Assets/Pellmore/Tonwerk"); }

    // Runs the body in a separate interpreter process. Code that loads the six functions from the
    // module is put in front, so the body can call them by name. Variables passed in the
    // environment reach only that process.
    tonwerk::testing::InterpreterResult Run(const std::string& body,
                                            std::vector<std::pair<std::string, std::string>> environment = {}) {
        std::string code;
        for (const char* name :
             {"merrow_PlaySoundFile", "merrow_PlaySingleSoundFile", "merrow_ExistsSoundFile",
              "merrow_GetNumOfPlayIndices", "merrow_GetMaxPlayIndex", "merrow_GetSoundFileNameOfSlot"})
            code += tonwerk::testing::LoadFunctionCode(tonwerk::testing::Release14Module(), name);
        code += body;
        tonwerk::testing::InterpreterOptions options;
        options.workingDirectory = dir.Path();
        options.environment = std::move(environment);
        // Selects the null output, so that the tests also run on machines without a sound device.
        options.environment.emplace_back("TONWERK_AUDIO", "null");
        return tonwerk::testing::RunLua(GetParam(), code, options);
    }

    std::string Log() { return tonwerk::testing::ReadFile(dir / tonwerk::testing::kLogFile); }

    tonwerk::testing::TempDir dir;
};

TEST_P(Interpreters, QueriesGiveNilAndOddArgumentsDoNotCrash) {
    dir.Write("Assets/Merrow/Tonwerk/Loco/Horn/Set1.xml",
              "<Tonwerk><Sounds><Sound main=\"a.wav\"/></Sounds></Tonwerk>");
    // select('#', ...) counts the results and so tells no result from a nil, which a comparison
    // with nil cannot do. The last line prints only if every assert held and no call brought the
    // interpreter down.
    const auto result = Run(R"(
        assert(merrow_GetNumOfPlayIndices("Loco", "Horn", "Set1") == nil)
        assert(select('#', merrow_GetNumOfPlayIndices("Loco", "Horn", "Set1")) == 0)
        assert(select('#', merrow_ExistsSoundFile("Loco", "Horn", "Set1")) == 0)
        assert(select('#', merrow_GetMaxPlayIndex()) == 0)
        assert(select('#', merrow_GetSoundFileNameOfSlot("Loco", "Horn", "Set1", 0)) == 0)
        assert(select('#', merrow_PlaySoundFile({}, nil, true, {})) == 0)
        assert(select('#', merrow_PlaySoundFile("a", "b", "c")) == 0)
        assert(select('#', merrow_PlaySingleSoundFile({})) == 0)
        assert(select('#', merrow_PlaySingleSoundFile()) == 0)
        print("done")
    )");
    ASSERT_TRUE(result.Succeeded()) << tonwerk::testing::Describe(result);
    EXPECT_EQ(result.out, "done\n");
    EXPECT_EQ(Log(), "") << "only the empty single-file path may log, and it is not played here";
}

// The environment makes creating the output fail with a chosen code. x.wav is never written, yet
// "Loading failed." does not appear, so the output is made before the file is opened.
TEST_P(Interpreters, OutputFailureFromTheEnvironmentIsLogged) {
    const auto result =
        Run("merrow_PlaySingleSoundFile('x.wav')\nprint('done')\n", {{"TONWERK_AUDIO_FAIL", "create=0x80004005"}});
    ASSERT_TRUE(result.Succeeded()) << tonwerk::testing::Describe(result);
    const std::string log = Log();
    // The line after the number is empty because no system text is expected for this code. The
    // third line comes from the caller, which reports that starting up failed as a whole.
    const std::regex expected(
        "[0-9]+:[0-9]+:[0-9]+ >> Create XAudio Device: Unknown error 18446744071562084357\\.\r\n"
        "[0-9]+:[0-9]+:[0-9]+ >> \r\n"
        "[0-9]+:[0-9]+:[0-9]+ >> Failed to initialize the Tonwerk\\.\r\n");
    // regex_match has to cover the whole log, so an additional line fails the test just as a
    // missing one does.
    EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

TEST_P(Interpreters, ConfiguredSoundPlaysToItsEnd) {
    const sg::Bytes wav = ToneWav(11025);
    dir.Write(std::string(kConfigFolder) + "Files/horn.wav", std::string(wav.begin(), wav.end()));
    dir.Write(std::string(kConfigFolder) + "Set1.xml",
              "<Tonwerk><Sounds><Main><file>horn.wav</file></Main><Sound/></Sounds></Tonwerk>");
    // The module plays in the background, so a script that ended at once would cut the sound off.
    // The trace file is the only sign of progress the script can see, and it may not exist yet on
    // the first rounds, which is why the script accepts a failed open.
    const std::string trace = dir / "trace.txt";
    // The script waits (with a generous bound) until the trace shows the end of the sound.
    const auto result = Run(R"(
        merrow_PlaySoundFile("Loco", "Horn", "Set1", 0)
        local give_up = os.time() + 30
        while os.time() < give_up do
          local f = io.open()" + tonwerk::testing::LuaLiteral(trace) +
                                R"()
          local text = f and f:read("*a") or ""
          if f then f:close() end
          if text:find(" end ") then print("ended") break end
        end
    )",
                            {{"TONWERK_AUDIO_TRACE", trace}});
    ASSERT_TRUE(result.Succeeded()) << tonwerk::testing::Describe(result);
    // If the time runs out, the loop ends without printing, so the output is empty and this check
    // fails rather than the test hanging.
    EXPECT_EQ(result.out, "ended\n");
    EXPECT_EQ(Log(), "");
}

// Runs each test once per interpreter.
INSTANTIATE_TEST_SUITE_P(Both, Interpreters, ::testing::ValuesIn(tonwerk::testing::kInterpreters),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must differ from each other.
                             return info.param == Interpreter::Lua51 ? std::string("lua51") : std::string("luajit");
                         });

}  // namespace
