#include "platform/audio/mix.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define TONWERK_VOICES_ON_THE_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TONWERK_VOICES_ON_THE_HEAP 1
#endif
#endif

#include "platform/audio/simd.h"

namespace tonwerk::audio::detail {
namespace {

constexpr int kHoldFrames = 480;                 // 10 ms at the top of a loud stretch
constexpr float kReleasePerFrame = 1.00119987f;  // 0.5 dB per ms: back from -48 dB in 100 ms
constexpr int kAhead = 4;                        // how far down the list a voice is fetched early

#ifndef TONWERK_VOICES_ON_THE_HEAP
// Chunks of voices, kept for the process's life (voices come and go, the chunks stay for the
// next ones); a free list under its own mutex, for API threads only.
class VoicePool {
public:
    void* Take() {
        std::lock_guard lock(mutex);
        if (!free) Grow();
        Slot* slot = free;
        free = slot->next;
        return slot;
    }
    void Give(void* voice) {
        std::lock_guard lock(mutex);
        auto* slot = static_cast<Slot*>(voice);
        slot->next = free;
        free = slot;
    }

private:
    union Slot {
        Slot* next;
        alignas(MixVoice) unsigned char bytes[sizeof(MixVoice)];
    };
    static constexpr std::size_t kChunk = 64;

    void Grow() {
        Slot* chunk = new Slot[kChunk];
        for (std::size_t i = kChunk; i-- > 0;) {
            chunk[i].next = free;
            free = &chunk[i];
        }
    }

    std::mutex mutex;
    Slot* free = nullptr;
};

VoicePool& Pool() {
    static VoicePool* pool = new VoicePool();  // never destroyed: detached threads may still delete voices
    return *pool;
}
#endif

// Frames from the start of in (interleaved stereo) whose samples all lie within the ceiling,
// counted in pairs.
std::size_t FramesWithin(const float* in, std::size_t frames) {
    const Vector4 ceiling = {kLimiterCeiling, kLimiterCeiling, kLimiterCeiling, kLimiterCeiling};
    std::size_t i = 0;
    for (; i + 2 <= frames; i += 2) {
        const Vector4 x = Load4(in + i * 2);
        const auto over = (x > ceiling) | (x < -ceiling);
        if (over[0] | over[1] | over[2] | over[3]) break;
    }
    return i;
}

// ToInt16 of frames below the ceiling, four samples at a time: x + 0.5 is exact there, and its
// floor is its truncation less one where that lies above it.
void ConvertWithin(const float* in, std::int16_t* out, std::size_t frames) {
    const Vector4 half = {0.5f, 0.5f, 0.5f, 0.5f};
    for (std::size_t i = 0; i < frames * 2; i += 4) {
        const Vector4 y = Load4(in + i) + half;
        Int4 t = __builtin_convertvector(y, Int4);
        t += (y < __builtin_convertvector(t, Vector4));  // true is -1
        for (int k = 0; k < 4; ++k) out[i + k] = static_cast<std::int16_t>(t[k]);
    }
}

}  // namespace

#ifdef TONWERK_VOICES_ON_THE_HEAP
// Under the address sanitizer each voice has its own block, so that a use after delete is seen.
void* MixVoice::operator new(std::size_t size) { return ::operator new(size, std::align_val_t(alignof(MixVoice))); }
void MixVoice::operator delete(void* voice) { ::operator delete(voice, std::align_val_t(alignof(MixVoice))); }
#else
void* MixVoice::operator new(std::size_t size) {
    if (size != sizeof(MixVoice)) throw std::bad_alloc();
    return Pool().Take();
}
void MixVoice::operator delete(void* voice) {
    if (voice) Pool().Give(voice);
}
#endif

void Limiter::Process(const float* in, std::int16_t* out, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
        if (gain == 1.0f && hold == 0) {
            // At rest, a stretch below the ceiling is only converted.
            const std::size_t quiet = FramesWithin(in + i * 2, frames - i);
            ConvertWithin(in + i * 2, out + i * 2, quiet);
            i += quiet;
            if (i == frames) break;
        }
        const float l = in[i * 2], r = in[i * 2 + 1];
        const float peak = std::max(std::fabs(l), std::fabs(r));
        const float need = peak > kLimiterCeiling ? kLimiterCeiling / peak : 1.0f;
        if (need < gain) {
            gain = need;
            hold = kHoldFrames;
        } else if (hold > 0) {
            --hold;
        } else if (gain < 1.0f) {
            gain = std::min({1.0f, gain * kReleasePerFrame, need});
        }
        if (gain == 1.0f) {
            out[i * 2] = ToInt16(l);
            out[i * 2 + 1] = ToInt16(r);
        } else {
            // The product can round a hair above the ceiling; the ceiling is a bound.
            out[i * 2] = ToInt16(std::clamp(l * gain, -kLimiterCeiling, kLimiterCeiling));
            out[i * 2 + 1] = ToInt16(std::clamp(r * gain, -kLimiterCeiling, kLimiterCeiling));
        }
    }
}

