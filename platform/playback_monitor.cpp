#include "platform/playback_monitor.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tonwerk::playback {
namespace {

std::atomic<PlaybackObserver*> currentObserver{nullptr};
std::mutex threadsMutex;
std::condition_variable threadsChanged;
int activeThreads = 0;

}  // namespace

void SetObserver(PlaybackObserver* observer) { currentObserver.store(observer); }

void NotifyFileStarted(std::string_view path, double seconds) {
    if (PlaybackObserver* observer = currentObserver.load()) observer->FileStarted(path, seconds);
}

void NotifyFileEnded(std::string_view path) {
    if (PlaybackObserver* observer = currentObserver.load()) observer->FileEnded(path);
}

void NotifyFileSkipped(std::string_view path, std::string_view reason) {
    if (PlaybackObserver* observer = currentObserver.load()) observer->FileSkipped(path, reason);
}

void ThreadStarting() {
    std::lock_guard<std::mutex> lock(threadsMutex);
    ++activeThreads;
}

void ThreadEnded() {
    {
        std::lock_guard<std::mutex> lock(threadsMutex);
        --activeThreads;
    }
    threadsChanged.notify_all();
}

int ActiveThreads() {
    std::lock_guard<std::mutex> lock(threadsMutex);
    return activeThreads;
}

void WaitForThreads() {
    std::unique_lock<std::mutex> lock(threadsMutex);
    threadsChanged.wait(lock, [] { return activeThreads == 0; });
}

}  // namespace tonwerk::playback
