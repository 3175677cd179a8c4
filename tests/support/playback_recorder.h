// Records what the playback threads report to the playback observer, for tests that check
// which files a call started, ended or skipped and why.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/playback_monitor.h"

namespace tonwerk::testing {

class PlaybackRecorder : public tonwerk::playback::PlaybackObserver {
public:
    struct Entry {
        std::string kind;    // "started", "ended", "skipped"
        std::string path;    // as the playback step opened it
        std::string detail;  // the reason of a skip
        double seconds = 0;  // the length of a started sound
    };

    void FileStarted(std::string_view path, double seconds) override;
    void FileEnded(std::string_view path) override;
    void FileSkipped(std::string_view path, std::string_view reason) override;

    // Everything so far, in the order it was reported; the threads may still add to it.
    std::vector<Entry> Entries();
    // Only the entries of one kind.
    std::vector<Entry> Of(const std::string& kind);

private:
    void Add(Entry entry);
    std::mutex mutex;
    std::vector<Entry> entries;
};

}  // namespace tonwerk::testing