Mixer::Mixer() : sums(kMaxMixFrames * 2), block(kMaxMixFrames * 2) {}

Mixer::~Mixer() = default;

void Mixer::Hand(MixVoice* voice) {
    MixVoice* top = handed.load(std::memory_order_relaxed);
    do {
        voice->handed = top;
    } while (!handed.compare_exchange_weak(top, voice, std::memory_order_release, std::memory_order_relaxed));
}

void Mixer::Request(MixVoice* voice, MixVoice* after) {
    voice->after.store(after, std::memory_order_relaxed);
    voice->startRequested.store(true, std::memory_order_release);
    // Last: a pickup that takes the flag sees both stores.
    changed.store(true, std::memory_order_release);
}

void Mixer::Remove(MixVoice* voice) {
    voice->removed.store(true, std::memory_order_release);
    changed.store(true, std::memory_order_release);
}

void Mixer::Publish(MixVoice* voice) {
    voice->length.store(voice->frames, std::memory_order_relaxed);
    voice->start.store(voice->startAt, std::memory_order_release);
}

void Mixer::Resolve(std::int64_t at, MixVoice* voice, MixVoice* before) {
    voice->follows = before;
    voice->frames = voice->ownLength;
    voice->startAt = at;
    if (before) {
        const std::int64_t end = before->startAt + static_cast<std::int64_t>(before->frames);
        voice->startAt = std::max(at, end);
        // Joined on the frame with the same rate and channels: the two as one stream, from the
        // join prepared off the mix, or else through one resampler.
        if (voice->startAt == end && voice->render && before->render) {
            const std::uint64_t played = static_cast<std::uint64_t>(std::max<std::int64_t>(0, at - before->startAt));
            if (const std::uint64_t joined = voice->render->TakeJoin(*before->render, played))
                voice->frames = joined;
            else if (before->render->CanContinue(*voice->render))
                voice->frames = before->render->Chain(*voice->render);
        }
    }
    Publish(voice);
}

// A voice that was to start after moved went elsewhere: what follows it moves with it.
void Mixer::Reflow(std::int64_t at, MixVoice* moved) {
    for (MixVoice* voice = head; voice; voice = voice->next) {
        if (voice->follows != moved || voice->startAt < 0 || voice->startAt <= at) continue;
        if (voice->render && !voice->render->Chained()) voice->frames = voice->ownLength;
        voice->startAt = std::max(at, moved->startAt + static_cast<std::int64_t>(moved->frames));
        Publish(voice);
        Reflow(at, voice);
    }
}

void Mixer::Relink() {
    MixVoice* later = head;
    for (int i = 0; i < kAhead && later; ++i) later = later->next;
    for (MixVoice* voice = head; voice; voice = voice->next) {
        voice->ahead = later;
        voice->aheadRender = later ? later->render.get() : nullptr;
        if (later) later = later->next;
    }
}

