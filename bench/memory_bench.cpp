// Peak memory of a script whose quick requests load one large WAV many times: 100 calls of
// merrow_PlaySingleSoundFile 50 ms apart, every fourth of them the large file (25 in all), the
// others a short one, in each stock interpreter (lua5.1, luajit) with each release's module on
// the null output. Baseline in the same iteration: the same interpreter and module playing the
// large file once.
//   PeakRss_{Lua51,LuaJit}_{13,14}
// Counters (medians): peak_mib (the whole process's peak RSS), one_request_mib, ratio.
// TONWERK_BENCH_BIG_MIB sets the large file's size (default 256: the figure to report; a
// smaller one makes a quick look).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tools/soundgen/soundgen.h"

namespace {

namespace tb = tonwerk::bench;
namespace sg = tonwerk::soundgen;
namespace fs = std::filesystem;

// One folder for every row: writing the large file takes a while.
const fs::path& Sounds() {
    static tb::Folder folder;
    static bool written = false;
    if (!written) {
        const std::uint32_t mib = static_cast<std::uint32_t>(tb::EnvInt("TONWERK_BENCH_BIG_MIB", 256));
        // A short stretch of tone repeated: the content does not matter, the size does.
        const std::vector<std::int16_t> period = sg::ToneSamples16({441, 0.1, 44100, 2, 16, 0.25});
        sg::Bytes pcm;
        pcm.reserve(std::size_t(mib) << 20);
        while (pcm.size() < (std::size_t(mib) << 20))
            for (std::int16_t sample : period) sg::PutU16(pcm, static_cast<std::uint16_t>(sample));
        pcm.resize(std::size_t(mib) << 20);
        tb::WriteBytes(folder.path / "big.wav", sg::RiffFile({sg::FmtChunk(1, 2, 44100, 16), sg::DataChunk(pcm)}));
        tb::WriteBytes(folder.path / "small.wav", tb::ToneWav(0.1, 44100, 2));
        written = true;
    }
    return folder.path;
}

std::string Script(const char* release, int requests, int bigEvery) {
    const std::string module = std::string(TONWERK_BUILD_DIR) + "/" + release + "/merrow_Tonwerk.so";
    // The loads have finished well within the sleep; the large sound still plays at the exit.
    return "local play = assert(package.loadlib('" + module +
           "', 'merrow_PlaySingleSoundFile'))\n"
           "for i = 1, " +
           std::to_string(requests) + " do\n  if (i - 1) % " + std::to_string(bigEvery) +
           " == 0 then play('big.wav') else play('small.wav') end\nend\n"
           "os.execute('sleep 3')\n"
           "os.exit(0)\n";
}

void PeakRss(benchmark::State& state, const char* interpreter, const char* release) {
    if (!tb::OnPath(interpreter)) {
        state.SkipWithError((std::string(interpreter) + " is not installed").c_str());
        return;
    }
    const fs::path& folder = Sounds();
    const std::string name = std::string(interpreter) + "-" + release;
    tb::WriteText(folder / (name + "-many.lua"), Script(release, 100, 4));
    tb::WriteText(folder / (name + "-one.lua"), Script(release, 1, 1));
    const std::vector<std::pair<std::string, const char*>> env = {{"TONWERK_AUDIO", "null"},
                                                                  {"TONWERK_AUDIO_TRACE", nullptr}};
    std::vector<double> many, one, ratio;
    for (auto _ : state) {
        const tb::ChildResult a = tb::RunChild({interpreter, name + "-many.lua"}, folder, env);
        const tb::ChildResult b = tb::RunChild({interpreter, name + "-one.lua"}, folder, env);
        if (!a.ran || !b.ran) {
            state.SkipWithError("the interpreter did not finish");
            return;
        }
        many.push_back(double(a.peakRssKib) / 1024);
        one.push_back(double(b.peakRssKib) / 1024);
        ratio.push_back(many.back() / one.back());
    }
    state.counters["peak_mib"] = tb::Median(many);
    state.counters["one_request_mib"] = tb::Median(one);
    state.counters["ratio"] = tb::Median(ratio);
    state.counters["file_mib"] = tb::EnvInt("TONWERK_BENCH_BIG_MIB", 256);
}

void BM_PeakRss_Lua51_13(benchmark::State& s) { PeakRss(s, "lua5.1", "release13"); }
void BM_PeakRss_Lua51_14(benchmark::State& s) { PeakRss(s, "lua5.1", "release14"); }
void BM_PeakRss_LuaJit_13(benchmark::State& s) { PeakRss(s, "luajit", "release13"); }
void BM_PeakRss_LuaJit_14(benchmark::State& s) { PeakRss(s, "luajit", "release14"); }

BENCHMARK(BM_PeakRss_Lua51_13)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PeakRss_Lua51_14)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PeakRss_LuaJit_13)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PeakRss_LuaJit_14)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
