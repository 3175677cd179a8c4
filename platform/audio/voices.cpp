// The XAudio2-shaped objects over the core: engines as light handles on the one output,
// mastering voices, and source voices scheduled on the output's frame clock.
#include <algorithm>
#include <cstring>
#include <new>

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

// Lock held. Leaves the output's list; a voice that was to follow it and has not been handed
// over yet follows nothing.
void Detach(Output& out, SourceVoiceImpl* voice) {
    auto& list = out.voices;
    list.erase(std::remove(list.begin(), list.end(), voice), list.end());
    if (!voice->mix) return;
    for (SourceVoiceImpl* other : list)
        if (other->after == voice->mix && !other->requested) other->after = nullptr;
}

// Lock held, released while the mixer lets go. Deletes what the mixer no longer holds; what it
// still may hold after the stall time is left to it.
void LetGoAndDelete(std::unique_lock<std::mutex>& lock, Output& out, std::vector<MixVoice*> mixes) {
    mixes.erase(std::remove(mixes.begin(), mixes.end(), nullptr), mixes.end());
    if (mixes.empty()) return;
    if (!LetGo(lock, out, mixes)) return;
    lock.unlock();
    for (MixVoice* mix : mixes) delete mix;  // its resampler goes off the lock and off the mix
    lock.lock();
}

}  // namespace

// Lock held. The preparation of samples equal to the voice's, held by a live voice: found by
// the same memory at once, or by the hash and then the bytes themselves. *pending: an equal one
// is being made by another voice.
std::shared_ptr<const Prepared> FindPrepared(SourceVoiceImpl& voice, std::uint64_t hash, bool byBytes, bool* pending) {
    auto& all = GetCore().prepared;
    all.erase(std::remove_if(all.begin(), all.end(), [](const auto& e) { return !e->preparing && e->whole.expired(); }),
              all.end());
    const std::uint64_t bytes = voice.frames * voice.format.nBlockAlign;
    for (const auto& entry : all) {
        if (entry->channels != voice.format.nChannels || entry->bits != voice.format.wBitsPerSample ||
            entry->rate != voice.format.nSamplesPerSec || entry->bytes != bytes || entry->holders.empty())
            continue;
        if (byBytes && entry->preparing && entry->hash != hash) continue;
        const bool same =
            byBytes ? entry->hash == hash &&
                          std::memcmp(entry->holders.front(), voice.data, static_cast<std::size_t>(bytes)) == 0
                    : std::find(entry->holders.begin(), entry->holders.end(), voice.data) != entry->holders.end();
        if (same && entry->preparing) {
            *pending = true;
            continue;
        }
        std::shared_ptr<const Prepared> whole = entry->whole.lock();
        if (!same || !whole) continue;
        entry->holders.push_back(voice.data);
        voice.prepared = entry;
        return whole;
    }
    return nullptr;
}

// Lock held, released while it waits: as FindPrepared, after any equal preparation under way
// has finished. Resampling the same samples twice at once would only cost the time again.
std::shared_ptr<const Prepared> AwaitPrepared(std::unique_lock<std::mutex>& lock, SourceVoiceImpl& voice,
                                              std::uint64_t hash, bool byBytes) {
    for (;;) {
        bool pending = false;
        std::shared_ptr<const Prepared> whole = FindPrepared(voice, hash, byBytes, &pending);
        if (whole || !pending) return whole;
        GetCore().preparedReady.wait(lock);
    }
}

// Lock held: the voice is about to prepare its samples; equal ones wait for it from now on.
std::shared_ptr<PreparedEntry> BeginPrepared(SourceVoiceImpl& voice, std::uint64_t hash) {
    auto entry = std::make_shared<PreparedEntry>(PreparedEntry{voice.format.nChannels,
                                                               voice.format.wBitsPerSample,
                                                               voice.format.nSamplesPerSec,
                                                               voice.frames * voice.format.nBlockAlign,
                                                               hash,
                                                               {},
                                                               {},
                                                               true});
    entry->holders.push_back(voice.data);
    GetCore().prepared.push_back(entry);
    voice.prepared = entry;
    return entry;
}

// Lock held: what the voice prepared (null when it could not), for those that wait for it.
void FinishPrepared(PreparedEntry& entry, const std::shared_ptr<const Prepared>& whole) {
    if (!entry.preparing) return;
    entry.preparing = false;
    entry.whole = whole;
    GetCore().preparedReady.notify_all();
}

// Lock held: its samples may go once it has gone.
void LetGoPrepared(SourceVoiceImpl& voice) {
    if (!voice.prepared) return;
    auto& holders = voice.prepared->holders;
    const auto it = std::find(holders.begin(), holders.end(), voice.data);
    if (it != holders.end()) holders.erase(it);
    voice.prepared.reset();
}

void SourceVoiceImpl::Schedule() {
    requested = true;
    out->mixer.Request(mix, after);
    Settle(*out);
    Wake(*out);
}

std::uint64_t SourceVoiceImpl::SamplesPlayed() const {
    if (!started || !submitted) return 0;
    if (!queued) return frames;
    if (!Scheduled() || out->frame <= StartFrame()) return 0;
    const std::uint64_t played =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(out->frame - StartFrame()), Length());
    return std::min<std::uint64_t>(frames, MulDiv(played, format.nSamplesPerSec, kOutputRate));
}

HRESULT SourceVoiceImpl::Start(std::uint32_t, std::uint32_t) { return StartAfter(nullptr); }

