/*
 * Turns each observer callback into an Entry and appends it under the mutex, as callbacks come
 * from playback threads while the test reads. Paths and reasons are copied, since a view need not
 * outlive its call.
 */
#include "tests/support/playback_recorder.h"

#include <utility>

namespace tonwerk::testing {

void PlaybackRecorder::FileStarted(std::string_view path, double seconds) {
    Add({"started", std::string(path), "", seconds});
}

void PlaybackRecorder::FileEnded(std::string_view path) { Add({"ended", std::string(path), "", 0}); }

void PlaybackRecorder::FileSkipped(std::string_view path, std::string_view reason) {
    Add({"skipped", std::string(path), std::string(reason), 0});
}

std::vector<PlaybackRecorder::Entry> PlaybackRecorder::Entries() {
    std::lock_guard<std::mutex> lock(mutex);
    return entries;
}

std::vector<PlaybackRecorder::Entry> PlaybackRecorder::Of(const std::string& kind) {
    std::vector<Entry> found;
    // Entries returned a copy, so moving out of it leaves the record whole.
    for (Entry& e : Entries())
        if (e.kind == kind) found.push_back(std::move(e));
    return found;
}

void PlaybackRecorder::Add(Entry entry) {
    std::lock_guard<std::mutex> lock(mutex);
    entries.push_back(std::move(entry));
}

}  // namespace tonwerk::testing
