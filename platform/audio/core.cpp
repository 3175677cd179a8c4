// The output core: the output's life from the first engine to its close, the one frame
// clock, and the mixer that renders every voice for the sink.
#include "platform/audio/core.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <thread>

#include "platform/audio/mul_div.h"
#include "platform/platform.h"

namespace tonwerk::audio::detail {
namespace {

constexpr std::int64_t kBlockFrames = 480;              // the mixer's step in real time: 10 ms
constexpr std::int64_t kOfflineStep = 4800;             // offline: frames between looks at the waiters
constexpr std::chrono::milliseconds kRenderPeriod{10};  // real time with frames: how often the mix is made
constexpr std::chrono::milliseconds kPoll{2};           // the longest the API side misses the mixer's news
constexpr std::chrono::seconds kCloseWait{3};           // the longest a close waits for the output's thread

std::int64_t WallFrame(const Output& out) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - out.openedAt).count();
    return static_cast<std::int64_t>(MulDiv(static_cast<std::uint64_t>(elapsed), kOutputRate, 1000000000));
}

Clock::time_point WallTimeOf(const Output& out, std::int64_t frame) {
    return out.openedAt + std::chrono::nanoseconds(static_cast<std::int64_t>(
                              MulDivUp(static_cast<std::uint64_t>(frame), 1000000000, kOutputRate)));
}

void End(Output& out, SourceVoiceImpl* voice) {
    voice->queued = false;
    // Its waiters stop counting at once: an offline clock must not run on before they act.
    voice->engine->waiters -= voice->waiting;
    GetCore().waiters -= voice->waiting;
    if (voice->waiting && voice->engine->waiters == 0) --out.waitingEngines;
    voice->waiting = 0;
    EmitAt(out, voice->EndFrame(), "end " + std::to_string(voice->id));
    voice->ended.notify_all();
}

// Everything due at frames up to the clock: ends in the order of their frames, then starts,
// each in the order of the voices where frames are equal. Returns the next frame after the
// clock at which a start or an end falls due; limit when none does before it. One walk over
// the voices, into lists the output keeps.
std::int64_t HandleDue(Output& out, std::int64_t limit) {
    std::vector<DueEvent>& ends = out.dueEnds;
    std::vector<DueEvent>& starts = out.dueStarts;
    ends.clear();
    starts.clear();
    std::int64_t next = limit;
    std::size_t order = 0;
    for (SourceVoiceImpl* voice : out.voices) {
        ++order;
        if (!voice->Playing()) continue;
        const std::int64_t start = voice->StartFrame();
        if (start < 0) continue;
        const std::int64_t end = start + static_cast<std::int64_t>(voice->Length());
        if (end <= out.frame) {
            ends.push_back({end, order, voice});
            continue;
        }
        next = std::min(next, end);
        if (voice->startWritten) continue;
        if (start <= out.frame)
            starts.push_back({start, order, voice});
        else
            next = std::min(next, start);
    }
    // Sorted in place: a stable sort would take a buffer on every call.
    auto earlier = [](const DueEvent& a, const DueEvent& b) {
        return a.frame != b.frame ? a.frame < b.frame : a.order < b.order;
    };
    if (ends.size() > 1) std::sort(ends.begin(), ends.end(), earlier);
    if (starts.size() > 1) std::sort(starts.begin(), starts.end(), earlier);
    for (const DueEvent& due : ends) {
        SourceVoiceImpl* voice = due.voice;
        // A voice whose start and end fall into one step (the clock jumped) shows both.
        if (!voice->startWritten) {
            voice->startWritten = true;
            EmitAt(out, voice->StartFrame(), "start " + std::to_string(voice->id));
        }
        End(out, voice);
    }
    for (const DueEvent& due : starts) {
        due.voice->startWritten = true;
        EmitAt(out, due.frame, "start " + std::to_string(due.voice->id));
    }
    return next;
}

// What the service thread needs of the voices, in one walk.
struct Outlook {
    std::int64_t next = std::numeric_limits<std::int64_t>::max();  // the next start or end after the clock
    bool scheduled = false;                                        // a playing voice has its start frame
    bool pending = false;  // a playing voice's start was handed over and is not resolved yet
};

