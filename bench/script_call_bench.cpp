// How long the script thread waits in a play call while 256 sounds play, against a bare 50 ms
// sleep taken in the same run, turn about: p50, p99 and the worst of each, on every output.
//   ScriptCall256_{13,14}/{Null,Wav,Device}
// The device row plays through a private PulseAudio server with a null sink; where none can
// start, that row is skipped with the reason. 256 sounds of 44.1 kHz stereo are started with
// merrow_PlaySingleSoundFile first; then each measured call is a merrow_PlaySoundFile of a
// short configured sound. TONWERK_BENCH_CALLS sets the number of measured calls (default 100).
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "platform/audio/output_choice.h"
#include "platform/audio/xaudio2.h"
#include "platform/playback_monitor.h"
#include "release13/host/merrow_Tonwerk.h"
#include "release14/merrow_Tonwerk.h"

namespace {

namespace tb = tonwerk::bench;
namespace fs = std::filesystem;
using tonwerk::audio::OutputChoice;

struct Release {
    lua_CFunction play;
    lua_CFunction playSingle;
};
const Release kRelease13{release13::merrow_PlaySoundFile, release13::merrow_PlaySingleSoundFile};
const Release kRelease14{release14::merrow_PlaySoundFile, release14::merrow_PlaySingleSoundFile};

double CallMs(lua_State* lua, lua_CFunction function, const std::vector<const char*>& args) {
    lua_pushcfunction(lua, function);
    for (const char* arg : args) lua_pushstring(lua, arg);
    const auto start = tb::Clock::now();
    lua_call(lua, static_cast<int>(args.size()), 0);
    return tb::Ms(tb::Clock::now() - start);
}

void ScriptCall256(benchmark::State& state, const Release& release, OutputChoice::Kind kind) {
    tb::QuietMessageBoxes();
    constexpr int kPlaying = 256;
    const int calls = tb::EnvInt("TONWERK_BENCH_CALLS", 100);
    std::unique_ptr<tb::SoundServer> server;
    if (kind == OutputChoice::Device) {
        server = std::make_unique<tb::SoundServer>();
        if (!server->Why().empty()) {
            state.SkipWithError(("no device row: " + server->Why()).c_str());
            return;
        }
    }
    tb::Folder folder;
    // Long enough to outlast the start of all of them and every measured call.
    const double seconds = kPlaying * 0.05 + calls * 0.1 + 8;
    tb::WriteBytes(folder.path / "long.wav", tb::ToneWav(seconds, 44100, 2));
    const fs::path horn = folder.path / "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn";
    tb::WriteBytes(horn / "Files/short.wav", tb::ToneWav(0.2, 44100, 2));
    tb::WriteText(horn / "Set1.xml", "<Tonwerk><Sounds><Sound index=\"0\" main=\"short.wav\"/></Sounds></Tonwerk>");
    const fs::path before = fs::current_path();
    fs::current_path(folder.path);
    std::vector<double> call, sleep;
    double startSeconds = 0;
    for (auto _ : state) {
        tonwerk::audio::CloseOutput();
        tonwerk::audio::UseOutput({kind, kind == OutputChoice::Wav ? (folder.path / "mix.wav").string() : "", false});
        lua_State* lua = luaL_newstate();
        const auto started = tb::Clock::now();
        for (int i = 0; i < kPlaying; ++i) CallMs(lua, release.playSingle, {"long.wav"});
        startSeconds = tb::Ms(tb::Clock::now() - started) / 1000;
        for (int i = 0; i < calls; ++i) {
            const auto start = tb::Clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            sleep.push_back(tb::Ms(tb::Clock::now() - start));
            call.push_back(CallMs(lua, release.play, {"Loco", "Horn", "Set1", "0"}));
        }
        lua_close(lua);
        tonwerk::playback::WaitForThreads();
        tonwerk::audio::CloseOutput();
    }
    fs::current_path(before);
    if (kind == OutputChoice::Device) state.SetLabel(tonwerk::audio::OpenedOutput());
    state.counters["call_p50_ms"] = tb::Percentile(call, 0.5);
    state.counters["call_p99_ms"] = tb::Percentile(call, 0.99);
    state.counters["call_worst_ms"] = tb::Worst(call);
    state.counters["sleep_p50_ms"] = tb::Percentile(sleep, 0.5);
    state.counters["sleep_p99_ms"] = tb::Percentile(sleep, 0.99);
    state.counters["sleep_worst_ms"] = tb::Worst(sleep);
    state.counters["p99_beyond_sleep_ms"] = tb::Percentile(call, 0.99) - tb::Percentile(sleep, 0.99);
    state.counters["start_256_s"] = startSeconds;
}

void BM_ScriptCall256_13_Null(benchmark::State& s) { ScriptCall256(s, kRelease13, OutputChoice::Null); }
void BM_ScriptCall256_14_Null(benchmark::State& s) { ScriptCall256(s, kRelease14, OutputChoice::Null); }
void BM_ScriptCall256_13_Wav(benchmark::State& s) { ScriptCall256(s, kRelease13, OutputChoice::Wav); }
void BM_ScriptCall256_14_Wav(benchmark::State& s) { ScriptCall256(s, kRelease14, OutputChoice::Wav); }
void BM_ScriptCall256_13_Device(benchmark::State& s) { ScriptCall256(s, kRelease13, OutputChoice::Device); }
void BM_ScriptCall256_14_Device(benchmark::State& s) { ScriptCall256(s, kRelease14, OutputChoice::Device); }

BENCHMARK(BM_ScriptCall256_13_Null)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ScriptCall256_14_Null)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ScriptCall256_13_Wav)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ScriptCall256_14_Wav)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ScriptCall256_13_Device)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ScriptCall256_14_Device)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
