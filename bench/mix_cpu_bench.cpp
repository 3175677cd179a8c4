// What a real mix costs: process CPU seconds per voice per audio second, with 1, 32 and 256
// sounds of 44.1 kHz stereo playing at once, beside OpenAL Soft mixing the same sound the same
// number of times into memory at 48 kHz (its loopback device), in the same iteration.
//   MixCpu_Wav       the stock lua5.1 loads the release's module and plays the sounds on a
//                    wav: output in real time (the whole child process is counted); OpenAL
//                    Soft also with its sources started 50 ms apart, as the script's calls do,
//                    and so in real time too (each block rendered when it would play)
//   MixCpu_Device    the same on the device, through a private PulseAudio server (256 sounds)
//   MixCpu_Offline   the release's merrow_PlaySingleSoundFile in this process on the offline
//                    render (what play --out uses)
//   RenderSpeed      one 60 s sound through `tonwerk play-file --out` as × real time, beside
//                    sox converting it to 48 kHz and OpenAL Soft's loopback rendering it
// The null output mixes nothing and is never measured here. Counters are medians;
// TONWERK_BENCH_SECONDS sets the sounds' length (default 16).
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/openal_peer.h"
#include "platform/audio/output_choice.h"
#include "platform/audio/xaudio2.h"
#include "platform/playback_monitor.h"
#include "release13/host/merrow_Tonwerk.h"
#include "release14/merrow_Tonwerk.h"
#include "tools/soundgen/soundgen.h"

