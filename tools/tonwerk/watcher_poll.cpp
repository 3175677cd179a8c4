/*
 * Notices changes by comparing the disk with a remembered state at intervals. Watch records a
 * stamp for each file and the set of configurations under each folder; Wait sleeps between looks,
 * and Look reports the differences and makes what it found the new state. A change made before
 * Watch is therefore part of the state and is not reported. Outside Linux, CreateFileWatcher hands
 * out this watcher as well.
 */
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "tools/tonwerk/watcher.h"

namespace tonwerk::tool {
namespace {

namespace fs = std::filesystem;

// A missing file has the default stamp, so creation and removal show up as a difference just as an
// edit does.
struct Stamp {
    bool exists = false;
    std::uintmax_t size = 0;
    fs::file_time_type written{};
    bool operator==(const Stamp& other) const {
        return exists == other.exists && size == other.size && written == other.written;
    }
};

Stamp StampOf(const std::string& path) {
    Stamp stamp;
    // The overloads with an error code do not throw for a file that vanishes between these calls.
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) return stamp;
    stamp.exists = true;
    if (fs::is_regular_file(status)) stamp.size = fs::file_size(path, error);
    stamp.written = fs::last_write_time(path, error);
    return stamp;
}

class PollingWatcher final : public FileWatcher {
public:
    explicit PollingWatcher(std::chrono::milliseconds interval) : interval(interval) {}

    void Watch(const std::vector<std::string>& files, const std::vector<std::string>& folders) override {
        stamps.clear();
        for (const std::string& file : files) stamps[file] = StampOf(file);
        trees.clear();
        for (const std::string& folder : folders) trees[folder] = ConfigurationsIn(folder);
    }

    bool Wait(std::chrono::milliseconds timeout, std::vector<std::string>& changed) override {
        changed.clear();
        using Clock = std::chrono::steady_clock;
        const Clock::time_point until = Clock::now() + timeout;
        for (;;) {
            // Once per interval, however often the caller asks: a tree is walked each time.
            if (Clock::now() >= nextLook) {
                Look(changed);
                // Counted from the end of the look, and kept between calls: with an interval of
                // 250 ms, calls that wait 100 ms return twice without looking, and the third one
                // looks.
                nextLook = Clock::now() + interval;
                if (!changed.empty()) return true;
            }
            const Clock::time_point wake = std::min(until, nextLook);
            if (wake > Clock::now()) std::this_thread::sleep_until(wake);
            // When a look falls due just as the time runs out, the loop goes round once more to
            // take it before giving up.
            if (Clock::now() >= until && Clock::now() < nextLook) return false;
        }
    }

private:
    void Look(std::vector<std::string>& changed) {
        for (auto& [file, stamp] : stamps) {
            const Stamp now = StampOf(file);
            if (now == stamp) continue;
            // Remembered at once, so that the next look does not find the same change again.
            stamp = now;
            changed.push_back(file);
        }
        for (auto& [folder, configurations] : trees) {
            std::set<std::string> now = ConfigurationsIn(folder);
            if (now == configurations) continue;
            // What came or went.
            std::set_symmetric_difference(now.begin(), now.end(), configurations.begin(), configurations.end(),
                                          std::back_inserter(changed));
            // Replaced only after the comparison, which needs the old set. Going from a.xml, b.xml
            // to b.xml, c.xml reports a.xml and c.xml; an edit leaves the set as it is and shows
            // only through stamps.
            configurations = std::move(now);
        }
    }

    std::chrono::milliseconds interval;
    std::chrono::steady_clock::time_point nextLook = std::chrono::steady_clock::now() + interval;
    std::map<std::string, Stamp> stamps;
    std::map<std::string, std::set<std::string>> trees;
};

}  // namespace

std::set<std::string> ConfigurationsIn(const std::string& folder) {
    std::set<std::string> found;
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const fs::file_status status = walk->symlink_status(error);
        // A failed status skips just this entry, since increment sets error anew. An error from
        // increment itself ends the walk, and what was found so far is returned.
        if (error || !fs::is_regular_file(status)) continue;
        std::string extension = walk->path().extension().string();
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension == ".xml") found.insert(walk->path().generic_string());
    }
    return found;
}

std::unique_ptr<FileWatcher> CreatePollingWatcher(std::chrono::milliseconds interval) {
    return std::make_unique<PollingWatcher>(interval);
}

}  // namespace tonwerk::tool

#ifndef __linux__
namespace tonwerk::tool {

std::unique_ptr<FileWatcher> CreateFileWatcher() { return CreatePollingWatcher(std::chrono::milliseconds(250)); }

}  // namespace tonwerk::tool
#endif
