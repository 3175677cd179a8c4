// The device output through SDL2's audio. SDL's dummy driver stands in for a sound card (it
// consumes audio in real time); a driver that does not exist stands for a machine without a
// device. The real device under a sound server is tested in tests/releases/sound_server_test.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "platform/audio/output_choice.h"
#include "platform/audio/testing/test_backend.h"
#include "tests/platform/audio/audio_helpers.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tonwerk::testing;

class Device : public ::testing::Test {
protected:
    void SetUp() override {
        CloseOutput();
        setenv("TONWERK_AUDIO", "device", 1);
    }
    void TearDown() override {
        CloseOutput();
        setenv("TONWERK_AUDIO", "null", 1);
        unsetenv("TONWERK_AUDIO_TRACE");
        unsetenv("SDL_AUDIODRIVER");
    }
};

TEST_F(Device, PlaysVoicesOfTwoEnginesOnOneDevice) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(DeviceAvailable());
    tonwerk::testing::TempDir dir;
    std::string trace = dir / "trace.txt";
    setenv("TONWERK_AUDIO_TRACE", trace.c_str(), 1);

    // Both requests play on the one device that the output opened.
    Session a, b;
    a.Open();
    b.Open();
    EXPECT_TRUE(DeviceAvailable()) << "asked while the output holds the device";
    WAVEFORMATEX format = Pcm(2, 22050, 16);
    auto bytes = Bytes(2205 * 4);  // 100 ms
    IXAudio2SourceVoice* va = a.Voice(format);
    IXAudio2SourceVoice* vb = b.Voice(format);
    ASSERT_NE(va, nullptr);
    ASSERT_NE(vb, nullptr);
    auto ba = Buffer(bytes), bb = Buffer(bytes);
    ASSERT_EQ(va->SubmitSourceBuffer(&ba), S_OK);
    ASSERT_EQ(vb->SubmitSourceBuffer(&bb), S_OK);
    XAUDIO2_VOICE_STATE state{};
    va->GetState(&state);
    EXPECT_EQ(state.BuffersQueued, 1u);
    ASSERT_EQ(va->Start(), S_OK);
    ASSERT_EQ(vb->Start(), S_OK);
    EXPECT_TRUE(va->WaitForBufferEnd());
    EXPECT_TRUE(vb->WaitForBufferEnd());
    va->GetState(&state);
    EXPECT_EQ(state.BuffersQueued, 0u);
    EXPECT_GE(state.SamplesPlayed, 2205u);
    va->DestroyVoice();
    // b goes without destroying its voice or mastering voice, as release 1.4 does.
    b.engine->Release();
    b.engine = nullptr;
    a.Close();
    CloseOutput();

    std::vector<std::string> kinds;
    for (const std::string& line : tonwerk::testing::ReadLines(trace)) kinds.push_back(Fields(line)[1]);
    std::map<std::string, int> count;
    for (auto& kind : kinds) ++count[kind];
    for (const char* kind : {"engine", "voice", "submit", "start", "end", "destroy", "release"})
        EXPECT_EQ(count[kind], 2) << kind;
}

// Voices that threads of many requests create at the same moment still get ids of their own.
TEST_F(Device, VoicesMadeAtOnceOnManyThreadsHaveUniqueIds) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    tonwerk::testing::TempDir dir;
    std::string trace = dir / "trace.txt";
    setenv("TONWERK_AUDIO_TRACE", trace.c_str(), 1);
    constexpr int kThreads = 8, kVoices = 500;
    Session first;
    first.Open();  // the output opens once, before the threads race
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            Session s;
            s.Open();
            for (int v = 0; v < kVoices; ++v) {
                IXAudio2SourceVoice* voice = s.Voice(Pcm(1, 22050, 16));
                if (voice) voice->DestroyVoice();
            }
            s.Close();
        });
    }
    for (auto& thread : threads) thread.join();
    first.Close();
    CloseOutput();

    std::set<std::string> ids;
    int voices = 0;
    for (const std::string& line : tonwerk::testing::ReadLines(trace)) {
        auto f = Fields(line);
        if (f[1] != "voice") continue;
        ++voices;
        EXPECT_TRUE(ids.insert(f[2]).second) << "voice id " << f[2] << " given twice";
    }
    EXPECT_EQ(voices, kThreads * kVoices);
}

TEST_F(Device, NoDeviceFailsTheMasteringVoiceAndSaysWhy) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_FALSE(DeviceAvailable());
    EXPECT_NE(DeviceError().find("no-such-driver"), std::string::npos) << "in SDL's words: " << DeviceError();
    for (int attempt = 0; attempt < 2; ++attempt) {  // each request tries again
        IXAudio2* engine = nullptr;
        ASSERT_EQ(NewEngine(&engine), S_OK);
        ASSERT_EQ(engine->Initialize(), S_OK);
        IXAudio2MasteringVoice* mastering = nullptr;
        HRESULT result = engine->CreateMasteringVoice(&mastering);
        EXPECT_TRUE(FAILED(result)) << std::hex << result;
        EXPECT_EQ(mastering, nullptr);
        EXPECT_EQ(engine->Release(), 0u);
    }
}

}  // namespace