Outlook Look(const Output& out) {
    Outlook look;
    for (const SourceVoiceImpl* voice : out.voices) {
        if (!voice->Playing()) continue;
        const std::int64_t start = voice->StartFrame();
        if (start < 0) {
            look.pending |= voice->requested;
            continue;
        }
        look.scheduled = true;
        const std::int64_t end = start + static_cast<std::int64_t>(voice->Length());
        if (!voice->startWritten && start > out.frame) look.next = std::min(look.next, start);
        if (end > out.frame) look.next = std::min(look.next, end);
    }
    return look;
}

// The earliest frame after the clock that a pausing thread waits for; -1 when none waits.
std::int64_t NextPauseEnd(const Output& out) {
    std::int64_t next = -1;
    for (const std::int64_t until : out.pauses)
        if (until > out.frame && (next < 0 || until < next)) next = until;
    return next;
}

void CloseAtExit() {
    {
        // Detached playback threads that go on while the process exits open nothing new.
        std::lock_guard lock(GetCore().mutex);
        GetCore().exiting = true;
    }
    CloseOutput();
}

// Lock held. Stops the output: voices lose it, calls fail; the sink is closed by the caller.
void MarkClosed(Output& out) {
    Core& core = GetCore();
    if (core.current.get() == &out) core.current = nullptr;
    CatchUp(out);
    for (SourceVoiceImpl* voice : out.voices) {
        voice->lost = true;
        voice->queued = false;
        voice->ended.notify_all();
    }
    out.closed = true;
    core.pauseWake.notify_all();
}

// The owner's view of a block: the test seam watches exactly this part.
struct Block {
    Block(MixObserver* observer, std::size_t frames) : observer(observer) {
        if (observer) observer->BlockBegin(frames);
    }
    ~Block() {
        if (observer) observer->BlockEnd();
    }
    MixObserver* observer;
};

// On the mixing thread: mixes [at, at + count) into target, or hands it to the sink when target
// is null. True when something happened that the API side should see.
bool MixFrames(Output& out, std::int64_t at, std::int64_t count, std::int16_t* target) {
    bool news = false;
    while (count > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(count, kMaxMixFrames));
        std::size_t audibleFrom = 0, audibleTo = 0;
        std::int16_t* into = target ? target : out.mixer.Block();
        {
            Block block(GetCore().mixObserver.load(std::memory_order_acquire), n);
            news |= out.mixer.Pickup(at);
            news |= out.mixer.Mix(at, n, into, &audibleFrom, &audibleTo);
        }
        if (!target) out.sink->Write(into, n, audibleFrom, audibleTo);
        if (target) target += n * 2;
        at += static_cast<std::int64_t>(n);
        count -= static_cast<std::int64_t>(n);
        out.mixed.store(at, std::memory_order_release);
    }
    return news;
}

void WakeMixer(Output& out) {
    { std::lock_guard lock(out.mixWakeMutex); }  // it is idle, or looks again before it waits
    out.mixWake.notify_one();
}

void MixerIdle(Output& out, std::chrono::milliseconds most) {
    std::unique_lock lock(out.mixWakeMutex);
    if (out.mixerStop.load(std::memory_order_acquire) ||
        (out.pace == Pace::Offline &&
         out.mixed.load(std::memory_order_relaxed) < out.mixLimit.load(std::memory_order_acquire)))
        return;
    out.mixWake.wait_for(lock, most);
}

// The output's own mixing thread has news for the service thread. It takes the core mutex
// only so that its word cannot slip in between the service thread's look and its wait.
void TellService(Output& out) {
    { std::lock_guard tell(GetCore().mutex); }
    out.serviceWake.notify_one();
}

