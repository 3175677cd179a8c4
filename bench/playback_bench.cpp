// The play path's goals, each as a ratio against a baseline measured in the same run:
//   ScriptCall    the script thread's cost of one merrow_PlaySoundFile of a 100-sound
//                 configuration beyond its 50 ms pause (baseline: a bare 50 ms sleep), idle and
//                 while 64 sounds play with the trace on; both releases
//   ManySounds    256 simultaneous 40 s sounds started from one stock lua5.1 on a wav: output:
//                 process CPU per sound per audio second, and memory beyond the samples per
//                 sound (baseline: the sound's PCM size)
//   OfflineRender the example's sound through `tonwerk play --out` (both releases, beside the
//                 tool's bare start and exit) and a 60 s sound rendered in process: audio
//                 seconds per wall second (baseline: the sound's own length)
// Counters are medians over the iterations. TONWERK_BENCH_SOUNDS and TONWERK_BENCH_SECONDS
// shrink ManySounds for a quick look (defaults 256 and 40).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "platform/audio/output_choice.h"
#include "platform/audio/xaudio2.h"
#include "platform/playback_monitor.h"
#include "release13/host/merrow_Tonwerk.h"
#include "release14/merrow_Tonwerk.h"
#include "tools/soundgen/soundgen.h"

namespace {

using namespace tonwerk::bench;
namespace sg = tonwerk::soundgen;

sg::Bytes Tone(double seconds, std::uint32_t rate = 22050) {
    sg::Tone tone;
    tone.seconds = seconds;
    tone.rate = rate;
    return sg::PcmWav(tone);
}

// ---------------------------------------------------------------- the script thread's cost

// A configuration of 100 sounds, each with three phases of short files.
void WriteConfiguration(const fs::path& root) {
    const fs::path horn = root / "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn";
    WriteBytes(horn / "Files/pre.wav", Tone(0.2));
    WriteBytes(horn / "Files/main.wav", Tone(0.5));
    WriteBytes(horn / "Files/post.wav", Tone(0.2));
    WriteBytes(horn / "Files/long.wav", Tone(30));
    std::ostringstream xml;
    xml << "<Tonwerk><Sounds><Pre file=\"pre.wav\"/><Post file=\"post.wav\"/>";
    for (int i = 0; i < 100; ++i) xml << "<Sound index=\"" << i << "\" main=\"main.wav\"/>";
    xml << "<Sound index=\"100\" main=\"long.wav\" pre=\"\" post=\"\"/></Sounds></Tonwerk>";
    const std::string text = xml.str();
    WriteBytes(horn / "Set1.xml", sg::Bytes(text.begin(), text.end()));
}

double CallMs(lua_State* state, lua_CFunction play, int index) {
    lua_pushcfunction(state, play);
    lua_pushstring(state, "Loco");
    lua_pushstring(state, "Horn");
    lua_pushstring(state, "Set1");
    lua_pushnumber(state, index);
    const auto start = Clock::now();
    lua_call(state, 4, 0);
    return Ms(Clock::now() - start);
}

void ScriptCall(benchmark::State& state, lua_CFunction play, bool busy) {
    Folder folder;
    WriteConfiguration(folder.path);
    const fs::path before = fs::current_path();
    fs::current_path(folder.path);
    tonwerk::audio::CloseOutput();
    tonwerk::audio::UseOutput({tonwerk::audio::OutputChoice::Null, {}, false},
                              busy ? (folder.path / "trace.txt").string() : std::string());
    lua_State* lua = luaL_newstate();
    if (busy)
        for (int i = 0; i < 64; ++i) CallMs(lua, play, 100);  // 64 long sounds play meanwhile
    std::vector<double> beyond, sleeps;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const double sleep = Ms(Clock::now() - start);
        const double call = CallMs(lua, play, static_cast<int>(state.iterations() % 100));
        sleeps.push_back(sleep);
        beyond.push_back(call - sleep);
    }
    lua_close(lua);
    tonwerk::playback::WaitForThreads();
    tonwerk::audio::CloseOutput();
    fs::current_path(before);
    state.counters["beyond_pause_ms"] = Median(beyond);
    state.counters["bare_sleep_ms"] = Median(sleeps);
}

void BM_ScriptCall_13(benchmark::State& s) { ScriptCall(s, release13::merrow_PlaySoundFile, false); }
void BM_ScriptCall_14(benchmark::State& s) { ScriptCall(s, release14::merrow_PlaySoundFile, false); }
void BM_ScriptCall_13_While64PlayTraced(benchmark::State& s) { ScriptCall(s, release13::merrow_PlaySoundFile, true); }
void BM_ScriptCall_14_While64PlayTraced(benchmark::State& s) { ScriptCall(s, release14::merrow_PlaySoundFile, true); }

// ---------------------------------------------------------------- many sounds from one lua5.1

// Runs the script in lua5.1 from folder; its standard output, and the child's CPU seconds.
std::string RunLua(const fs::path& folder, const std::string& script, double* cpu) {
    const fs::path file = folder / "script.lua", out = folder / "out.txt";
    std::ofstream(file) << script;
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        if (!freopen(out.c_str(), "w", stdout)) _exit(127);
        // A real mix: the null output mixes nothing and would hide what mixing costs.
        setenv("TONWERK_AUDIO", ("wav:" + (folder / "mix.wav").string()).c_str(), 1);
        unsetenv("TONWERK_AUDIO_TRACE");
        execlp("lua5.1", "lua5.1", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    getrusage(RUSAGE_CHILDREN, &after);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    *cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_stime);
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    return text;
}

