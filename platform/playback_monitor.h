// What a host may watch of the playback threads: which file starts, ends or is skipped, and
// how many threads are still alive. The library's behaviour does not depend on it; the host
// tool uses it to show progress and to wait until every sound it started has played.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tonwerk::playback {

class PlaybackObserver {
public:
    virtual ~PlaybackObserver() = default;
    // path as the playback step opens it (UTF-8); seconds is the length of the loaded sound.
    virtual void FileStarted(std::string_view path, double seconds) = 0;
    virtual void FileEnded(std::string_view path) = 0;
    // reason: why the file is not played (for release 1.3 the loader's title and description).
    virtual void FileSkipped(std::string_view path, std::string_view reason) = 0;
};

// The observer gets calls from every playback thread, possibly at the same time.
TONWERK_PLATFORM_API void SetObserver(PlaybackObserver* observer);
TONWERK_PLATFORM_API void NotifyFileStarted(std::string_view path, double seconds);
TONWERK_PLATFORM_API void NotifyFileEnded(std::string_view path);
TONWERK_PLATFORM_API void NotifyFileSkipped(std::string_view path, std::string_view reason);

// A playback thread counts itself from its start request to its last step.
TONWERK_PLATFORM_API void ThreadStarting();
TONWERK_PLATFORM_API void ThreadEnded();
TONWERK_PLATFORM_API int ActiveThreads();
// Blocks until no playback thread is alive.
TONWERK_PLATFORM_API void WaitForThreads();
// The same for at most milliseconds: true when no playback thread is alive.
TONWERK_PLATFORM_API bool WaitForThreadsFor(int milliseconds);

}  // namespace tonwerk::playback
