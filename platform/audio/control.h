// The output's control seam for the test backend's library (testing/test_backend.h): a
// manual clock, the event lines, faults and time limits. The shipped programs do not use it;
// it is one entry point, so that the test API itself lives outside the platform layer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/audio/xaudio2.h"

namespace tonwerk::audio {

// Receives every trace line (without its newline), under the output's lock: it must not call
// back into the audio output.
class TraceListener {
public:
    virtual void Line(const std::string& line) = 0;

protected:
    ~TraceListener() = default;
};

// Told on the mixing thread when it begins and ends a block of the mix (pick-up of changes and
// mixing, without the hand-over to the sink): what a test needs to watch the mix path alone.
// frames: how many the block mixes (0 when it only picks up changes).
class MixObserver {
public:
    virtual void BlockBegin(std::size_t frames) = 0;
    virtual void BlockEnd() = 0;

protected:
    ~MixObserver() = default;
};

class OutputControl {
public:
    // Every output that opens from now on runs on the manual clock (on), or as chosen (off).
    virtual void UseManualClock(bool on) = 0;
    // Moves the manual clock of the open output by ms; nothing when none is open.
    virtual void Advance(std::uint32_t ms) = 0;
    // The open output's clock in milliseconds (0 when none is open).
    virtual std::uint64_t NowMs() = 0;
    virtual void SetListener(TraceListener* listener) = 0;
    // Null to stop watching.
    virtual void SetMixObserver(MixObserver* observer) = 0;
    // Voices started and not ended (nor destroyed) right now.
    virtual int PlayingVoices() = 0;
    // Threads in WaitForBufferEnd right now.
    virtual int Waiters() = 0;
    // op as in TONWERK_AUDIO_FAIL; false for an unknown op. A code that is no failure clears it.
    virtual bool SetFault(std::string_view op, HRESULT code) = 0;
    virtual void ClearFaults() = 0;
    virtual void SetStallTimeout(std::chrono::milliseconds timeout) = 0;
    virtual void SetLinger(std::chrono::milliseconds linger) = 0;
    virtual bool OutputOpen() = 0;
    // Forgets the program's UseOutput choice: outputs are chosen by TONWERK_AUDIO again.
    virtual void ForgetChoice() = 0;

protected:
    ~OutputControl() = default;
};

// Exported only from a library built with its tests (see platform/audio/CMakeLists.txt).
TONWERK_TEST_SEAM_API OutputControl& Control();

}  // namespace tonwerk::audio
