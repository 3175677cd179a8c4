/*
 * Passes playback events to one registered observer and keeps a count of live playback threads
 * that a host can poll or wait on. The two halves share no state: events go through an atomic
 * pointer without a lock, while a mutex and a condition variable guard the count. Each
 * ThreadStarting needs exactly one ThreadEnded, or the waits never see zero.
 */
#include "platform/playback_monitor.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tonwerk::playback {
namespace {

std::atomic<PlaybackObserver*> currentObserver{nullptr};

struct ThreadCount {
    std::mutex mutex;
    std::condition_variable changed;
    int active = 0;
};

// Never destroyed: detached playback threads count themselves out and notify while the
// process exits, after static destructors have run.
ThreadCount& Threads() {
    static auto* threads = new ThreadCount;
    return *threads;
}

}  // namespace

// Swaps the pointer without waiting for calls already running in the old observer, which must
// outlive them. Null turns the events off.
void SetObserver(PlaybackObserver* observer) { currentObserver.store(observer); }

void NotifyFileStarted(std::string_view path, double seconds) {
    // One load serves both the test and the call, so a SetObserver(nullptr) in between cannot make
    // the call go through null.
    if (PlaybackObserver* observer = currentObserver.load()) observer->FileStarted(path, seconds);
}

void NotifyFileEnded(std::string_view path) {
    if (PlaybackObserver* observer = currentObserver.load()) observer->FileEnded(path);
}

void NotifyFileSkipped(std::string_view path, std::string_view reason) {
    if (PlaybackObserver* observer = currentObserver.load()) observer->FileSkipped(path, reason);
}

void ThreadStarting() {
    ThreadCount& threads = Threads();
    std::lock_guard<std::mutex> lock(threads.mutex);
    ++threads.active;
}

void ThreadEnded() {
    ThreadCount& threads = Threads();
    {
        std::lock_guard<std::mutex> lock(threads.mutex);
        --threads.active;
    }
    threads.changed.notify_all();
}

int ActiveThreads() {
    ThreadCount& threads = Threads();
    std::lock_guard<std::mutex> lock(threads.mutex);
    return threads.active;
}

void WaitForThreads() {
    ThreadCount& threads = Threads();
    std::unique_lock<std::mutex> lock(threads.mutex);
    threads.changed.wait(lock, [&threads] { return threads.active == 0; });
}

bool WaitForThreadsFor(int milliseconds) {
    ThreadCount& threads = Threads();
    std::unique_lock<std::mutex> lock(threads.mutex);
    // Returns the condition's value even at the timeout, so 0 milliseconds simply tests the count.
    return threads.changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                    [&threads] { return threads.active == 0; });
}

}  // namespace tonwerk::playback