// The owner of the mix of an output that takes frames and is not pulled (wav:).
void MixLoop(Output* outPtr) {
    Output& out = *outPtr;
    while (!out.mixerStop.load(std::memory_order_acquire)) {
        const std::int64_t at = out.mixed.load(std::memory_order_relaxed);
        if (out.pace == Pace::Offline) {
            const std::int64_t limit = out.mixLimit.load(std::memory_order_acquire);
            bool news;
            if (at < limit) {
                news = MixFrames(out, at, std::min<std::int64_t>(limit - at, kOfflineStep), nullptr);
            } else {
                Block block(GetCore().mixObserver.load(std::memory_order_acquire), 0);
                news = out.mixer.Pickup(at);
            }
            if (news || at >= limit) TellService(out);
            if (at >= limit && !news) MixerIdle(out, kPoll);
            continue;
        }
        // Whole steps only: a word from an API thread wakes it for the pick-up, not for a sliver.
        const std::int64_t due = (WallFrame(out) - at) / kBlockFrames * kBlockFrames;
        bool news;
        if (due > 0) {
            news = MixFrames(out, at, due, nullptr);
        } else {
            Block block(GetCore().mixObserver.load(std::memory_order_acquire), 0);
            news = out.mixer.Pickup(at);
        }
        // Unlike a device's thread (see Pull) it may wait for the core mutex: it tells of a start
        // or an end it mixed, so that the service thread need not poll for the mix's lag.
        if (news) TellService(out);
        MixerIdle(out, kRenderPeriod);
    }
}

// Real time with a mix: when the service thread looks again for what the mix has reached. It
// sleeps until the wall time of the next start or end, earlier by as much as the mix leads the
// wall clock (a device pulls ahead). While a start waits for the mixer, or an event is due and
// the mix lags behind it, a device's mix is polled for: its thread tells nothing, as it must not
// wait on a signal, and how far it lags changes as it pleases (a device that stalls catches up
// in a burst). The output's own mixing thread tells, and the look after a render period only
// covers a word that never came.
Clock::time_point NextReport(const Output& out, const Outlook& look, Clock::time_point now) {
    const Clock::time_point again = now + (out.pace == Pace::Pulled ? kPoll : kRenderPeriod);
    if (look.pending) return again;
    if (!look.scheduled) return Clock::time_point::max();
    const std::int64_t lead = std::max<std::int64_t>(0, out.frame - WallFrame(out));
    const Clock::time_point due = WallTimeOf(out, std::min(look.next, out.frame + kOutputRate) - lead);
    return due > now ? due : again;
}

void ServiceLoop(std::shared_ptr<Output> out) {
    Core& core = GetCore();
    std::unique_lock lock(core.mutex);
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (out->closeRequested || (out->lingering && out->engines == 0 && now >= out->lingerUntil)) break;
        Clock::time_point wake = Clock::time_point::max();
        CatchUp(*out);
        const Outlook look = Look(*out);
        if (out->rendering && out->pace == Pace::Offline) {
            // The mixer tells of its news; the poll covers a word that came between look and wait.
            wake = now + kPoll;
        } else if (out->rendering) {
            wake = NextReport(*out, look, now);
        } else if (out->pace == Pace::RealTime && look.scheduled) {
            wake = WallTimeOf(*out, std::min(look.next, out->frame + kOutputRate));
        }
        if (out->pace == Pace::Offline) {
            const std::int64_t pauseEnd = NextPauseEnd(*out);
            const std::int64_t mixed = out->mixed.load(std::memory_order_acquire);
            // Every engine waits for a voice that is scheduled, or a request's pause waits for
            // the clock: nothing can be added before the next end or the pause's end, so the mix
            // runs ahead of the wall clock up to it.
            if (out->engines > 0 && out->waitingEngines == out->engines && out->frame == mixed && !look.pending &&
                (look.scheduled || pauseEnd >= 0)) {
                const std::int64_t step = out->frame + kOfflineStep;
                const std::int64_t limit = std::min(look.next, pauseEnd >= 0 ? std::min(step, pauseEnd) : step);
                if (limit > out->mixLimit.load(std::memory_order_relaxed)) {
                    out->mixLimit.store(limit, std::memory_order_release);
                    WakeMixer(*out);
                }
            }
            if (!out->pauses.empty()) core.pauseWake.notify_all();
        }
        if (out->lingering && out->engines == 0) wake = std::min(wake, out->lingerUntil);
        if (wake == Clock::time_point::max())
            out->serviceWake.wait(lock);
        else
            out->serviceWake.wait_until(lock, wake);
    }
    // New engines open a new output from here on; this one's owner of the mix stops first, so
    // that what it mixed last is handled before the voices lose the output.
    core.closing = out;
    if (core.current == out) core.current = nullptr;
    out->closeRequested = true;
    out->mixerStop.store(true, std::memory_order_release);
    lock.unlock();
    WakeMixer(*out);
    if (out->mixThread.joinable()) out->mixThread.join();
    {
        std::lock_guard sinkLock(out->sinkMutex);
        out->sinkClosed = true;
        out->sink->Close();
    }
    out->mixerStopped.store(true, std::memory_order_release);
    lock.lock();
    CatchUp(*out);
    Settle(*out);
    MarkClosed(*out);
    out->closeDone = true;
    out->closeFinished.notify_all();
}

}  // namespace