void ManySounds(benchmark::State& state, const char* release) {
    const int sounds = EnvInt("TONWERK_BENCH_SOUNDS", 256);
    const int seconds = EnvInt("TONWERK_BENCH_SECONDS", 40);
    Folder folder;
    // 8-bit mono at 8000 Hz keeps 256 copies small; the goals are per sound.
    sg::Tone tone;
    tone.seconds = seconds;
    tone.rate = 8000;
    tone.bits = 8;
    const sg::Bytes wav = sg::PcmWav(tone);
    WriteBytes(folder.path / "Assets/s.wav", wav);
    const double pcmBytes = double(sg::TonePcm(tone).size());
    const std::string module = std::string(TONWERK_BUILD_DIR) + "/" + release + "/merrow_Tonwerk.so";
    const std::string script = "local play = assert(package.loadlib('" + module +
                               "', 'merrow_PlaySingleSoundFile'))\n"
                               "local function rss() for line in io.lines('/proc/self/status') do\n"
                               "  local v = line:match('^VmRSS:%s+(%d+)') if v then return tonumber(v) end end end\n"
                               "local base = rss()\n"
                               "local t0 = os.time()\n"
                               "for i = 1, " +
                               std::to_string(sounds) +
                               " do play('Assets/s.wav') end\n"
                               "local during = rss()\n"
                               "print(base, during)\n"
                               "io.stdout:flush()\n"
                               // Every sound has ended a second after the last one's length.
                               "os.execute('sleep " +
                               std::to_string(seconds + 2) + "')\n";
    std::vector<double> cpuRatio, extraKib;
    for (auto _ : state) {
        double cpu = 0;
        std::istringstream out(RunLua(folder.path, script, &cpu));
        double base = 0, during = 0;
        out >> base >> during;
        cpuRatio.push_back(cpu / (double(sounds) * seconds));
        extraKib.push_back(((during - base) * 1024 / sounds - pcmBytes) / 1024);
    }
    state.counters["cpu_per_sound_per_audio_s"] = Median(cpuRatio);
    state.counters["extra_kib_per_sound"] = Median(extraKib);
    state.counters["pcm_kib_per_sound"] = pcmBytes / 1024;
}

void BM_ManySounds_13(benchmark::State& s) { ManySounds(s, "release13"); }
void BM_ManySounds_14(benchmark::State& s) { ManySounds(s, "release14"); }

// ---------------------------------------------------------------- offline render

// The whole `tonwerk play … --out` process, as a user runs it, against the sound's length; the
// tool's bare start and exit (`tonwerk help`) is measured in the same run, to show what of the
// wall time is the request and what the process.
double WallSeconds(const std::string& command) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return Ms(Clock::now() - start) / 1000;
}

void OfflineRenderExample(benchmark::State& state, const char* release) {
    Folder folder;
    const std::string out = (folder.path / "out.wav").string();
    const std::string tool = std::string(TONWERK_BUILD_DIR) + "/tools/tonwerk";
    const std::string command = tool + " play Loco Horn Set1 0 --release " + release + " --root " + TONWERK_BUILD_DIR +
                                "/examples --out " + out + " 2>/dev/null";
    const std::string bare = tool + " help >/dev/null 2>&1";
    std::vector<double> ratio, wallMs, bareMs;
    for (auto _ : state) {
        const double wall = WallSeconds(command);
        const double start = WallSeconds(bare);
        if (wall < 0 || start < 0) {
            state.SkipWithError("tonwerk failed");
            return;
        }
        const double audio = double(fs::file_size(out) - 44) / (48000 * 4);
        ratio.push_back(audio / wall);
        wallMs.push_back(wall * 1000);
        bareMs.push_back(start * 1000);
        state.counters["audio_s"] = audio;
    }
    state.counters["x_real_time"] = Median(ratio);
    state.counters["wall_ms"] = Median(wallMs);
    state.counters["tool_start_exit_ms"] = Median(bareMs);
}

void BM_OfflineRender_ExampleThroughTheTool_13(benchmark::State& s) { OfflineRenderExample(s, "1.3"); }
void BM_OfflineRender_ExampleThroughTheTool_14(benchmark::State& s) { OfflineRenderExample(s, "1.4"); }

void BM_OfflineRender_SixtySecondsInProcess(benchmark::State& state) {
    Folder folder;
    WriteBytes(folder.path / "s.wav", Tone(60, 44100));
    const fs::path before = fs::current_path();
    fs::current_path(folder.path);
    lua_State* lua = luaL_newstate();
    std::vector<double> ratio;
    for (auto _ : state) {
        tonwerk::audio::CloseOutput();
        tonwerk::audio::UseOutput({tonwerk::audio::OutputChoice::Wav, (folder.path / "out.wav").string(), true});
        const auto start = Clock::now();
        lua_pushcfunction(lua, release14::merrow_PlaySingleSoundFile);
        lua_pushstring(lua, "s.wav");
        lua_call(lua, 1, 0);
        tonwerk::playback::WaitForThreads();
        tonwerk::audio::CloseOutput();
        ratio.push_back(60.0 / (Ms(Clock::now() - start) / 1000));
    }
    lua_close(lua);
    fs::current_path(before);
    state.counters["x_real_time"] = Median(ratio);
}

BENCHMARK(BM_ScriptCall_13)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScriptCall_14)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScriptCall_13_While64PlayTraced)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScriptCall_14_While64PlayTraced)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OfflineRender_ExampleThroughTheTool_13)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OfflineRender_ExampleThroughTheTool_14)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OfflineRender_SixtySecondsInProcess)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ManySounds_13)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ManySounds_14)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