bool Mixer::Pickup(std::int64_t at) {
    // Taken before the walks: a store after them sets it again for the next pickup. The plain
    // load keeps the usual block, where nothing changed, off the atomic exchange.
    const bool stored = changed.load(std::memory_order_relaxed) && changed.exchange(false, std::memory_order_acquire);
    if (!stored && !blocked && !handed.load(std::memory_order_relaxed)) return false;
    bool news = false;
    // Handed over newest first: put back in the order of creation, which is the order of a join.
    MixVoice* got = handed.exchange(nullptr, std::memory_order_acquire);
    MixVoice* reversed = nullptr;
    while (got) {
        MixVoice* next = got->handed;
        got->handed = reversed;
        reversed = got;
        got = next;
    }
    const bool grown = reversed;
    if (reversed) {
        MixVoice** tail = &head;
        while (*tail) tail = &(*tail)->next;
        for (MixVoice* voice = reversed; voice; voice = voice->handed) {
            *tail = voice;
            tail = &voice->next;
        }
        *tail = nullptr;
    }

    for (bool progress = true; progress;) {
        progress = blocked = false;
        for (MixVoice* voice = head; voice; voice = voice->next) {
            if (voice->startAt >= 0 || !voice->startRequested.load(std::memory_order_acquire)) continue;
            MixVoice* before = voice->after.load(std::memory_order_acquire);
            if (before && before->removed.load(std::memory_order_acquire)) before = nullptr;
            if (before && before->startAt < 0) {
                if (before->startRequested.load(std::memory_order_acquire)) {
                    blocked = true;  // resolved first, in this pass or a later pickup
                    continue;
                }
                before = nullptr;
            }
            Resolve(at, voice, before);
            progress = news = true;
        }
    }

    bool shrunk = false;
    for (MixVoice** link = &head; *link;) {
        MixVoice* voice = *link;
        if (!voice->removed.load(std::memory_order_acquire)) {
            link = &voice->next;
            continue;
        }
        for (MixVoice* other = head; other; other = other->next) {
            if (other->render && voice->render) other->render->DropJoinOf(voice->render.get());
            MixVoice* expected = voice;
            if (other->startAt < 0) other->after.compare_exchange_strong(expected, nullptr);
            if (other->follows != voice) continue;
            other->follows = nullptr;
            if (other->startAt > at) {
                // It was to join a voice that went before its end: it starts now.
                if (other->render) other->render->Unchain();
                other->frames = other->ownLength;
                other->startAt = at;
                Publish(other);
                Reflow(at, other);
            }
        }
        if (voice->render) voice->render->Leave();
        *link = voice->next;
        voice->next = nullptr;
        voice->unlinked.store(true, std::memory_order_release);
        news = true;
        shrunk = true;
    }
    if (grown || shrunk) Relink();
    return news;
}

bool Mixer::Mix(std::int64_t at, std::size_t count, std::int16_t* out, std::size_t* audibleFrom,
                std::size_t* audibleTo) {
    const std::int64_t to = at + static_cast<std::int64_t>(count);
    std::fill(sums.begin(), sums.begin() + static_cast<std::ptrdiff_t>(count * 2), 0.0f);
    std::int64_t from = to, until = at;
    bool event = false;
    // Each voice's frames lie apart from the others': those of the next voice are fetched while
    // this one's are added, so that the mix does not wait for memory at every voice.
    auto fetch = [at, to](const MixVoice* voice) {
        for (; voice; voice = voice->next) {
            if (voice->startAt < 0 || !voice->render) continue;
            const std::int64_t a = std::max(at, voice->startAt);
            const std::int64_t b = std::min(to, voice->startAt + static_cast<std::int64_t>(voice->frames));
            if (a < b)
                voice->render->Prefetch(static_cast<std::uint64_t>(a - voice->startAt),
                                        static_cast<std::size_t>(b - a));
            return;
        }
    };
    fetch(head);
    for (MixVoice* voice = head; voice; voice = voice->next) {
        // The walk waits on memory more than on the adds: the voices further on are fetched
        // meanwhile instead of one after the other.
        if (voice->ahead) __builtin_prefetch(voice->ahead);
        if (voice->aheadRender) __builtin_prefetch(voice->aheadRender);
        if (voice->startAt < 0) continue;
        const std::int64_t end = voice->startAt + static_cast<std::int64_t>(voice->frames);
        if ((voice->startAt >= at && voice->startAt < to) || (end > at && end <= to)) event = true;
        const std::int64_t a = std::max(at, voice->startAt), b = std::min(to, end);
        if (a >= b) continue;
        fetch(voice->next);
        if (voice->render)
            voice->render->AddTo(&sums[static_cast<std::size_t>(a - at) * 2],
                                 static_cast<std::uint64_t>(a - voice->startAt), static_cast<std::size_t>(b - a));
        from = std::min(from, a);
        until = std::max(until, b);
    }
    limiter.Process(sums.data(), out, count);
    if (from >= until) from = until = at;
    *audibleFrom = static_cast<std::size_t>(from - at);
    *audibleTo = static_cast<std::size_t>(until - at);
    return event;
}

std::int64_t Mixer::NextChange(std::int64_t at, std::int64_t limit) const {
    std::int64_t next = limit;
    for (const MixVoice* voice = head; voice; voice = voice->next) {
        if (voice->startAt < 0) continue;
        const std::int64_t end = voice->startAt + static_cast<std::int64_t>(voice->frames);
        if (voice->startAt > at) next = std::min(next, voice->startAt);
        if (end > at) next = std::min(next, end);
    }
    return next;
}

}  // namespace tonwerk::audio::detail
