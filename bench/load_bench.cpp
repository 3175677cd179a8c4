// What loading a sound file costs, against what the disk gives in the same run: a 60 s stereo
// 16-bit WAV (44.1 and 48 kHz) loaded by each release against one bare read() of the same file
// (page cache warm), and a 60 s stereo Ogg decoded by each release against a bare ov_read loop
// into a buffer of the decoded size. Baseline and loader alternate within every iteration, so
// both see the same machine.
//
// Counters (medians over the iterations):
//   speed        baseline time / loader time (1 = as fast as the baseline; goal WAV >= 0.8,
//                Ogg >= 0.95)
//   base_ms      one baseline run
//   load_ms      one load
//   extra_KiB    the load's peak heap beyond the samples it hands over (goal: <= one 128 KiB
//                window); every allocation of the program is counted
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/audio/xaudio2.h"
#include "platform/platform.h"
#include "release13/audio/kestLoadOGG.h"
#include "release13/audio/kestLoadWAV.h"
#include "release14/SoundLoading.h"
#include "tools/soundgen/soundgen.h"

// ---------------------------------------------------------------- heap accounting

namespace {
std::atomic<std::int64_t> heapNow{0};
std::atomic<std::int64_t> heapPeak{0};

void* Allocate(std::size_t size) {
    // The size is kept in front of the block, so that a free knows it.
    auto* block = static_cast<std::size_t*>(std::malloc(size + 16));
    if (!block) return nullptr;
    *block = size;
    const std::int64_t now = heapNow += static_cast<std::int64_t>(size);
    std::int64_t peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
    return reinterpret_cast<char*>(block) + 16;
}

void Free(void* pointer) {
    if (!pointer) return;
    auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(pointer) - 16);
    heapNow -= static_cast<std::int64_t>(*block);
    std::free(block);
}
}  // namespace

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }

namespace {

namespace sg = tonwerk::soundgen;
using tonwerk::audio::WAVEFORMATEX;
using tonwerk::audio::XAUDIO2_BUFFER;
using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <class F>
double Milliseconds(F&& run) {
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Files in a folder of their own, made once per program run.
std::string Folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/tonwerk-load-bench-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

// Relative to the current folder, as every path the releases open is: the program works in
// the folder of its files.
std::string WriteOnce(const std::string& name, const sg::Bytes& (*make)()) {
    static const bool entered = chdir(Folder().c_str()) == 0;
    (void)entered;
    struct stat info {};
    if (stat(name.c_str(), &info) != 0) sg::WriteFile(name, make());
    return name;
}

sg::Tone Minute(std::uint32_t rate) {
    sg::Tone tone;
    tone.rate = rate;
    tone.channels = 2;
    tone.seconds = 60;
    return tone;
}

const sg::Bytes& Wav44() {
    static const sg::Bytes bytes = sg::PcmWav(Minute(44100));
    return bytes;
}
const sg::Bytes& Wav48() {
    static const sg::Bytes bytes = sg::PcmWav(Minute(48000));
    return bytes;
}
const sg::Bytes& Ogg44() {
    static const sg::Bytes bytes = sg::ToneOgg(Minute(44100));
    return bytes;
}

std::string WavPath(std::uint32_t rate) {
    return rate == 48000 ? WriteOnce("minute48.wav", Wav48) : WriteOnce("minute44.wav", Wav44);
}

// ---------------------------------------------------------------- baselines

// One bare read() of the whole file into memory of its own, as a loader would have it.
void BareRead(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    fstat(fd, &info);
    const auto size = static_cast<std::size_t>(info.st_size);
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[size]);
    std::size_t have = 0;
    while (have < size) {
        const ssize_t got = read(fd, bytes.get() + have, size - have);
        if (got <= 0) break;
        have += static_cast<std::size_t>(got);
    }
    close(fd);
    benchmark::DoNotOptimize(bytes.get());
}

// A bare ov_read loop into one buffer of the decoded size.
void BareOvRead(const std::string& path) {
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0) return;
    const vorbis_info* info = ov_info(&file, -1);
    const auto size = static_cast<std::size_t>(ov_pcm_total(&file, -1)) * static_cast<std::size_t>(info->channels) * 2;
    std::unique_ptr<std::uint8_t[]> pcm(new std::uint8_t[size]);
    std::size_t have = 0;
    int section = 0;
    while (have < size) {
        const long got = ov_read(&file, reinterpret_cast<char*>(pcm.get() + have),
                                 static_cast<int>(std::min<std::size_t>(65353, size - have)), 0, 2, 1, &section);
        if (got <= 0) break;
        have += static_cast<std::size_t>(got);
    }
    ov_clear(&file);
    benchmark::DoNotOptimize(pcm.get());
}

