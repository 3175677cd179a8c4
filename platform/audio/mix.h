// The mixer: the voices one output mixes, owned by the one thread that mixes it (the device's
// callback, or the output's own thread). API threads hand voices and changes over without a
// lock: a new voice through a lock-free stack, a start or a removal through the voice's own
// atomics. The mixer picks them up at the start of each block, resolves start frames (so a join
// is decided on the frame, inside the mix), and publishes them for the API side.
//
// What runs here allocates nothing, frees nothing, does no I/O and waits for nothing: voices
// and their resamplers are made at submit and deleted at destroy, by API threads, once the
// mixer has let go of them (unlinked).
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/voice_render.h"

namespace tonwerk::audio::detail {

constexpr std::size_t kMaxMixFrames = 4800;  // the largest block one call mixes
constexpr float kLimiterCeiling = 32766.0f;  // the limiter keeps every sample below full scale

// The one conversion to 16 bits, rounding as the resampler does; clamps at full scale.
inline std::int16_t ToInt16(float x) {
    if (x < -32767.5f) return -32768;
    if (x > 32766.5f) return 32767;
    return static_cast<std::int16_t>(std::floor(0.5 + static_cast<double>(x)));
}

// A peak limiter without look-ahead (so the mix keeps its timing to the frame): the gain drops
// at once to what keeps a frame below the ceiling, holds, and then recovers smoothly to exactly
// 1. Below the ceiling it is transparent: with gain 1, a frame is only converted.
class Limiter {
public:
    void Process(const float* in, std::int16_t* out, std::size_t frames);
    float Gain() const { return gain; }

private:
    float gain = 1.0f;
    int hold = 0;
};

// Aligned to a cache line: what every block reads of a voice lies in its first line. Made and
// deleted by API threads only, from a few contiguous chunks (mix.cpp): the mixer walks every
// voice on every block, and voices spread over the heaps of hundreds of threads cost it a
// page-table walk each.
struct alignas(64) MixVoice {
    MixVoice(int id, std::unique_ptr<VoiceRender> render, std::uint64_t length)
        : render(std::move(render)), id(id), ownLength(length) {}
    static void* operator new(std::size_t size);
    static void operator delete(void* voice);

    // The mixer's own that each block reads.
    MixVoice* next = nullptr;
    MixVoice* ahead = nullptr;                 // some voices further on: fetched while this one mixes
    const VoiceRender* aheadRender = nullptr;  // its render
    std::int64_t startAt = -1;
    std::uint64_t frames = 0;
    const std::unique_ptr<VoiceRender> render;  // null when the output takes no frames

    const int id;
    const std::uint64_t ownLength;

    // From API threads.
    std::atomic<MixVoice*> after{nullptr};  // stored before startRequested
    std::atomic<bool> startRequested{false};
    std::atomic<bool> removed{false};

    // From the mixer: the start frame (-1 until resolved) and the length, stored before it.
    std::atomic<std::int64_t> start{-1};
    std::atomic<std::uint64_t> length{0};
    std::atomic<bool> unlinked{false};  // the mixer will not touch it again

    // The mixer's own, for its pick-ups.
    MixVoice* handed = nullptr;
    MixVoice* follows = nullptr;
};

class Mixer {
public:
    Mixer();
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // API threads: hands a new voice over.
    void Hand(MixVoice* voice);
    // API threads, each once per voice: its start is asked for, after the voice it follows
    // (null: none); the mixer is to let go of it.
    void Request(MixVoice* voice, MixVoice* after);
    void Remove(MixVoice* voice);

    // The mixing thread. Pickup takes what was handed over and resolves starts at frame at;
    // true when a start was resolved or a voice let go.
    bool Pickup(std::int64_t at);
    // Mixes [at, at + count) (count <= kMaxMixFrames) into out (interleaved stereo 16-bit);
    // audibleFrom/To: the part in which any voice played (equal when none did). True when a
    // start or an end fell into the block.
    bool Mix(std::int64_t at, std::size_t count, std::int16_t* out, std::size_t* audibleFrom, std::size_t* audibleTo);
    // The first frame after at at which something starts or ends; limit when nothing does.
    std::int64_t NextChange(std::int64_t at, std::int64_t limit) const;

    std::int16_t* Block() { return block.data(); }
    const Limiter& Limits() const { return limiter; }

private:
    void Resolve(std::int64_t at, MixVoice* voice, MixVoice* before);
    void Reflow(std::int64_t at, MixVoice* moved);
    void Publish(MixVoice* voice);
    void Relink();

    std::atomic<MixVoice*> handed{nullptr};
    // Set by API threads after their stores of a request or a removal: a pickup without it, with
    // nothing handed over and no start waiting, has nothing to do and walks no voice.
    std::atomic<bool> changed{false};
    bool blocked = false;  // a requested start waits for the voice it follows
    MixVoice* head = nullptr;
    std::vector<float> sums;
    std::vector<std::int16_t> block;
    Limiter limiter;
};

}  // namespace tonwerk::audio::detail