namespace {

namespace tb = tonwerk::bench;
namespace sg = tonwerk::soundgen;
namespace fs = std::filesystem;

sg::Tone SoundTone(double seconds) {
    sg::Tone tone;
    tone.seconds = seconds;
    tone.rate = 44100;
    tone.channels = 2;
    tone.amplitude = 0.25;
    return tone;
}

std::string Module(const char* release) {
    return std::string(TONWERK_BUILD_DIR) + "/" + release + "/merrow_Tonwerk.so";
}

struct Release {
    const char* folder;
    lua_CFunction playSingle;
};
const Release kRelease13{"release13", release13::merrow_PlaySingleSoundFile};
const Release kRelease14{"release14", release14::merrow_PlaySingleSoundFile};

std::vector<double> Ratios(const std::vector<double>& ours, const std::vector<double>& peer) {
    std::vector<double> ratio;
    for (std::size_t i = 0; i < ours.size() && i < peer.size(); ++i)
        if (peer[i] > 0) ratio.push_back(ours[i] / peer[i]);
    return ratio;
}

void Report(benchmark::State& state, const std::vector<double>& ours, const std::vector<double>& peer,
            const std::vector<double>& staggered = {}, const std::vector<double>& realTime = {}) {
    state.counters["tonwerk_cpu_per_voice_s"] = tb::Median(ours);
    state.counters["openal_cpu_per_voice_s"] = tb::Median(peer);
    state.counters["ratio"] = tb::Median(Ratios(ours, peer));
    if (!staggered.empty()) {
        state.counters["openal_staggered_cpu_per_voice_s"] = tb::Median(staggered);
        state.counters["ratio_staggered"] = tb::Median(Ratios(ours, staggered));
    }
    if (!realTime.empty()) {
        state.counters["openal_real_time_cpu_per_voice_s"] = tb::Median(realTime);
        state.counters["ratio_real_time"] = tb::Median(Ratios(ours, realTime));
    }
}

// The peer's share of one iteration; false (and the row skipped) when OpenAL Soft cannot mix.
// startEvery: frames between the starts of its sources (0: all at once).
// realTime: its blocks rendered as they would play.
bool PeerCpu(benchmark::State& state, const sg::Tone& tone, int voices, std::vector<double>* peer,
             std::uint64_t startEvery = 0, bool realTime = false) {
    const tb::OpenAlRun run =
        tb::OpenAlLoopbackMix(sg::ToneSamples16(tone), tone.rate, tone.channels, voices, startEvery, realTime);
    if (!run.error.empty()) {
        state.SkipWithError(("OpenAL Soft: " + run.error).c_str());
        return false;
    }
    peer->push_back(run.cpuSeconds / (double(voices) * tone.seconds));
    return true;
}

// On wav: in real time, or on the device (a private PulseAudio server with a null sink).
void MixCpuRealTime(benchmark::State& state, const Release& release, bool device) {
    std::optional<tb::SoundServer> server;
    if (device) {
        server.emplace();
        if (!server->Why().empty()) {
            state.SkipWithError(("no sound server: " + server->Why()).c_str());
            return;
        }
    }
    const int voices = static_cast<int>(state.range(0));
    const double seconds = tb::EnvInt("TONWERK_BENCH_SECONDS", 16);
    const sg::Tone tone = SoundTone(seconds);
    tb::Folder folder;
    tb::WriteBytes(folder.path / "s.wav", sg::PcmWav(tone));
    // Every sound has ended a little after the last call returned and its length has passed.
    tb::WriteText(folder.path / "mix.lua", "local play = assert(package.loadlib('" + Module(release.folder) +
                                               "', 'merrow_PlaySingleSoundFile'))\n"
                                               "for i = 1, " +
                                               std::to_string(voices) +
                                               " do play('s.wav') end\n"
                                               "os.execute('sleep " +
                                               std::to_string(seconds + 1) + "')\n");
    const std::string output = device ? "device" : "wav:" + (folder.path / "mix.wav").string();
    std::vector<double> ours, peer, staggered, realTime;
    for (auto _ : state) {
        const tb::ChildResult child = tb::RunChild(
            {"lua5.1", "mix.lua"}, folder.path, {{"TONWERK_AUDIO", output.c_str()}, {"TONWERK_AUDIO_TRACE", nullptr}});
        if (!child.ran || child.exitCode != 0) {
            state.SkipWithError("lua5.1 did not finish the script");
            return;
        }
        ours.push_back(child.cpuSeconds / (double(voices) * seconds));
        if (!PeerCpu(state, tone, voices, &peer)) return;
        // The script's calls start the sounds 50 ms apart (each call's pause): the peer the same
        // way, as fast as it can, and in real time as our output mixes (a mixer that sleeps
        // between its blocks finds its caches cold at each one).
        if (!PeerCpu(state, tone, voices, &staggered, 2400)) return;
        if (!PeerCpu(state, tone, voices, &realTime, 2400, true)) return;
    }
    Report(state, ours, peer, staggered, realTime);
}

void MixCpuOffline(benchmark::State& state, const Release& release) {
    tb::QuietMessageBoxes();
    const int voices = static_cast<int>(state.range(0));
    const double seconds = tb::EnvInt("TONWERK_BENCH_SECONDS", 16);
    const sg::Tone tone = SoundTone(seconds);
    tb::Folder folder;
    tb::WriteBytes(folder.path / "s.wav", sg::PcmWav(tone));
    const fs::path before = fs::current_path();
    fs::current_path(folder.path);
    std::vector<double> ours, peer;
    for (auto _ : state) {
        tonwerk::audio::CloseOutput();
        tonwerk::audio::UseOutput({tonwerk::audio::OutputChoice::Wav, (folder.path / "mix.wav").string(), true});
        lua_State* lua = luaL_newstate();
        const double cpuBefore = tb::ProcessCpuSeconds();
        for (int i = 0; i < voices; ++i) {
            lua_pushcfunction(lua, release.playSingle);
            lua_pushstring(lua, "s.wav");
            lua_call(lua, 1, 0);
        }
        tonwerk::playback::WaitForThreads();
        tonwerk::audio::CloseOutput();
        ours.push_back((tb::ProcessCpuSeconds() - cpuBefore) / (double(voices) * seconds));
        lua_close(lua);
        if (!PeerCpu(state, tone, voices, &peer)) break;
    }
    fs::current_path(before);
    Report(state, ours, peer);
}

void BM_MixCpu_Wav_13(benchmark::State& s) { MixCpuRealTime(s, kRelease13, false); }
void BM_MixCpu_Wav_14(benchmark::State& s) { MixCpuRealTime(s, kRelease14, false); }
void BM_MixCpu_Device_13(benchmark::State& s) { MixCpuRealTime(s, kRelease13, true); }
void BM_MixCpu_Device_14(benchmark::State& s) { MixCpuRealTime(s, kRelease14, true); }
void BM_MixCpu_Offline_13(benchmark::State& s) { MixCpuOffline(s, kRelease13); }
void BM_MixCpu_Offline_14(benchmark::State& s) { MixCpuOffline(s, kRelease14); }

// ---------------------------------------------------------------- render speed

void RenderSpeed(benchmark::State& state, const char* release) {
    constexpr double kSeconds = 60;
    const sg::Tone tone = SoundTone(kSeconds);
    tb::Folder folder;
    tb::WriteBytes(folder.path / "s.wav", sg::PcmWav(tone));
    const std::string tool = std::string(TONWERK_BUILD_DIR) + "/tools/tonwerk";
    const bool haveSox = tb::OnPath("sox");
    std::vector<double> ours, sox, openal;
    for (auto _ : state) {
        const tb::ChildResult render = tb::RunChild(
            {tool, "play-file", "--release", release, "--quiet", "--out", "out.wav", "s.wav"}, folder.path);
        if (!render.ran || render.exitCode != 0) {
            state.SkipWithError("tonwerk play-file --out failed");
            return;
        }
        ours.push_back(kSeconds / render.wallSeconds);
        if (haveSox) {
            // sox's default rate quality ("high") is the nearest to the core's resampler.
            const tb::ChildResult peer = tb::RunChild({"sox", "s.wav", "-r", "48000", "sox.wav"}, folder.path);
            if (peer.ran && peer.exitCode == 0) sox.push_back(kSeconds / peer.wallSeconds);
        }
        const tb::OpenAlRun run = tb::OpenAlLoopbackMix(sg::ToneSamples16(tone), tone.rate, tone.channels, 1);
        if (run.error.empty()) openal.push_back(kSeconds / run.wallSeconds);
    }
    state.counters["tonwerk_x_real_time"] = tb::Median(ours);
    if (!sox.empty()) {
        state.counters["sox_x_real_time"] = tb::Median(sox);
        state.counters["ratio_to_sox"] = tb::Median(ours) / tb::Median(sox);
    }
    if (!openal.empty()) state.counters["openal_x_real_time"] = tb::Median(openal);
    if (!haveSox) state.SetLabel("sox is not installed: no sox row");
}

void BM_RenderSpeed_13(benchmark::State& s) { RenderSpeed(s, "1.3"); }
void BM_RenderSpeed_14(benchmark::State& s) { RenderSpeed(s, "1.4"); }

void Counts(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(32)->Arg(256)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
}

BENCHMARK(BM_MixCpu_Wav_13)->Apply(Counts);
BENCHMARK(BM_MixCpu_Wav_14)->Apply(Counts);
BENCHMARK(BM_MixCpu_Device_13)->Arg(256)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_MixCpu_Device_14)->Arg(256)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_MixCpu_Offline_13)->Apply(Counts);
BENCHMARK(BM_MixCpu_Offline_14)->Apply(Counts);
BENCHMARK(BM_RenderSpeed_13)->Iterations(5)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_RenderSpeed_14)->Iterations(5)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
