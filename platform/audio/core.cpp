// The output core: the output's life from the first engine to its close, the one frame
// clock, and the mixer that renders every voice for the sink.
#include "platform/audio/core.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "platform/audio/mul_div.h"
#include "platform/platform.h"

namespace tonwerk::audio::detail {
namespace {

constexpr std::int64_t kBlockFrames = 480;              // the mixer's largest step: 10 ms
constexpr std::int64_t kOfflineStep = 4800;             // offline: frames between looks at the waiters
constexpr std::chrono::milliseconds kRenderPeriod{10};  // real time with frames: how often the mix is made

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
    voice->render.reset();
    std::vector<std::int16_t>().swap(voice->rendered);
    voice->ended.notify_all();
}

// Everything due at frames up to the clock: ends in the order of their frames, then starts.
void HandleDue(Output& out) {
    std::vector<SourceVoiceImpl*> due;
    for (SourceVoiceImpl* voice : out.voices)
        if (voice->Playing() && voice->Scheduled() && voice->EndFrame() <= out.frame) due.push_back(voice);
    std::sort(due.begin(), due.end(), [](auto* a, auto* b) { return a->EndFrame() < b->EndFrame(); });
    for (SourceVoiceImpl* voice : due) {
        // A voice whose start and end fall into one step (the clock jumped) shows both.
        if (!voice->startWritten) {
            voice->startWritten = true;
            EmitAt(out, voice->startFrame, "start " + std::to_string(voice->id));
        }
        End(out, voice);
    }
    due.clear();
    for (SourceVoiceImpl* voice : out.voices)
        if (voice->Playing() && voice->Scheduled() && !voice->startWritten && voice->startFrame <= out.frame)
            due.push_back(voice);
    std::sort(due.begin(), due.end(), [](auto* a, auto* b) { return a->startFrame < b->startFrame; });
    for (SourceVoiceImpl* voice : due) {
        voice->startWritten = true;
        EmitAt(out, voice->startFrame, "start " + std::to_string(voice->id));
    }
}

// The next frame after the clock at which a start or an end falls due; limit when none does.
std::int64_t NextEvent(const Output& out, std::int64_t limit) {
    std::int64_t next = limit;
    for (const SourceVoiceImpl* voice : out.voices) {
        if (!voice->Playing() || !voice->Scheduled()) continue;
        if (!voice->startWritten && voice->startFrame > out.frame) next = std::min(next, voice->startFrame);
        if (voice->EndFrame() > out.frame) next = std::min(next, voice->EndFrame());
    }
    return next;
}

// Mixes the frames [out.frame, out.frame + count) into target (interleaved stereo), or hands
// them to the sink when target is null.
void Render(Output& out, std::int64_t count, std::int16_t* target) {
    const std::int64_t from = out.frame, to = from + count;
    out.sums.assign(static_cast<std::size_t>(count) * 2, 0);
    std::int64_t audibleFrom = to, audibleTo = from;
    for (SourceVoiceImpl* voice : out.voices) {
        if (!voice->Playing() || !voice->Scheduled()) continue;
        const std::int64_t a = std::max(from, voice->startFrame), b = std::min(to, voice->EndFrame());
        if (a >= b) continue;
        std::int32_t* sums = &out.sums[static_cast<std::size_t>(a - from) * 2];
        const std::uint64_t offset = static_cast<std::uint64_t>(a - voice->startFrame);
        if (voice->ahead.valid()) voice->rendered = voice->ahead.get();  // an offline mix may wait here
        if (!voice->rendered.empty()) {
            const std::int16_t* frames = &voice->rendered[static_cast<std::size_t>(offset) * 2];
            for (std::size_t i = 0; i < static_cast<std::size_t>(b - a) * 2; ++i) sums[i] += frames[i];
        } else {
            if (!voice->render)
                voice->render = std::make_unique<VoiceRender>(voice->format, voice->data, voice->frames, kOutputRate);
            voice->render->AddTo(sums, offset, static_cast<std::size_t>(b - a));
        }
        audibleFrom = std::min(audibleFrom, a);
        audibleTo = std::max(audibleTo, b);
    }
    std::int16_t* mixed = target;
    if (!mixed) {
        out.mixed.resize(out.sums.size());
        mixed = out.mixed.data();
    }
    for (std::size_t i = 0; i < out.sums.size(); ++i)
        mixed[i] = static_cast<std::int16_t>(std::clamp(out.sums[i], -32768, 32767));
    if (!target) {
        if (audibleFrom >= audibleTo) audibleFrom = audibleTo = from;
        out.sink->Write(mixed, static_cast<std::size_t>(count), static_cast<std::size_t>(audibleFrom - from),
                        static_cast<std::size_t>(audibleTo - from));
    }
}

bool AnyScheduled(const Output& out) {
    return std::any_of(out.voices.begin(), out.voices.end(),
                       [](const SourceVoiceImpl* voice) { return voice->Playing() && voice->Scheduled(); });
}

// The earliest frame after the clock that a pausing thread waits for; -1 when none waits.
std::int64_t NextPauseEnd(const Output& out) {
    std::int64_t next = -1;
    for (const std::int64_t until : out.pauses)
        if (until > out.frame && (next < 0 || until < next)) next = until;
    return next;
}

void AdvanceInto(Output& out, std::int64_t target, std::int16_t* pulled) {
    const std::int64_t first = out.frame;
    for (;;) {
        HandleDue(out);
        if (out.frame >= target || out.closed) break;
        std::int64_t next = NextEvent(out, target);
        if (out.rendering) {
            // Offline nobody listens while the mix is made: larger blocks, fewer writes.
            next = std::min(next, out.frame + (out.pace == Pace::Offline ? kOfflineStep : kBlockFrames));
            Render(out, next - out.frame, pulled ? pulled + (out.frame - first) * 2 : nullptr);
        }
        out.frame = next;
    }
}

void CloseAtExit() { CloseOutput(); }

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

void ServiceLoop(std::shared_ptr<Output> out) {
    Core& core = GetCore();
    std::unique_lock lock(core.mutex);
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (out->closeRequested || (out->lingering && out->engines == 0 && now >= out->lingerUntil)) break;
        Clock::time_point wake = Clock::time_point::max();
        if (out->pace == Pace::RealTime) {
            CatchUp(*out);
            if (out->rendering) {
                wake = now + kRenderPeriod;
            } else if (AnyScheduled(*out)) {
                wake = WallTimeOf(*out, NextEvent(*out, out->frame + kOutputRate));
            }
        } else if (const std::int64_t pauseEnd = out->pace == Pace::Offline ? NextPauseEnd(*out) : -1;
                   out->pace == Pace::Offline && out->engines > 0 && out->waitingEngines == out->engines &&
                   (AnyScheduled(*out) || pauseEnd >= 0)) {
            // Every engine waits for a voice that is scheduled, and a request's pause waits for
            // the clock: nothing can be added before the next end or the pause's end, so the mix
            // runs ahead of the wall clock up to it.
            const std::int64_t step = out->frame + kOfflineStep;
            AdvanceTo(*out, NextEvent(*out, pauseEnd >= 0 ? std::min(step, pauseEnd) : step));
            if (!out->pauses.empty()) core.pauseWake.notify_all();
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
            continue;
        }
        if (out->lingering && out->engines == 0) wake = std::min(wake, out->lingerUntil);
        if (wake == Clock::time_point::max())
            out->serviceWake.wait(lock);
        else
            out->serviceWake.wait_until(lock, wake);
    }
    core.closing = out;
    MarkClosed(*out);
    lock.unlock();
    out->sink->Close();
    lock.lock();
    out->closeDone = true;
    out->closeFinished.notify_all();
}

}  // namespace

Core& GetCore() {
    static Core* core = new Core();
    return *core;
}

void Output::Pull(std::int16_t* frames, std::size_t count) {
    std::lock_guard lock(GetCore().mutex);
    if (closed) {
        std::fill(frames, frames + count * 2, std::int16_t(0));
        return;
    }
    AdvanceInto(*this, frame + static_cast<std::int64_t>(count), frames);
}

void Emit(Output& out, const std::string& text) { EmitAt(out, out.frame, text); }

void EmitAt(Output& out, std::int64_t frame, const std::string& text) {
    out.trace.Write(frame, text, GetCore().listener);
}

void CatchUp(Output& out) {
    if (out.pace == Pace::RealTime && !out.closed) AdvanceTo(out, WallFrame(out));
}

void AdvanceTo(Output& out, std::int64_t frame) { AdvanceInto(out, frame, nullptr); }

void Wake(Output& out) { out.serviceWake.notify_one(); }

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
    out->closeFinished.wait(lock, [&] { return out->closeDone; });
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
        std::this_thread::sleep_until(deadline);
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
