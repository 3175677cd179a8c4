// The manual-clock backend and the test API over it.
#include "platform/audio/test_backend.h"

#include <algorithm>

#include "platform/audio/output.h"

namespace tonwerk::audio::detail {
namespace {

// Opening the mastering voice succeeds without touching a device, so tests need no audio hardware.
// Time passes only through AdvanceManualClock.
class TestBackend final : public Backend {
public:
    HRESULT OpenMastering() override { return S_OK; }
    bool ManualClock() const override { return true; }
};

// An event line without its millisecond field matches what exactly or what and a space.
bool Matches(const std::string& line, std::string_view what) {
    // For the line "1500 start 12" the text compared is "start 12": "start" and "start 12" match,
    // but "start 1" does not, because the next character is 2 and not a space.
    std::size_t space = line.find(' ');
    if (space == std::string::npos) return false;
    std::string_view rest = std::string_view(line).substr(space + 1);
    if (rest.size() < what.size() || rest.substr(0, what.size()) != what) return false;
    return rest.size() == what.size() || rest[what.size()] == ' ';
}

// Reads testEvents without locking, so the caller must hold core.mutex, as the predicate in
// WaitForEvent does.
int CountMatching(const Core& core, std::string_view what) {
    return static_cast<int>(std::count_if(core.testEvents.begin(), core.testEvents.end(),
                                          [&](const std::string& line) { return Matches(line, what); }));
}

}  // namespace

std::unique_ptr<Backend> CreateTestBackend(std::string_view) { return std::make_unique<TestBackend>(); }

}  // namespace tonwerk::audio::detail

namespace tonwerk::audio::test {

using detail::Core;
using detail::GetCore;

// The output is closed before the lock is taken and before the list is cleared, so events that the
// close adds do not reach the new test. The stall timeout and the linger keep their values here;
// only Uninstall resets them.
void Install() {
    detail::CloseCurrentOutput();
    Core& core = GetCore();
    std::lock_guard lock(core.mutex);
    core.testInstalled = true;
    core.testEvents.clear();
    core.apiFaults = {};
}

void Uninstall() {
    detail::CloseCurrentOutput();
    Core& core = GetCore();
    std::lock_guard lock(core.mutex);
    core.testInstalled = false;
    core.testEvents.clear();
    core.apiFaults = {};
    core.stallTimeout = std::chrono::seconds(3);
    core.linger = std::chrono::seconds(2);
}

void Advance(std::uint32_t ms) { detail::AdvanceManualClock(ms); }

// Gives 0 when no output is open or the open one runs on another clock. The division rounds down:
// 1999999 ns is 1 ms.
std::uint64_t Now() {
    Core& core = GetCore();
    std::lock_guard lock(core.mutex);
    if (!core.current || !core.current->manualClock) return 0;
    return static_cast<std::uint64_t>(core.current->manualNs / 1000000);
}

// Returns a copy made under the lock, so a test can walk through it while playback threads add
// more events.
std::vector<std::string> Events() {
    Core& core = GetCore();
    std::lock_guard lock(core.mutex);
    return core.testEvents;
}

void ClearEvents() {
    Core& core = GetCore();
    std::lock_guard lock(core.mutex);
    core.testEvents.clear();
}

// Counts every event since the last clear, so events that came before the call count too and it
// may return at once. The wait gives up core.mutex while it sleeps, which lets playback go on.
bool WaitForEvent(std::string_view what, int count, std::chrono::milliseconds timeout) {
    Core& core = GetCore();
    std::unique_lock lock(core.mutex);
    return core.changed.wait_for(lock, timeout, [&] { return detail::CountMatching(core, what) >= count; });
}

int PlayingVoices() {
    std::lock_guard lock(GetCore().mutex);
    return detail::CountPlayingVoices();
}

// The predicate is looked at again only on a wake-up or at the timeout, so code that changes the
// number of playing voices has to notify core.changed.
bool WaitForPlayingVoices(int count, std::chrono::milliseconds timeout) {
    Core& core = GetCore();
    std::unique_lock lock(core.mutex);
    return core.changed.wait_for(lock, timeout, [&] { return detail::CountPlayingVoices() == count; });
}

bool WaitForWaiters(int count, std::chrono::milliseconds timeout) {
    Core& core = GetCore();
    std::unique_lock lock(core.mutex);
    return core.changed.wait_for(lock, timeout, [&] { return core.waiters >= count; });
}

// The name is parsed first, so an unknown one changes nothing. A success code such as S_OK
// switches off the fault of that one operation, because set follows FAILED(code).
bool SetFault(std::string_view op, HRESULT code) {
    detail::Op parsed;
    if (!detail::ParseOp(op, &parsed)) return false;
    Core& core = GetCore();
    std::lock_guard lock(core.mutex);
    core.apiFaults.set[parsed] = FAILED(code);
    core.apiFaults.code[parsed] = code;
    return true;
}

void ClearFaults() {
    Core& core = GetCore();
    std::lock_guard lock(core.mutex);
    core.apiFaults = {};
}

void SetStallTimeout(std::chrono::milliseconds timeout) {
    Core& core = GetCore();
    std::lock_guard lock(core.mutex);
    core.stallTimeout = timeout;
}

void SetLinger(std::chrono::milliseconds linger) {
    Core& core = GetCore();
    std::lock_guard lock(core.mutex);
    core.linger = linger;
}

bool OutputOpen() {
    Core& core = GetCore();
    std::lock_guard lock(core.mutex);
    return core.current != nullptr;
}

}  // namespace tonwerk::audio::test
