// A configured sound heard phase by phase: merrow_PlaySoundFile on the null output with the
// audio trace on. Every phase file has its own sample rate, so the trace's voice lines tell
// which file each voice played; their order must be the fixed phase order, each voice ending
// before the next one is made.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/audio/xaudio2.h"
#include "platform/playback_monitor.h"
#include "release13/host/merrow_Tonwerk.h"
#include "tests/support/files.h"
#include "tests/support/md5.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trace.h"
#include "tools/soundgen/soundgen.h"

namespace {

namespace soundgen = tonwerk::soundgen;
using tonwerk::testing::Md5Hex;
using tonwerk::testing::Text;
using tonwerk::testing::TraceEvent;

TEST(PhaseOrder, ConfiguredSoundPlaysItsPhasesOneAfterAnother) {
    tonwerk::testing::TempDir folder;
    const std::string trace = folder / "trace.txt";
    // The output reads its settings when it opens, with the first engine of this process.
    ASSERT_EQ(setenv("TONWERK_AUDIO", "null", 1), 0);
    ASSERT_EQ(setenv("TONWERK_AUDIO_TRACE", trace.c_str(), 1), 0);

    const std::string files = "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Files/";
    struct Phase {
        const char* file;
        std::uint32_t rate;
    };
    // Slot order PrePre ... PostPost; "post.wav" is missing and is skipped.
    const Phase phases[] = {{"prepre.wav", 8000},   {"pre.wav", 11025},      {"postpre.wav", 12000},
                            {"premain.wav", 16000}, {"sub/main.ogg", 22050}, {"postmain.wav", 24000},
                            {"prepost.wav", 32000}, {"post.wav", 0},         {"postpost.ogg", 44100}};
    std::map<std::uint32_t, std::string> wavDigest;  // rate -> MD5 of the samples
    std::map<std::uint32_t, std::size_t> wavBytes;
    for (const Phase& phase : phases) {
        if (phase.rate == 0) continue;
        soundgen::Tone tone;
        tone.rate = phase.rate;
        tone.seconds = 0.02;
        const std::string name = phase.file;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ogg") == 0) {
            const soundgen::Bytes ogg = soundgen::EncodeOgg(soundgen::ToneSamples16(tone), 1, tone.rate);
            ASSERT_FALSE(ogg.empty());
            folder.Write(files + name, Text(ogg));
        } else {
            folder.Write(files + name, Text(soundgen::PcmWav(tone)));
            const soundgen::Bytes pcm = soundgen::TonePcm(tone);
            wavDigest[phase.rate] = Md5Hex(pcm);
            wavBytes[phase.rate] = pcm.size();
        }
    }
    // Defaults and the sound's own files, written in no particular order.
    folder.Write("Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml",
                 R"(<Tonwerk><Sounds>)"
                 R"(<PostPost file="postpost.ogg"/><Main file="unused.wav"/><Pre file="pre.wav"/>)"
                 R"(<PrePre file="prepre.wav"/><Post file="post.wav"/><PostMain file="postmain.wav"/>)"
                 R"(<Sound index="1" main="other.wav"/>)"
                 R"(<Sound index="3" postmain="" prepost="prepost.wav" main="sub/main.ogg" premain="premain.wav")"
                 R"( postpre="postpre.wav" reverb="2" position="cab"/>)"
                 R"(</Sounds></Tonwerk>)");

    {
        tonwerk::testing::ScopedCurrentDirectory current(folder.Path());
        lua_State* state = luaL_newstate();
        lua_pushcfunction(state, release13::merrow_PlaySoundFile);
        lua_pushstring(state, "Loco");
        lua_pushstring(state, "Horn");
        lua_pushstring(state, "Set1");
        lua_pushnumber(state, 3);
        ASSERT_EQ(lua_pcall(state, 4, LUA_MULTRET, 0), 0);
        EXPECT_EQ(lua_gettop(state), 0);
        lua_close(state);
        tonwerk::playback::WaitForThreads();
    }
    tonwerk::audio::CloseOutput();

    const std::vector<TraceEvent> lines = tonwerk::testing::ReadTrace(trace);
    ASSERT_FALSE(lines.empty()) << "no trace written";
    // Each voice's lines come in their order; the next phase's voice is made while one plays
    // (never more than two at a time) and starts once that one has ended.
    std::vector<std::uint32_t> rates;
    std::map<std::string, std::vector<std::string>> kinds;
    std::string playing, lastEnded;
    std::uint64_t lastEndMs = 0;
    int alive = 0;
    for (const TraceEvent& line : lines) {
        if (line.kind == "engine" || line.kind == "release") continue;
        ASSERT_FALSE(line.fields.empty());
        const std::string& id = line.fields[0];
        kinds[id].push_back(line.kind);
        if (line.kind == "voice") {
            ASSERT_GE(line.fields.size(), 6u);
            EXPECT_LE(++alive, 2) << "voice " << id << " made while two others are alive";
            rates.push_back(static_cast<std::uint32_t>(std::stoul(line.fields[4])));
        } else if (line.kind == "submit") {
            ASSERT_GE(line.fields.size(), 3u);
            const std::uint32_t rate = rates.back();
            if (wavDigest.count(rate)) {
                EXPECT_EQ(std::stoul(line.fields[1]), wavBytes[rate]) << rate;
                EXPECT_EQ(line.fields[2], wavDigest[rate]) << rate;
            }
        } else if (line.kind == "start") {
            if (!lastEnded.empty()) {
                EXPECT_GE(line.ms, lastEndMs) << "voice " << id << " after voice " << lastEnded;
            }
            EXPECT_TRUE(playing.empty()) << "voice " << id << " started while " << playing << " plays";
            playing = id;
        } else if (line.kind == "end") {
            EXPECT_EQ(id, playing);
            playing.clear();
            lastEnded = id;
            lastEndMs = line.ms;
        } else if (line.kind == "destroy") {
            --alive;
        }
    }
    for (const auto& [id, seen] : kinds)
        EXPECT_EQ(seen, (std::vector<std::string>{"voice", "submit", "start", "end", "destroy"})) << "voice " << id;
    EXPECT_EQ(rates, (std::vector<std::uint32_t>{8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100}));
}

}  // namespace
