// The control seam over the core, for the test backend's library.
#include "platform/audio/control.h"

#include "platform/audio/core.h"

namespace tonwerk::audio {
namespace {

using detail::Core;
using detail::GetCore;

// Steers and watches the process-wide output for a test. Except for the mix observer, which is an
// atomic, state is read and set under the core mutex, and the output code picks up new settings
// when it next opens, waits or writes a trace line. Asking for the time or the playing voices can
// itself handle, and trace, starts and ends that have fallen due.
class CoreControl final : public OutputControl {
public:
    void UseManualClock(bool on) override {
        std::lock_guard lock(GetCore().mutex);
        GetCore().manualClock = on;
    }
    void Advance(std::uint32_t ms) override {
        Core& core = GetCore();
        std::lock_guard lock(core.mutex);
        auto out = core.current;
        if (!out || out->pace != detail::Pace::Manual) return;
        out->manualMs += ms;
        // Converted from the running total, not per call, so rounding cannot build up: at 48
        // frames per ms, steps of 10 and 5 end at frame 720.
        detail::AdvanceTo(*out, static_cast<std::int64_t>(out->manualMs * detail::kOutputRate / 1000));
    }
    std::uint64_t NowMs() override {
        Core& core = GetCore();
        std::lock_guard lock(core.mutex);
        if (!core.current) return 0;
        if (core.current->pace == detail::Pace::Manual) return core.current->manualMs;
        detail::CatchUp(*core.current);  // the service thread moves the clock only when something falls due
        return static_cast<std::uint64_t>(core.current->frame) * 1000 / detail::kOutputRate;
    }
    void SetListener(TraceListener* listener) override {
        std::lock_guard lock(GetCore().mutex);
        GetCore().listener = listener;
    }
    void SetMixObserver(MixObserver* observer) override {
        // No mutex, as the mixing thread loads this without one. A block already begun keeps its
        // old observer and still calls its BlockEnd.
        GetCore().mixObserver.store(observer, std::memory_order_release);
    }
    int PlayingVoices() override {
        Core& core = GetCore();
        std::lock_guard lock(core.mutex);
        if (!core.current) return 0;
        // Voices whose end has passed must leave the count first.
        detail::CatchUp(*core.current);
        int count = 0;
        for (const detail::SourceVoiceImpl* voice : core.current->voices)
            if (voice->Playing()) ++count;
        return count;
    }
    int Waiters() override {
        std::lock_guard lock(GetCore().mutex);
        return GetCore().waiters;
    }
    bool SetFault(std::string_view op, HRESULT code) override {
        detail::Op parsed;
        if (!detail::ParseOp(op, &parsed)) return false;
        std::lock_guard lock(GetCore().mutex);
        // A success code stores false here, which clears the op's fault.
        GetCore().controlFaults.set[parsed] = FAILED(code);
        GetCore().controlFaults.code[parsed] = code;
        return true;
    }
    void ClearFaults() override {
        std::lock_guard lock(GetCore().mutex);
        GetCore().controlFaults = {};
    }
    void SetStallTimeout(std::chrono::milliseconds timeout) override {
        std::lock_guard lock(GetCore().mutex);
        GetCore().stallTimeout = timeout;
    }
    void SetLinger(std::chrono::milliseconds linger) override {
        std::lock_guard lock(GetCore().mutex);
        // An output already lingering keeps the deadline it was given.
        GetCore().linger = linger;
    }
    void ForgetChoice() override {
        std::lock_guard lock(GetCore().mutex);
        GetCore().chosen.reset();
        GetCore().chosenTrace.clear();
    }
    bool OutputOpen() override {
        std::lock_guard lock(GetCore().mutex);
        // Turns false once a close begins, perhaps before the sink has closed.
        return GetCore().current != nullptr;
    }
};

}  // namespace

OutputControl& Control() {
    static CoreControl* control = new CoreControl();
    return *control;
}

}  // namespace tonwerk::audio
