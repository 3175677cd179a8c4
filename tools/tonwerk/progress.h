// What the host tool shows while sounds play. On a terminal each sound file gets a line with
// a progress bar that is redrawn in place; elsewhere (a pipe, a log) each event is one plain
// line: "playing Files/horn_main.wav (0.8 s)", "skipped Files/x.wav: reason".
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/playback_monitor.h"

namespace tonwerk::tool {

// The name under which a played file is shown: the path with '/' separators, and for a file of
// a configured sound only the part from its Files/ folder on.
std::string DisplayName(std::string_view path);

class ProgressDisplay : public playback::PlaybackObserver {
public:
    // live: redraw lines in place (a terminal); otherwise print one line per event.
    ProgressDisplay(std::FILE* stream, bool live);
    ~ProgressDisplay() override;

    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

    void FileStarted(std::string_view path, double seconds) override;
    void FileEnded(std::string_view path) override;
    void FileSkipped(std::string_view path, std::string_view reason) override;

    // Shows only the files that were skipped, not what plays (--quiet). Call before any event.
    void OnlySkips() { onlySkips = true; }

    // Shows the file that the library opens as path under another name (the one the user gave).
    void Alias(std::string_view path, std::string name);

    // A line of its own (a message box of the library), kept above the progress lines.
    void Message(const std::string& line);

    // Draws the last state and stops redrawing. Call once no playback thread is left.
    void Finish();

    int Started() const;

    // Every file that was played or skipped so far, as the library opened it.
    std::vector<std::string> FilesSeen() const;

private:
    enum class State { Playing, Ended, Skipped };
    struct Entry {
        std::string path;  // as reported, to match the end to its start
        std::string name;
        double seconds = 0;
        std::chrono::steady_clock::time_point started;
        State state = State::Playing;
        std::string reason;
    };

    std::string NameLocked(std::string_view path) const;
    void RedrawLocked();
    std::string LineLocked(const Entry& entry, std::size_t nameWidth) const;
    void Tick();

    std::FILE* stream;
    const bool live;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::vector<Entry> entries;
    std::vector<std::pair<std::string, std::string>> aliases;  // display name, shown instead
    std::size_t blockStart = 0;                                // entries before it are drawn for good
    std::size_t drawnLines = 0;                                // lines of the current block on screen
    int started = 0;
    std::set<std::string> seen;  // paths of FilesSeen
    std::size_t columns = 80;    // live: a longer line would wrap and break the redraw
    bool finished = false;
    bool onlySkips = false;
    std::thread ticker;  // live only: keeps the bars moving between events
};

}  // namespace tonwerk::tool