Core& GetCore() {
    static Core* core = new Core();
    return *core;
}

void Output::Pull(std::int16_t* frames, std::size_t count) {
    // The device's own thread: it mixes, and never takes the core mutex.
    if (mixerStop.load(std::memory_order_acquire)) {
        std::fill(frames, frames + count * 2, std::int16_t(0));
        return;
    }
    // It signals nothing either: a condition variable's signal can wait for a thread that holds
    // it inside, so the service thread looks at what was mixed on its own poll.
    MixFrames(*this, mixed.load(std::memory_order_relaxed), static_cast<std::int64_t>(count), frames);
}

void Emit(Output& out, const std::string& text) { EmitAt(out, out.frame, text); }

void EmitAt(Output& out, std::int64_t frame, const std::string& text) {
    out.trace.Write(frame, text, GetCore().listener);
}

void CatchUp(Output& out) {
    if (out.closed) return;
    if (out.rendering)
        AdvanceTo(out, out.mixed.load(std::memory_order_acquire));
    else if (out.pace == Pace::RealTime)
        AdvanceTo(out, WallFrame(out));
}

void AdvanceTo(Output& out, std::int64_t target) {
    for (;;) {
        const std::int64_t next = HandleDue(out, target);
        if (out.frame >= target || out.closed) break;
        out.frame = next;
    }
}

void Settle(Output& out) {
    if (!out.MixedHere()) {
        WakeMixer(out);
        return;
    }
    out.mixer.Pickup(out.frame);
    HandleDue(out, out.frame);
}

bool LetGo(std::unique_lock<std::mutex>& lock, Output& out, const std::vector<MixVoice*>& voices) {
    for (MixVoice* voice : voices) out.mixer.Remove(voice);
    auto done = [&] {
        return std::all_of(voices.begin(), voices.end(),
                           [](MixVoice* voice) { return voice->unlinked.load(std::memory_order_acquire); });
    };
    if (out.MixedHere()) {
        out.mixer.Pickup(out.frame);
        HandleDue(out, out.frame);
        if (done()) return true;
    }
    const Clock::time_point deadline = Clock::now() + GetCore().stallTimeout;
    lock.unlock();
    // The owner of the mix lets go at its next block; one that has stopped never will.
    bool gone = done();
    while (!gone && !out.MixedHere() && Clock::now() < deadline) {
        WakeMixer(out);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        gone = done();
    }
    lock.lock();
    if (!gone && out.MixedHere()) {
        out.mixer.Pickup(out.frame);
        HandleDue(out, out.frame);
        gone = done();
    }
    return gone;
}

void Wake(Output& out) {
    out.serviceWake.notify_one();
    if (out.rendering) WakeMixer(out);
}

void HoldOfflineClock(Output& out) {
    // A thread that is not waiting may add what must be heard from the clock on: the mix stops
    // at its next block.
    if (out.pace == Pace::Offline && out.rendering)
        out.mixLimit.store(std::max(out.frame, out.mixed.load(std::memory_order_acquire)), std::memory_order_release);
}