// ---------------------------------------------------------------- loaders

enum class Release { R13, R14 };

// One load; its sample count, and the peak heap beyond the samples while it ran.
std::int64_t Load(Release release, const std::string& path, std::int64_t& extra) {
    XAUDIO2_BUFFER buffer{};
    WAVEFORMATEX format{};
    tonwerk::platform::SharedSamples samples;
    const std::int64_t before = heapNow.load();
    heapPeak.store(before);
    if (release == Release::R13) {
        try {
            const kest::Entity::Path entity(path.c_str());
            if (path.size() > 4 && path.compare(path.size() - 4, 4, ".ogg") == 0)
                release13::kestLoadOGG(entity, buffer, format, samples);
            else
                release13::kestLoadWAV(entity, buffer, format, samples);
        } catch (...) {
        }
    } else {
        release14::LoadSoundFile(tonwerk::platform::MultiByteToWide(path), buffer, format, samples, nullptr);
    }
    extra = heapPeak.load() - before - static_cast<std::int64_t>(buffer.AudioBytes);
    return buffer.AudioBytes;
}

void Compare(benchmark::State& state, Release release, const std::string& path, void (*baseline)(const std::string&)) {
    // Release 1.3's WAV reader shows two message boxes per file; nobody needs to see them here.
    tonwerk::platform::SetMessageBoxHook([](const std::string&, const std::string&) {});
    BareRead(path);  // the page cache is warm from here on
    std::vector<double> base, load, extra;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        base.push_back(Milliseconds([&] { baseline(path); }));
        std::int64_t over = 0;
        load.push_back(Milliseconds([&] { bytes = Load(release, path, over); }));
        extra.push_back(static_cast<double>(over) / 1024.0);
    }
    if (bytes == 0) state.SkipWithError("the file did not load");
    state.counters["speed"] = Median(base) / Median(load);
    state.counters["base_ms"] = Median(base);
    state.counters["load_ms"] = Median(load);
    state.counters["extra_KiB"] = Median(extra);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
    tonwerk::platform::SetMessageBoxHook(nullptr);
}

void WavAgainstRead(benchmark::State& state) {
    const auto rate = static_cast<std::uint32_t>(state.range(1));
    Compare(state, state.range(0) == 13 ? Release::R13 : Release::R14, WavPath(rate), BareRead);
}

void OggAgainstOvRead(benchmark::State& state) {
    Compare(state, state.range(0) == 13 ? Release::R13 : Release::R14, WriteOnce("minute44.ogg", Ogg44), BareOvRead);
}

BENCHMARK(WavAgainstRead)
    ->ArgNames({"release", "rate"})
    ->Args({13, 44100})
    ->Args({14, 44100})
    ->Args({13, 48000})
    ->Args({14, 48000})
    ->Iterations(101)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(OggAgainstOvRead)->ArgNames({"release"})->Arg(13)->Arg(14)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The generated files go with the run.
    for (const char* name : {"minute44.wav", "minute48.wav", "minute44.ogg"}) unlink((Folder() + "/" + name).c_str());
    rmdir(Folder().c_str());
    return 0;
}
