// How long `tonwerk check` takes on configurations made to have many findings,
// against the same check of a clean configuration of the same size in the same iteration.
//   OneLine/N     N unknown elements (<Sond .../>) on one line; clean: as many comments
//   LargeFile/F   15 MiB over 200,000 lines, one unknown element on each; clean: comments;
//                 F is the report's form (0 --format=lines, 1 grouped, 2 --json)
//   ManyFiles     a Files folder of 50,000 files and 300 sounds of 9 phases whose names are all
//                 misspelt (each asks for a hint); clean: the same names spelt right
// A check that runs past TONWERK_BENCH_CHECK_LIMIT seconds (default 125) is stopped: its
// figure is then that limit, marked by stopped=1, and the row is not repeated.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tools/soundgen/soundgen.h"

namespace {

namespace tb = tonwerk::bench;
namespace sg = tonwerk::soundgen;
namespace fs = std::filesystem;

const fs::path kHorn = "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn";

struct Tree {
    tb::Folder findings, clean;
};

void WriteBoth(Tree& tree, const std::string& findings, const std::string& clean) {
    tb::WriteText(tree.findings.path / kHorn / "Set1.xml", findings);
    tb::WriteText(tree.clean.path / kHorn / "Set1.xml", clean);
    for (const fs::path& root : {tree.findings.path, tree.clean.path})
        tb::WriteBytes(root / kHorn / "Files/a.wav", tb::ToneWav(0.05, 22050, 1));
}

void Measure(benchmark::State& state, Tree& tree, const std::string& form) {
    const std::string tool = std::string(TONWERK_BUILD_DIR) + "/tools/tonwerk";
    const double limit = tb::EnvInt("TONWERK_BENCH_CHECK_LIMIT", 125);
    std::vector<double> findings, clean;
    bool stopped = false;
    for (auto _ : state) {
        if (stopped) continue;
        const std::vector<std::string> args = {tool, "check", form, "Loco", "Horn", "Set1"};
        const tb::ChildResult a = tb::RunChild(args, tree.findings.path, {}, {}, limit);
        const tb::ChildResult b = tb::RunChild(args, tree.clean.path, {}, {}, limit);
        stopped = !a.ran;
        findings.push_back(a.ran ? a.wallSeconds : limit);
        clean.push_back(b.ran ? b.wallSeconds : limit);
        if (a.ran && a.exitCode != 1) state.SetLabel("the check of the findings did not exit 1");
    }
    state.counters["findings_s"] = tb::Median(findings);
    state.counters["clean_s"] = tb::Median(clean);
    state.counters["ratio"] = tb::Median(findings) / std::max(tb::Median(clean), 1e-6);
    state.counters["stopped"] = stopped;
}

void BM_Check_OneLine(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::string findings = "<Tonwerk><Sounds><Sound index=\"1\" main=\"a.wav\"/>", clean = findings;
    // 33 bytes each, as many as a real element with a few attributes takes.
    const std::string unknown = "<Sond name=\"" + std::string(18, '.') + "\"/>";
    const std::string comment = "<!-- " + std::string(24, '.') + " -->";
    for (int i = 0; i < count; ++i) findings += unknown, clean += comment;
    findings += "</Sounds></Tonwerk>";
    clean += "</Sounds></Tonwerk>";
    Tree tree;
    WriteBoth(tree, findings, clean);
    Measure(state, tree, "--format=lines");
}

void BM_Check_LargeFile(benchmark::State& state) {
    const char* forms[] = {"--format=lines", "--format=grouped", "--json"};
    // 200,000 lines of 79 bytes: 15 MiB.
    const std::string pad = "<!-- " + std::string(62, '.') + " -->\n";
    std::string findings = "<Tonwerk><Sounds><Sound index=\"1\" main=\"a.wav\"/>\n", clean = findings;
    findings.reserve(16 << 20);
    clean.reserve(16 << 20);
    for (int i = 0; i < 200000; ++i) findings += "<Sond/>" + pad, clean += "<!---->" + pad;
    findings += "</Sounds></Tonwerk>\n";
    clean += "</Sounds></Tonwerk>\n";
    Tree tree;
    WriteBoth(tree, findings, clean);
    Measure(state, tree, forms[state.range(0)]);
}

void BM_Check_ManyFiles(benchmark::State& state) {
    constexpr int kFiles = 50000, kSounds = 300;
    const char* phases[] = {"prepre", "pre", "postpre", "premain", "main", "postmain", "prepost", "post", "postpost"};
    Tree tree;
    const sg::Bytes wav = tb::ToneWav(0.01, 8000, 1);
    for (const fs::path& root : {tree.findings.path, tree.clean.path}) {
        fs::create_directories(root / kHorn / "Files");
        for (int i = 0; i < kFiles; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "sound%05d.wav", i);
            tb::WriteBytes(root / kHorn / "Files" / name, wav);
        }
    }
    std::string findings = "<Tonwerk><Sounds>\n", clean = findings;
    for (int s = 0; s < kSounds; ++s) {
        findings += "<Sound";
        clean += "<Sound";
        for (int p = 0; p < 9; ++p) {
            char name[32];
            std::snprintf(name, sizeof name, "sound%05d.wav", (s * 9 + p) * 17 % kFiles);
            std::string wrong = name;
            wrong[1] = 'u', wrong[2] = 'o';  // "suond...": one transposition away
            findings += std::string(" ") + phases[p] + "=\"" + wrong + "\"";
            clean += std::string(" ") + phases[p] + "=\"" + name + "\"";
        }
        findings += "/>\n";
        clean += "/>\n";
    }
    findings += "</Sounds></Tonwerk>\n";
    clean += "</Sounds></Tonwerk>\n";
    tb::WriteText(tree.findings.path / kHorn / "Set1.xml", findings);
    tb::WriteText(tree.clean.path / kHorn / "Set1.xml", clean);
    Measure(state, tree, "--format=lines");
}

BENCHMARK(BM_Check_OneLine)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Check_LargeFile)->Arg(0)->Arg(1)->Arg(2)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Check_ManyFiles)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
