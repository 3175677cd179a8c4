// Every play call of either release pauses 50 ms before it returns. On an offline output the
// pause runs on the output's frame clock, so it is measured there in frames: 2400 at 48 kHz.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/output_choice.h"
#include "platform/audio/testing/test_backend.h"
#include "platform/audio/xaudio2.h"
#include "platform/com.h"
#include "platform/playback_monitor.h"
#include "release13/host/merrow_Tonwerk.h"
#include "release14/merrow_Tonwerk.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trace.h"
#include "tools/soundgen/soundgen.h"

namespace {

namespace sg = tonwerk::soundgen;
namespace test = tonwerk::audio::test;
using namespace tonwerk::audio;

struct Call {
    const char* name;
    lua_CFunction function;
    std::vector<const char*> args;
};

const Call kCalls[] = {
    {"PlaySoundFile13", release13::merrow_PlaySoundFile, {"Loco", "Horn", "Set1", "0"}},
    {"PlaySingleSoundFile13", release13::merrow_PlaySingleSoundFile, {"tone.wav"}},
    {"PlaySoundFile14", release14::merrow_PlaySoundFile, {"Loco", "Horn", "Set1", "0"}},
    {"PlaySingleSoundFile14", release14::merrow_PlaySingleSoundFile, {"tone.wav"}},
};

void PrintTo(const Call& call, std::ostream* out) { *out << call.name; }

void Invoke(const Call& call) {
    lua_State* lua = luaL_newstate();
    lua_pushcfunction(lua, call.function);
    for (const char* arg : call.args) lua_pushstring(lua, arg);
    lua_call(lua, static_cast<int>(call.args.size()), 0);
    lua_close(lua);
}

class Pause : public ::testing::TestWithParam<Call> {
protected:
    void SetUp() override {
        sg::Tone tone;
        tone.seconds = 0.02;
        const sg::Bytes wav = sg::PcmWav(tone);
        for (const char* path : {"tone.wav", "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Files/tone.wav"})
            dir.Write(path, std::string(wav.begin(), wav.end()));
        dir.Write("Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml",
                  "<Tonwerk><Sounds><Sound index=\"0\" main=\"tone.wav\"/></Sounds></Tonwerk>");
    }
    void TearDown() override {
        tonwerk::playback::WaitForThreads();
        CloseOutput();
        test::Uninstall();
    }

    tonwerk::testing::TempDir dir;
    tonwerk::testing::ScopedCurrentDirectory current{dir.Path()};
};

// A call on a real-time output lasts its whole pause. A busy machine only makes it longer, so
// this bound never fails where the pause is right.
TEST_P(Pause, ACallLastsAtLeastItsPause) {
    UseOutput({OutputChoice::Null, {}, false});
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        Invoke(GetParam());
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    }
}

// On an offline output the pause moves the clock by exactly 2400 frames while every engine
// waits, and nothing else moves it here: the test's own engine waits for a voice that has not
// started, and release 1.3's playback thread cannot make an engine of its own. (Release 1.4
// makes its engine on the script thread and holds it through the pause, so its pause moves
// the clock only together with its own voice; the bound above covers it.)
TEST(PauseOnTheFrameClock, EachCallOfRelease13MovesTheOfflineClockBy2400Frames) {
    tonwerk::testing::TempDir dir;
    tonwerk::testing::ScopedCurrentDirectory current(dir.Path());
    const std::string trace = dir / "trace.txt";
    UseOutput({OutputChoice::Wav, dir / "render.wav", true}, trace);

    void* object = nullptr;
    ASSERT_EQ(tonwerk::com::CoCreateInstance(tonwerk::com::CLSID_XAudio2, nullptr, tonwerk::com::CLSCTX_INPROC_SERVER,
                                             tonwerk::com::IID_IXAudio2, &object),
              S_OK);
    auto* engine = static_cast<IXAudio2*>(object);
    IXAudio2MasteringVoice* mastering = nullptr;
    IXAudio2SourceVoice* voice = nullptr;
    ASSERT_EQ(engine->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR), S_OK);
    ASSERT_EQ(engine->CreateMasteringVoice(&mastering), S_OK);
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 48000, 96000, 2, 16, 0};
    ASSERT_EQ(engine->CreateSourceVoice(&voice, &format), S_OK);
    std::vector<std::uint8_t> samples(480 * 2, 0x10);  // 10 ms
    XAUDIO2_BUFFER buffer{
        XAUDIO2_END_OF_STREAM, static_cast<std::uint32_t>(samples.size()), samples.data(), 0, 0, 0, 0, 0, nullptr};
    ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
    bool ended = false;
    std::thread waiter([&] { ended = voice->WaitForBufferEnd(); });
    ASSERT_TRUE(test::WaitForWaiters(1));

    ASSERT_TRUE(test::SetFault("create", XAUDIO2_E_DEVICE_INVALIDATED));
    for (const char* path : {"none.wav", "none.wav"}) {  // two calls: 100 ms of clock
        lua_State* lua = luaL_newstate();
        lua_pushcfunction(lua, release13::merrow_PlaySingleSoundFile);
        lua_pushstring(lua, path);
        lua_call(lua, 1, 0);
        lua_close(lua);
    }
    tonwerk::playback::WaitForThreads();
    test::ClearFaults();
    // The voice starts on the frame the clock has reached.
    ASSERT_EQ(voice->Start(), S_OK);
    waiter.join();
    EXPECT_TRUE(ended);
    voice->DestroyVoice();
    mastering->DestroyVoice();
    engine->Release();
    CloseOutput();

    const auto starts = tonwerk::testing::ReadTrace(trace, "start");
    const auto ends = tonwerk::testing::ReadTrace(trace, "end");
    ASSERT_EQ(starts.size(), 1u);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(starts[0].ms, 100u) << "two pauses of 2400 frames each";
    EXPECT_EQ(ends[0].ms, 110u);
    test::Uninstall();
}

INSTANTIATE_TEST_SUITE_P(BothReleases, Pause, ::testing::ValuesIn(kCalls),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
