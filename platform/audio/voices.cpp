// The XAudio2-shaped objects over the core: engines as light handles on the one output,
// mastering voices, and source voices scheduled on the output's frame clock.
#include <algorithm>
#include <system_error>

#include "platform/audio/core.h"
#include "platform/audio/md5.h"
#include "platform/audio/mul_div.h"

namespace tonwerk::audio::detail {
namespace {

bool ValidFormat(const WAVEFORMATEX& f) {
    return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels >= 1 && f.nChannels <= 8 &&
           (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && f.nSamplesPerSec >= 1000 &&
           f.nSamplesPerSec <= 200000 && f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

HRESULT Fault(const Output& out, Op op) { return FaultFor(GetCore().controlFaults, out.envFaults, op); }

// Lock held. Leaves the output's list. A voice scheduled after this one, which now never
// ends, starts on the next frame instead.
void Detach(Output& out, SourceVoiceImpl* voice) {
    auto& list = out.voices;
    list.erase(std::remove(list.begin(), list.end(), voice), list.end());
    if (!voice->Playing() || !voice->Scheduled()) return;
    for (SourceVoiceImpl* follower : list) {
        if (follower->afterVoice != voice->id || follower->startWritten) continue;
        follower->after = -1;
        if (follower->Scheduled()) follower->Schedule();
    }
}

}  // namespace

void SourceVoiceImpl::Schedule() {
    startFrame = std::max(out->frame, after);
    length = OutputFrames(frames, format.nSamplesPerSec, kOutputRate);
    if (startFrame == out->frame) {
        // Its first frame is the next one the clock handles: it plays from now on.
        startWritten = true;
        Emit(*out, "start " + std::to_string(id));
    }
    Wake(*out);
}

std::uint64_t SourceVoiceImpl::SamplesPlayed() const {
    if (!started || !submitted) return 0;
    if (!queued) return frames;
    if (!Scheduled() || out->frame <= startFrame) return 0;
    const std::uint64_t played = std::min<std::uint64_t>(static_cast<std::uint64_t>(out->frame - startFrame), length);
    return std::min<std::uint64_t>(frames, MulDiv(played, format.nSamplesPerSec, kOutputRate));
}

HRESULT SourceVoiceImpl::Start(std::uint32_t, std::uint32_t) { return StartAfter(nullptr); }

HRESULT SourceVoiceImpl::StartAfter(IXAudio2SourceVoice* previous) {
    std::lock_guard lock(GetCore().mutex);
    if (lost || out->closed) return XAUDIO2_E_DEVICE_INVALIDATED;
    if (HRESULT fault = Fault(*out, OpStart)) return fault;
    if (started) return S_OK;
    CatchUp(*out);
    started = true;
    auto* before = static_cast<SourceVoiceImpl*>(previous);
    if (before && before != this && before->out == out && before->Scheduled() && !before->lost) {
        after = before->EndFrame();
        afterVoice = before->id;
    }
    if (submitted && queued) Schedule();
    return S_OK;
}

HRESULT SourceVoiceImpl::SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const void*) {
    Core& core = GetCore();
    std::unique_lock lock(core.mutex);
    if (lost || out->closed) return XAUDIO2_E_DEVICE_INVALIDATED;
    if (HRESULT fault = Fault(*out, OpSubmit)) return fault;
    if (!buffer) return E_POINTER;
    // One whole buffer per voice, played once from its start: what the releases submit.
    if (submitted || !buffer->pAudioData || buffer->AudioBytes < format.nBlockAlign || buffer->PlayBegin ||
        buffer->PlayLength || buffer->LoopBegin || buffer->LoopLength || buffer->LoopCount)
        return XAUDIO2_E_INVALID_CALL;
    submitted = true;  // a second submit is refused from here on
    context = buffer->pContext;
    data = buffer->pAudioData;
    frames = buffer->AudioBytes / format.nBlockAlign;
    const bool traced = out->trace.On(core.listener);
    const bool renderAhead = out->pace == Pace::Offline && out->rendering && format.nSamplesPerSec != kOutputRate;
    lock.unlock();
    if (renderAhead) {
        try {
            ahead = std::async(std::launch::async, RenderWhole, format, data, frames, kOutputRate);
        } catch (const std::system_error&) {
            // Without a helper thread the mix resamples the voice itself.
        }
    }
    // Hashing a long sound takes a while: nothing that playback needs waits for it.
    const std::string md5 = traced ? Md5Hex(buffer->pAudioData, buffer->AudioBytes) : std::string();
    lock.lock();
    if (lost || out->closed) return XAUDIO2_E_DEVICE_INVALIDATED;
    CatchUp(*out);
    queued = true;
    if (traced) Emit(*out, "submit " + std::to_string(id) + " " + std::to_string(buffer->AudioBytes) + " " + md5);
    if (started) Schedule();
    return S_OK;
}

void SourceVoiceImpl::GetState(XAUDIO2_VOICE_STATE* state) {
    if (!state) return;
    std::lock_guard lock(GetCore().mutex);
    CatchUp(*out);
    state->pCurrentBufferContext = queued ? context : nullptr;
    state->BuffersQueued = queued ? 1 : 0;
    state->SamplesPlayed = SamplesPlayed();
}

bool SourceVoiceImpl::WaitForBufferEnd() {
    Core& core = GetCore();
    std::unique_lock lock(core.mutex);
    ++core.waiters;
    ++waiting;
    if (++engine->waiters == 1) {
        ++out->waitingEngines;
        Wake(*out);
    }
    std::int64_t seen = out->frame;
    Clock::time_point deadline = Clock::now() + core.stallTimeout;
    bool done = false;
    for (;;) {
        CatchUp(*out);
        if (lost) break;
        if (!queued) {
            done = true;
            break;
        }
        const Clock::time_point now = Clock::now();
        // A scheduled voice moves with the clock; one that is not can never end.
        if (Scheduled() && out->frame != seen) {
            seen = out->frame;
            deadline = now + core.stallTimeout;
        } else if (now >= deadline) {
            break;  // the output has consumed nothing for the stall time
        }
        ended.wait_until(lock, deadline);
    }
    if (waiting > 0) {  // not yet let go of by the end
        --waiting;
        --core.waiters;
        if (--engine->waiters == 0) --out->waitingEngines;
    }
    return done;
}

void SourceVoiceImpl::DestroyVoice() {
    {
        std::lock_guard lock(GetCore().mutex);
        CatchUp(*out);
        Detach(*out, this);
        Emit(*out, "destroy " + std::to_string(id));
    }
    delete this;  // its resampler goes off the lock
}

void MasteringVoiceImpl::DestroyVoice() {
    std::lock_guard lock(GetCore().mutex);
    if (engine && engine->mastering == this) engine->mastering = nullptr;
    delete this;
}

std::uint32_t EngineImpl::Release() {
    const std::uint32_t left = --refs;
    if (left) return left;
    Core& core = GetCore();
    std::vector<SourceVoiceImpl*> mine;
    {
        std::lock_guard lock(core.mutex);
        CatchUp(*out);
        // The last reference ends the engine and every voice still alive on it.
        for (SourceVoiceImpl* voice : out->voices)
            if (voice->engine == this) mine.push_back(voice);
        // Later voices first: one scheduled after another goes before the one it follows.
        for (auto voice = mine.rbegin(); voice != mine.rend(); ++voice) Detach(*out, *voice);
        for (SourceVoiceImpl* voice : mine) Emit(*out, "destroy " + std::to_string(voice->id));
        if (mastering) {
            delete mastering;
            mastering = nullptr;
        }
        Emit(*out, "release " + std::to_string(id));
        if (waiters > 0) --out->waitingEngines;
        if (--out->engines == 0 && !out->closed) StartLinger(*out);
        Wake(*out);
    }
    for (SourceVoiceImpl* voice : mine) delete voice;
    delete this;
    return 0;
}

HRESULT EngineImpl::Initialize(std::uint32_t, std::uint32_t) {
    std::lock_guard lock(GetCore().mutex);
    if (out->closed) return XAUDIO2_E_DEVICE_INVALIDATED;
    if (HRESULT fault = Fault(*out, OpInitialize)) return fault;
    initialized = true;
    return S_OK;
}

HRESULT EngineImpl::CreateMasteringVoice(IXAudio2MasteringVoice** voice, std::uint32_t, std::uint32_t, std::uint32_t,
                                         std::uint32_t, const void*) {
    if (!voice) return E_POINTER;
    *voice = nullptr;
    Core& core = GetCore();
    std::unique_lock lock(core.mutex);
    if (out->closed) return XAUDIO2_E_DEVICE_INVALIDATED;
    if (HRESULT fault = Fault(*out, OpMastering)) return fault;
    if (!initialized || mastering) return XAUDIO2_E_INVALID_CALL;
    if (!out->masteringOpen) {
        // Off the lock: opening a device takes a while, and its thread renders under the lock.
        Sink* sink = out->sink.get();
        lock.unlock();
        std::string why;
        const HRESULT result = sink->Open(out.get(), &why);
        lock.lock();
        if (sink->OnDevice()) core.deviceError = FAILED(result) ? why : std::string();
        if (FAILED(result)) return result;
        core.openedOutput = sink->Describe();  // now with what the device really opened
        if (out->closed) return XAUDIO2_E_DEVICE_INVALIDATED;
        out->masteringOpen = true;
        if (mastering) return XAUDIO2_E_INVALID_CALL;
    }
    mastering = new MasteringVoiceImpl(this);
    *voice = mastering;
    return S_OK;
}

HRESULT EngineImpl::CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, std::uint32_t, float,
                                      void*, const void*, const void*) {
    if (!voice) return E_POINTER;
    *voice = nullptr;
    if (!format) return E_POINTER;
    Core& core = GetCore();
    std::lock_guard lock(core.mutex);
    if (out->closed) return XAUDIO2_E_DEVICE_INVALIDATED;
    if (HRESULT fault = Fault(*out, OpSource)) return fault;
    if (!mastering) return XAUDIO2_E_INVALID_CALL;
    if (!ValidFormat(*format)) return E_INVALIDARG;
    CatchUp(*out);
    auto* created = new SourceVoiceImpl(this, out, core.nextVoiceId++, *format);
    out->voices.push_back(created);
    Emit(*out, "voice " + std::to_string(created->id) + " " + std::to_string(id) + " " +
                   std::to_string(format->wFormatTag) + " " + std::to_string(format->nChannels) + " " +
                   std::to_string(format->nSamplesPerSec) + " " + std::to_string(format->wBitsPerSample));
    *voice = created;
    return S_OK;
}

HRESULT CreateEngine(IXAudio2** engine) {
    Core& core = GetCore();
    std::lock_guard lock(core.mutex);
    std::shared_ptr<Output> out = CurrentOutput();
    if (HRESULT fault = Fault(*out, OpCreate)) {
        if (out->engines == 0) StartLinger(*out);
        return fault;
    }
    CatchUp(*out);
    auto* created = new EngineImpl(core.nextEngineId++, out);
    ++out->engines;
    out->lingering = false;
    Emit(*out, "engine " + std::to_string(created->id));
    Wake(*out);
    *engine = created;
    return S_OK;
}

}  // namespace tonwerk::audio::detail
