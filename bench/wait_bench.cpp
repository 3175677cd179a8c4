// What waiting for the end of a sound costs: the process's CPU time per second of audio for the
// blocking WaitForBufferEnd and for a busy GetState poll (the original wait), on the null output
// and, for the blocking wait, on wav: where the output mixes into a file. Also how late the
// blocking wait returns after the buffer's end.
//
// Counters (medians over the iterations):
//   cpu_per_audio_s  process CPU seconds per audio second, the output's own threads included
//   late_ms          time from the buffer's end to the return of the wait (blocking wait only)
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/audio/xaudio2.h"
#include "platform/com.h"

namespace {

using namespace tonwerk::audio;

constexpr std::uint32_t kRate = 48000;
constexpr double kSeconds = 2.0;

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

enum class Wait { Blocking, BusyPoll };

void PlayAndWait(benchmark::State& state, const char* output, Wait wait) {
    CloseOutput();
    setenv("TONWERK_AUDIO", output, 1);
    unsetenv("TONWERK_AUDIO_TRACE");
    std::vector<std::uint8_t> samples(std::size_t(kRate * kSeconds) * 2);
    for (std::size_t i = 0; i < samples.size(); i += 2) samples[i + 1] = (i / 200) % 2 ? 0x10 : 0xF0;
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, kRate, kRate * 2, 2, 16, 0};

    std::vector<double> cpu, late;
    for (auto _ : state) {
        void* object = nullptr;
        tonwerk::com::CoCreateInstance(tonwerk::com::CLSID_XAudio2, nullptr, tonwerk::com::CLSCTX_INPROC_SERVER,
                                       tonwerk::com::IID_IXAudio2, &object);
        auto* engine = static_cast<IXAudio2*>(object);
        IXAudio2MasteringVoice* mastering = nullptr;
        IXAudio2SourceVoice* voice = nullptr;
        if (!engine || FAILED(engine->Initialize()) || FAILED(engine->CreateMasteringVoice(&mastering)) ||
            FAILED(engine->CreateSourceVoice(&voice, &format))) {
            state.SkipWithError("no output");
            break;
        }
        XAUDIO2_BUFFER buffer{
            XAUDIO2_END_OF_STREAM, std::uint32_t(samples.size()), samples.data(), 0, 0, 0, 0, 0, nullptr};
        voice->SubmitSourceBuffer(&buffer);

        double cpuBefore = ProcessCpuSeconds();
        auto started = std::chrono::steady_clock::now();
        voice->Start();
        if (wait == Wait::Blocking) {
            benchmark::DoNotOptimize(voice->WaitForBufferEnd());
        } else {
            XAUDIO2_VOICE_STATE s{};
            do voice->GetState(&s);
            while (s.BuffersQueued != 0);
        }
        auto returned = std::chrono::steady_clock::now();
        cpu.push_back((ProcessCpuSeconds() - cpuBefore) / kSeconds);
        late.push_back(std::chrono::duration<double, std::milli>(returned - started).count() - kSeconds * 1000);

        voice->DestroyVoice();
        mastering->DestroyVoice();
        engine->Release();
    }
    CloseOutput();
    if (cpu.empty()) return;
    state.counters["cpu_per_audio_s"] = Median(cpu);
    if (wait == Wait::Blocking) state.counters["late_ms"] = Median(late);
}

void BM_BlockingWait_Null(benchmark::State& state) { PlayAndWait(state, "null", Wait::Blocking); }
void BM_BusyPoll_Null(benchmark::State& state) { PlayAndWait(state, "null", Wait::BusyPoll); }
void BM_BlockingWait_Wav(benchmark::State& state) {
    char folder[] = "/tmp/tonwerk-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string file = std::string(folder) + "/mix.wav";
    PlayAndWait(state, ("wav:" + file).c_str(), Wait::Blocking);
    std::remove(file.c_str());
    rmdir(folder);
}

BENCHMARK(BM_BlockingWait_Null)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BusyPoll_Null)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlockingWait_Wav)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
