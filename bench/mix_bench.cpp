// The mixing thread's goal: at 256 voices of 44.1 kHz stereo, the worst time of one block of
// the mix (pick-up of changes and mixing, as the mix observer sees it) as a share of the time
// that block plays (its period); goal at most 10 %. Measured on the device (SDL's dummy driver,
// which pulls at the device's pace with the long buffer; and a private PulseAudio server, with
// the short one) and on wav: in real time. Beside it, in the same run, CPU per
// voice per audio second of an offline wav: render at 256 voices, and the offline render's speed
// of one 60 s sound (audio seconds per wall second).
//
// build/bench/tonwerk_mix_bench; TONWERK_BENCH_VOICES shrinks the voice count for a quick look.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/audio/control.h"
#include "platform/audio/output_choice.h"
#include "platform/audio/xaudio2.h"
#include "platform/com.h"

namespace {

using namespace tonwerk::audio;
using Clock = std::chrono::steady_clock;

int Voices() {
    const char* text = std::getenv("TONWERK_BENCH_VOICES");
    return text ? std::max(1, std::atoi(text)) : 256;
}

std::vector<std::uint8_t> Tone(std::uint32_t rate, double seconds, double hz) {
    std::vector<std::uint8_t> bytes;
    const std::size_t frames = static_cast<std::size_t>(rate * seconds);
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) {
            const auto s = static_cast<std::int16_t>(
                std::lround(3000 * std::sin(2 * M_PI * hz * (1 + 0.25 * c) * static_cast<double>(i) / rate)));
            bytes.push_back(static_cast<std::uint8_t>(std::uint16_t(s)));
            bytes.push_back(static_cast<std::uint8_t>(std::uint16_t(s) >> 8));
        }
    return bytes;
}

WAVEFORMATEX Stereo(std::uint32_t rate) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = rate * 4;
    return f;
}

// Plays count voices of the bytes at once on one engine of the chosen output, to their end.
void PlayAll(const OutputChoice& choice, int count, const std::vector<std::uint8_t>& bytes, std::uint32_t rate) {
    UseOutput(choice);
    void* object = nullptr;
    tonwerk::com::CoCreateInstance(tonwerk::com::CLSID_XAudio2, nullptr, tonwerk::com::CLSCTX_INPROC_SERVER,
                                   tonwerk::com::IID_IXAudio2, &object);
    auto* engine = static_cast<IXAudio2*>(object);
    IXAudio2MasteringVoice* mastering = nullptr;
    engine->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR);
    if (FAILED(engine->CreateMasteringVoice(&mastering))) {
        engine->Release();
        return;
    }
    const WAVEFORMATEX format = Stereo(rate);
    XAUDIO2_BUFFER buffer{};
    buffer.Flags = XAUDIO2_END_OF_STREAM;
    buffer.AudioBytes = static_cast<std::uint32_t>(bytes.size());
    buffer.pAudioData = bytes.data();
    std::vector<IXAudio2SourceVoice*> voices(static_cast<std::size_t>(count));
    for (auto& voice : voices) {
        engine->CreateSourceVoice(&voice, &format, 0, XAUDIO2_DEFAULT_FREQ_RATIO);
        voice->SubmitSourceBuffer(&buffer);
    }
    for (auto* voice : voices) voice->Start();
    for (auto* voice : voices) voice->WaitForBufferEnd();
    for (auto* voice : voices) voice->DestroyVoice();
    mastering->DestroyVoice();
    engine->Release();
    CloseOutput();
}

class WorstBlock final : public MixObserver {
public:
    void BlockBegin(std::size_t frames) override {
        this->frames = frames;
        began = Clock::now();
    }
    void BlockEnd() override {
        if (frames == 0) return;
        const double took = std::chrono::duration<double>(Clock::now() - began).count();
        const double period = static_cast<double>(frames) / 48000;
        worst = std::max(worst, took / period);
        if (shares.size() < shares.capacity()) shares.push_back(took / period);
    }
    double P99() {
        std::sort(shares.begin(), shares.end());
        return shares.empty() ? 0 : shares[shares.size() * 99 / 100];
    }
    double worst = 0;
    std::vector<double> shares = [] {
        std::vector<double> v;
        v.reserve(100000);  // made before the mix runs: the observer allocates nothing in it
        return v;
    }();

private:
    std::size_t frames = 0;
    Clock::time_point began;
};