HRESULT SourceVoiceImpl::StartAfter(IXAudio2SourceVoice* previous) {
    std::unique_lock lock(GetCore().mutex);
    auto* before = static_cast<SourceVoiceImpl*>(previous);
    if (before && before != this && !started && mix && mix->render && before->out == out && before->mix &&
        before->mix->render && before->format.nSamplesPerSec == format.nSamplesPerSec &&
        (before->format.nChannels == 1) == (format.nChannels == 1) && format.nSamplesPerSec != kOutputRate) {
        // The two as one stream near the join, made here off the lock; the mix takes it when the
        // join falls on the frame. The caller holds both voices while it starts this one.
        const std::uint8_t* firstData = before->data;
        const WAVEFORMATEX firstFormat = before->format;
        const std::uint64_t firstFrames = before->frames;
        const VoiceRender* first = before->mix->render.get();
        lock.unlock();
        std::unique_ptr<Join> join;
        try {
            join = PrepareJoin(firstFormat, firstData, firstFrames, format, data, frames, kOutputRate);
        } catch (const std::bad_alloc&) {
            // It joins through one resampler instead.
        }
        lock.lock();
        if (join && !started && !requested) mix->render->SetJoin(std::move(join), first);
    }
    if (lost || out->closed) return XAUDIO2_E_DEVICE_INVALIDATED;
    if (HRESULT fault = Fault(*out, OpStart)) return fault;
    if (started) return S_OK;
    CatchUp(*out);
    started = true;
    if (before && before != this && before->out == out && before->requested && before->Playing()) after = before->mix;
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
    const bool rendering = out->rendering;
    const bool resampled = rendering && format.nSamplesPerSec != kOutputRate;
    std::shared_ptr<const Prepared> whole;
    if (resampled) whole = AwaitPrepared(lock, *this, 0, false);
    lock.unlock();
    // What the mix needs is made here, off the lock and off the mix: the voice resampled whole
    // (found again when other voices have the same samples), else its resampler.
    MixVoice* made = nullptr;
    std::shared_ptr<PreparedEntry> making;  // the preparation this voice makes for all
    try {
        if (resampled && !whole) {
            const std::uint64_t hash = HashBytes(data, static_cast<std::size_t>(frames * format.nBlockAlign));
            lock.lock();
            whole = AwaitPrepared(lock, *this, hash, true);
            if (!whole) making = BeginPrepared(*this, hash);
            lock.unlock();
            if (!whole) {
                whole = PrepareWhole(format, data, frames, kOutputRate);
                lock.lock();
                FinishPrepared(*making, whole);
                lock.unlock();
            }
        }
        std::unique_ptr<VoiceRender> render;
        if (rendering) render = std::make_unique<VoiceRender>(format, data, frames, kOutputRate, whole);
        made = new MixVoice(id, std::move(render), OutputFrames(frames, format.nSamplesPerSec, kOutputRate));
    } catch (const std::bad_alloc&) {
        if (!lock.owns_lock()) lock.lock();  // a list under the lock may have failed to grow
        if (making) FinishPrepared(*making, nullptr);
        LetGoPrepared(*this);
        return E_OUTOFMEMORY;
    }
    // Hashing a long sound takes a while: nothing that playback needs waits for it.
    std::string md5;
    try {
        if (traced) md5 = Md5Hex(buffer->pAudioData, buffer->AudioBytes);
    } catch (const std::bad_alloc&) {
        md5 = std::string(32, '0');
    }
    lock.lock();
    if (lost || out->closed) {
        LetGoPrepared(*this);
        delete made;
        return XAUDIO2_E_DEVICE_INVALIDATED;
    }
    CatchUp(*out);
    mix = made;
    out->mixer.Hand(mix);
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
        std::unique_lock lock(GetCore().mutex);
        CatchUp(*out);
        Detach(*out, this);
        LetGoPrepared(*this);
        // The samples may be freed as soon as this returns: the mixer lets go of them first.
        LetGoAndDelete(lock, *out, {mix});
        Emit(*out, "destroy " + std::to_string(id));
    }
    delete this;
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
        std::unique_lock lock(core.mutex);
        CatchUp(*out);
        // The last reference ends the engine and every voice still alive on it.
        for (SourceVoiceImpl* voice : out->voices)
            if (voice->engine == this) mine.push_back(voice);
        // Later voices first: one scheduled after another goes before the one it follows.
        std::vector<MixVoice*> mixes;
        for (auto voice = mine.rbegin(); voice != mine.rend(); ++voice) {
            Detach(*out, *voice);
            LetGoPrepared(**voice);
            mixes.push_back((*voice)->mix);
        }
        LetGoAndDelete(lock, *out, mixes);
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
        HRESULT result = XAUDIO2_E_DEVICE_INVALIDATED;
        {
            // Never opens a sink that the output's close has closed already.
            std::lock_guard sinkLock(out->sinkMutex);
            if (!out->sinkClosed) result = sink->Open(out.get(), &why);
        }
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
    if (core.exiting) return XAUDIO2_E_DEVICE_INVALIDATED;
    std::shared_ptr<Output> out = CurrentOutput();
    if (HRESULT fault = Fault(*out, OpCreate)) {
        if (out->engines == 0) StartLinger(*out);
        return fault;
    }
    CatchUp(*out);
    auto* created = new EngineImpl(core.nextEngineId++, out);
    HoldOfflineClock(*out);
    ++out->engines;
    out->lingering = false;
    Emit(*out, "engine " + std::to_string(created->id));
    Wake(*out);
    *engine = created;
    return S_OK;
}

}  // namespace tonwerk::audio::detail