std::shared_ptr<Output> CurrentOutput() {
    Core& core = GetCore();
    if (core.current) return core.current;
    static bool atExitRegistered = false;
    if (!atExitRegistered) {
        atExitRegistered = true;
        // Where the output's thread is gone by then, a close would wait for it for ever.
        if (tonwerk::platform::AtExitRunsBeforeThreadsEnd()) std::atexit(CloseAtExit);
    }
    auto out = std::make_shared<Output>();
    out->sink = CreateSink(core.chosen, core.manualClock);
    out->pace = out->sink->ClockPace();
    out->rendering = out->sink->WantsFrames();
    out->openedAt = Clock::now();
    if (const char* fail = std::getenv("TONWERK_AUDIO_FAIL")) ParseFaults(fail, &out->envFaults);
    const char* trace = std::getenv("TONWERK_AUDIO_TRACE");
    out->trace.Open(!core.chosenTrace.empty() ? core.chosenTrace : trace ? trace : "");
    core.openedOutput = out->sink->Describe();
    if (out->rendering && out->pace != Pace::Pulled) out->mixThread = std::thread(MixLoop, out.get());
    std::thread(ServiceLoop, out).detach();
    core.current = out;
    core.pauseWake.notify_all();  // a pause that began before the output opened
    return out;
}

void StartLinger(Output& out) {
    out.lingering = true;
    out.lingerUntil = Clock::now() + GetCore().linger;
    Wake(out);
}

void CloseCurrentOutput() {
    Core& core = GetCore();
    std::unique_lock lock(core.mutex);
    // An output that closes by itself right now (its linger is over) is waited for as well.
    std::shared_ptr<Output> out = core.current ? core.current : core.closing.lock();
    if (!out) return;
    if (core.current == out) core.current = nullptr;
    out->closeRequested = true;
    core.closing = out;
    Wake(*out);
    // A device that hangs in its close does not hold the caller for ever.
    out->closeFinished.wait_for(lock, kCloseWait, [&] { return out->closeDone; });
}

}  // namespace tonwerk::audio::detail

namespace tonwerk::audio {

void CloseOutput() { detail::CloseCurrentOutput(); }

void PauseOnOutputClock(std::uint32_t ms) {
    using namespace detail;
    Core& core = GetCore();
    const auto pause = std::chrono::milliseconds(ms);
    const Clock::time_point deadline = Clock::now() + pause;
    std::unique_lock lock(core.mutex);
    std::shared_ptr<Output> out = core.current;
    const bool offlineChosen =
        core.chosen && core.chosen->kind == OutputChoice::Wav && core.chosen->offline && !core.manualClock;
    if (out ? out->pace == Pace::Offline : offlineChosen) {
        // Release 1.3 opens the output on its playback thread, after the pause has begun.
        while (!out && core.pauseWake.wait_until(lock, deadline) == std::cv_status::no_timeout) out = core.current;
        if (!out) return;  // the whole pause has passed
    }
    if (!out || out->pace != Pace::Offline) {
        lock.unlock();
        // Windows' sleep counts in its own ticks and may wake a little before the deadline.
        while (Clock::now() < deadline) std::this_thread::sleep_until(deadline);
        return;
    }
    const std::int64_t until = out->frame + static_cast<std::int64_t>(ms) * kOutputRate / 1000;
    out->pauses.push_back(until);
    Wake(*out);
    core.pauseWake.wait_until(lock, deadline, [&] { return out->closed || out->frame >= until; });
    out->pauses.erase(std::find(out->pauses.begin(), out->pauses.end(), until));
}

bool DeviceAvailable() {
    detail::Core& core = detail::GetCore();
    {
        std::lock_guard lock(core.mutex);
        if (core.current && core.current->masteringOpen && core.current->sink->OnDevice()) return true;
    }
    std::string why;
    const bool available = detail::ProbeDevice(&why);
    std::lock_guard lock(core.mutex);
    core.deviceError = available ? std::string() : why;
    return available;
}

}  // namespace tonwerk::audio