// server: through a private PulseAudio server, with the short buffer the device asks for there;
// else SDL's dummy driver (the long buffer).
void MixBlockShare(benchmark::State& state, OutputChoice choice, bool server = false) {
    std::optional<tonwerk::bench::SoundServer> sound;
    if (server) {
        sound.emplace();
        if (!sound->Why().empty()) {
            state.SkipWithError(("no sound server: " + sound->Why()).c_str());
            return;
        }
    } else {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    choice.path = (std::filesystem::temp_directory_path() / "tonwerk_mix_bench.wav").string();
    const auto bytes = Tone(44100, 2.0, 440);
    std::vector<double> worst, p99;
    for (auto _ : state) {
        WorstBlock observer;
        Control().SetMixObserver(&observer);
        PlayAll(choice, Voices(), bytes, 44100);
        Control().SetMixObserver(nullptr);
        worst.push_back(observer.worst);
        p99.push_back(observer.P99());
    }
    std::sort(worst.begin(), worst.end());
    std::sort(p99.begin(), p99.end());
    state.counters["worst_block_share_of_period_median"] = worst[worst.size() / 2];
    state.counters["p99_block_share_of_period_median"] = p99[p99.size() / 2];
    state.counters["goal"] = 0.10;
    std::filesystem::remove(choice.path);
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU per voice per audio second of the offline render (the mix alone, at 256 voices).
void OfflineCpuPerVoice(benchmark::State& state) {
    OutputChoice choice;
    choice.kind = OutputChoice::Wav;
    choice.offline = true;
    choice.path = (std::filesystem::temp_directory_path() / "tonwerk_mix_bench.wav").string();
    const double seconds = 2.0;
    const auto bytes = Tone(44100, seconds, 440);
    std::vector<double> perVoice;
    for (auto _ : state) {
        const double before = CpuSeconds();
        PlayAll(choice, Voices(), bytes, 44100);
        perVoice.push_back((CpuSeconds() - before) / (Voices() * seconds));
    }
    std::sort(perVoice.begin(), perVoice.end());
    state.counters["cpu_s_per_voice_per_audio_s_median"] = perVoice[perVoice.size() / 2];
    std::filesystem::remove(choice.path);
}

// Audio seconds per wall second of an offline render of one 60 s sound, against its length.
void OfflineRenderSpeed(benchmark::State& state) {
    OutputChoice choice;
    choice.kind = OutputChoice::Wav;
    choice.offline = true;
    choice.path = (std::filesystem::temp_directory_path() / "tonwerk_mix_bench.wav").string();
    const auto bytes = Tone(44100, 60.0, 440);
    std::vector<double> speed;
    for (auto _ : state) {
        const Clock::time_point began = Clock::now();
        PlayAll(choice, 1, bytes, 44100);
        speed.push_back(60.0 / std::chrono::duration<double>(Clock::now() - began).count());
    }
    std::sort(speed.begin(), speed.end());
    state.counters["times_real_time_median"] = speed[speed.size() / 2];
    std::filesystem::remove(choice.path);
}

OutputChoice Device() {
    OutputChoice c;
    c.kind = OutputChoice::Device;
    return c;
}

OutputChoice WavRealTime() {
    OutputChoice c;
    c.kind = OutputChoice::Wav;
    return c;
}

BENCHMARK_CAPTURE(MixBlockShare, Device, Device())->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(MixBlockShare, DeviceOnPulseAudio, Device(), true)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(MixBlockShare, WavRealTime, WavRealTime())
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(OfflineCpuPerVoice)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OfflineRenderSpeed)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
