/*
 * Drives the output through Control() and keeps its trace lines in one list for the whole process.
 * Install and Uninstall both go through Reset, which closes the output, switches clock and
 * listener, and empties the list. From then on Line appends each event and wakes WaitForEvent,
 * which sleeps on the list's condition variable. The waits for voices and waiters have no such
 * signal and poll Control() instead.
 */
#include "platform/audio/testing/test_backend.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/audio/control.h"

namespace tonwerk::audio::test {
namespace {

// Keeps every line while installed. It is called under the output's lock and takes only its own.
class EventList final : public TraceListener {
public:
    // The lock is released before the notification, so a woken waiter does not run straight into a
    // mutex that is still held.
    void Line(const std::string& line) override {
        {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        }
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
};

// Allocated once and not deleted, so a line that arrives while the process exits still finds a
// live list.
EventList& List() {
    static auto* list = new EventList();
    return *list;
}

// An event line without its millisecond field matches what exactly or what and a space.
bool Matches(const std::string& line, std::string_view what) {
    // With "end 3", the line "20 end 3" matches and "20 end 30" does not, since a 0 follows where
    // a space is needed.
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) return false;
    const std::string_view rest = std::string_view(line).substr(space + 1);
    if (rest.size() < what.size() || rest.substr(0, what.size()) != what) return false;
    return rest.size() == what.size() || rest[what.size()] == ' ';
}

// States of the core that no event announces are looked at every millisecond.
template <typename Condition>
bool PollUntil(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Tested before the deadline, so even a zero timeout looks once.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The close comes first and ClearEvents last, so lines that the closing output still sends to the
// old listener are dropped as well.
void Reset(bool manual) {
    CloseOutput();
    OutputControl& control = Control();
    control.UseManualClock(manual);
    control.SetListener(manual ? &List() : nullptr);
    control.ClearFaults();
    ClearEvents();
}

}  // namespace

void Install() { Reset(true); }

void Uninstall() {
    Reset(false);
    Control().ForgetChoice();
    Control().SetStallTimeout(std::chrono::seconds(3));
    Control().SetLinger(std::chrono::seconds(2));
}

void Advance(std::uint32_t ms) { Control().Advance(ms); }

std::uint64_t Now() { return Control().NowMs(); }

std::vector<std::string> Events() {
    std::lock_guard lock(List().mutex);
    return List().lines;
}

void ClearEvents() {
    std::lock_guard lock(List().mutex);
    List().lines.clear();
}

// Counts all lines since the last clear, not only those that arrive during the wait.
bool WaitForEvent(std::string_view what, int count, std::chrono::milliseconds timeout) {
    EventList& list = List();
    std::unique_lock lock(list.mutex);
    return list.changed.wait_for(lock, timeout, [&] {
        return std::count_if(list.lines.begin(), list.lines.end(),
                             [&](const std::string& line) { return Matches(line, what); }) >= count;
    });
}

int PlayingVoices() { return Control().PlayingVoices(); }

bool WaitForPlayingVoices(int count, std::chrono::milliseconds timeout) {
    return PollUntil([count] { return Control().PlayingVoices() == count; }, timeout);
}

bool WaitForWaiters(int count, std::chrono::milliseconds timeout) {
    return PollUntil([count] { return Control().Waiters() >= count; }, timeout);
}

bool SetFault(std::string_view op, HRESULT code) { return Control().SetFault(op, code); }
void ClearFaults() { Control().ClearFaults(); }
void SetStallTimeout(std::chrono::milliseconds timeout) { Control().SetStallTimeout(timeout); }
void SetLinger(std::chrono::milliseconds linger) { Control().SetLinger(linger); }
bool OutputOpen() { return Control().OutputOpen(); }

}  // namespace tonwerk::audio::test
