// The process-wide output behind every engine: its state, its voices and the hooks that the
// test backend's API and the COM stand-ins use. Internal to the platform layer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/backend.h"
#include "platform/audio/xaudio2.h"

namespace tonwerk::audio::detail {

using Clock = std::chrono::steady_clock;

enum Op { OpCreate, OpInitialize, OpMastering, OpSource, OpSubmit, OpStart, OpCount };
bool ParseOp(std::string_view name, Op* op);

struct Faults {
    bool set[OpCount] = {};
    HRESULT code[OpCount] = {};
};

class SourceVoiceImpl;

// One open period of the output, from the first engine to the close.
struct Output {
    ~Output();

    std::unique_ptr<Backend> backend;
    bool manualClock = false;
    bool recordEvents = false;  // lines also go to the test backend's list
    Clock::time_point openedAt;
    std::int64_t manualNs = 0;
    int traceFd = -1;
    Faults envFaults;

    int engines = 0;
    bool masteringOpen = false;
    bool lingering = false;
    Clock::time_point lingerUntil;
    bool closeRequested = false;
    bool closed = false;     // voices lost, calls fail
    bool closeDone = false;  // the backend has finished closing
    std::condition_variable serviceWake;
    std::vector<SourceVoiceImpl*> voices;  // live source voices of every engine
};

// Process-wide, created on first use and never destroyed: detached playback threads may
// still call in while the process exits.
struct Core {
    std::mutex mutex;
    // Ends, starts, destroys, closes and clock moves: what waits and the test API watch.
    std::condition_variable changed;
    std::shared_ptr<Output> current;
    std::weak_ptr<Output> closing;  // the last output whose close has begun
    int nextEngineId = 1;
    int nextVoiceId = 1;
    int waiters = 0;
    std::chrono::nanoseconds stallTimeout{std::chrono::seconds(3)};
    std::chrono::nanoseconds linger{std::chrono::seconds(2)};
    Faults apiFaults;
    bool testInstalled = false;
    std::vector<std::string> testEvents;
};

Core& GetCore();

// COM's CoCreateInstance for the XAudio2 ids.
HRESULT CreateEngine(IXAudio2** engine);

// Test backend hooks; each takes the core's lock itself.
void CloseCurrentOutput();
void AdvanceManualClock(std::uint32_t ms);
int CountPlayingVoices();  // lock held

}  // namespace tonwerk::audio::detail
