#include "tools/tonwerk/check_watch.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"
#include "tools/tonwerk/printable.h"
#include "tools/tonwerk/watcher.h"

namespace tonwerk::tool::check {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

volatile std::sig_atomic_t stopSignal = 0;

extern "C" void OnStop(int signal) { stopSignal = signal; }

// An editor's save is several steps (truncate, write, rename): check after the last of them.
constexpr milliseconds kSettle{150};
constexpr milliseconds kSettleAtMost{600};
constexpr milliseconds kStopPoll{100};

// The file as the releases find it (either separator, letter case looked up as they do), from
// the root it was checked in; nothing for a file outside the Assets folder, which no release
// reads and the watch leaves alone too.
std::string Absolute(const std::string& root, const std::string& path) {
    if (path.empty()) return {};
    std::error_code error;
    const fs::path cwd = fs::current_path(error);
    if (!root.empty()) fs::current_path(root, error);
    const std::string resolved =
        tonwerk::platform::IsInTree(path) ? tonwerk::platform::ResolvePath(path) : std::string();
    fs::current_path(cwd, error);
    if (resolved.empty()) return {};
    return (fs::path(root) / resolved).lexically_normal().generic_string();
}

// What the user sees of a path: below the folder the tool started in, relative to it.
std::string Shown(const std::string& path, const std::string& start) {
    const std::string prefix = start + "/";
    return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

}  // namespace

void AddFilesRead(const Report& report, std::vector<std::string>& read) {
    read.push_back(Absolute(report.root, report.locations.play.path));
    if (!report.locations.query.path.empty()) read.push_back(Absolute(report.root, report.locations.query.path));
    for (const Release& release : report.releases) {
        for (const Sound& sound : release.sounds) {
            for (const PhaseFile& file : sound.files) read.push_back(Absolute(report.root, file.path));
        }
    }
}

int Watch(const Subcommand& self, const Invocation& invocation) {
    std::error_code error;
    const fs::path start = fs::current_path(error);
    std::signal(SIGINT, OnStop);
    std::signal(SIGTERM, OnStop);
    const std::unique_ptr<FileWatcher> watcher = CreateFileWatcher();
    // A status line would break the one JSON document a program reads per change.
    std::FILE* notes = invocation.json ? stderr : stdout;
    std::vector<std::string> changed;
    for (bool first = true; stopSignal == 0; first = false) {
        fs::current_path(start, error);  // the check moves to the root of each configuration
        std::vector<std::string> read;
        const int exitCode = CheckOnce(self, invocation, &read);
        fs::current_path(start, error);
        std::sort(read.begin(), read.end());
        read.erase(std::unique(read.begin(), read.end()), read.end());
        read.erase(std::remove(read.begin(), read.end(), std::string()), read.end());
        std::vector<std::string> trees;
        for (const std::string& path : read) {
            if (path.back() == '/') trees.push_back(path);
        }
        read.erase(std::remove_if(read.begin(), read.end(), [](const std::string& path) { return path.back() == '/'; }),
                   read.end());
        // A wrong command line stays wrong, and a path that is not there has nothing to watch:
        // the first check's refusal ends the watch.
        if (first && (exitCode == ExitUsage || (read.empty() && trees.empty()))) return exitCode;
        watcher->Watch(read, trees);
        // The lines format prints nothing for a file without problems: say how it ended.
        const bool grouped = !invocation.json && !invocation.format;
        std::string watched = std::to_string(read.size()) + (read.size() == 1 ? " file" : " files");
        for (const std::string& tree : trees) {
            watched += " and the configurations below " +
                       Printable(Shown(tree.substr(0, tree.size() - 1), start.generic_string()));
        }
        std::fprintf(notes, "%sChecked: %s. Watching %s; Ctrl-C ends.\n", grouped ? "\n" : "",
                     exitCode == ExitOk ? "everything plays" : "something does not play (exit status 1)",
                     watched.c_str());
        std::fflush(notes);

        bool saved = false;
        while (stopSignal == 0 && !saved) saved = watcher->Wait(kStopPoll, changed);
        if (!saved) break;
        std::vector<std::string> all = changed;
        const auto settleUntil = std::chrono::steady_clock::now() + kSettleAtMost;
        while (std::chrono::steady_clock::now() < settleUntil && watcher->Wait(kSettle, changed)) {
            all.insert(all.end(), changed.begin(), changed.end());
        }
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        std::string names;
        for (const std::string& file : all) names += (names.empty() ? "" : ", ") + Shown(file, start.generic_string());
        std::fprintf(notes, "Changed: %s\n", Printable(names).c_str());
        std::fflush(notes);
    }
    return 128 + static_cast<int>(stopSignal);
}

}  // namespace tonwerk::tool::check
