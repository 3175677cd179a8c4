// One source voice's samples as the output hears them: converted to float stereo (mono to
// both sides; 3 to 8 channels downmixed) and resampled to the output rate (resampler.h). A voice
// plays exactly Length() output frames.
//
// Threads: made and destroyed by API threads (at submit and destroy); everything else runs on
// the one thread that mixes the output, and allocates, frees and waits for nothing.
//
// Joins: a voice whose rate and resampled channels match the voice it follows continues that
// voice's resampler (its stream), so the two sound as the two files resampled as one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/resampler.h"
#include "platform/audio/xaudio2.h"

namespace tonwerk::audio::detail {

// Output frames that frames source frames at rate fill at outputRate: rounded up, so that a
// voice is never cut short.
std::uint64_t OutputFrames(std::uint64_t frames, std::uint32_t rate, std::uint32_t outputRate);

// The gains of each source channel into the left and right output, for a channel count of 1 to
// 8 in Vorbis order: centre at -3 dB into both sides, each surround into its own side at -3 dB,
// LFE left out.
struct Downmix {
    float left[8];
    float right[8];
};
Downmix DownmixFor(int channels);

class VoiceRender;

// A voice's frames at the output rate, made off the mix (at submit, or when a join is known),
// so that the mix only adds them. Interleaved, 1 or 2 channels.
struct Prepared {
    Prepared() = default;
    ~Prepared();
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    // Takes room for frames of channels within the process's budget; false when there is none.
    bool Reserve(std::uint64_t frames, int channels);

    std::vector<float> frames;
    int channels = 2;
    std::uint64_t reserved = 0;  // bytes counted in the budget
};

// The whole voice alone, resampled; null when it is at the output rate, or would hold more
// than a bounded size, or all that is prepared would pass the process's budget for it (1 GiB,
// 256 MiB in a 32-bit process): such a voice is resampled as it plays.
std::shared_ptr<const Prepared> PrepareWhole(const WAVEFORMATEX& format, const std::uint8_t* data, std::uint64_t frames,
                                             std::uint32_t outputRate);

// Two voices of one rate, both mono or both not, one after the other, resampled as one stream: the
// output frames from `from` (counted from the first voice's start) to the second one's end.
struct Join {
    Prepared frames;
    std::uint64_t from = 0;    // the first voice's frames from here on come from the join
    std::uint64_t length = 0;  // the second voice's frames in it
    std::uint64_t firstLength = 0;
};
// Null when they differ in rate or in being mono, or the join would be too large.
std::unique_ptr<Join> PrepareJoin(const WAVEFORMATEX& firstFormat, const std::uint8_t* first, std::uint64_t firstFrames,
                                  const WAVEFORMATEX& format, const std::uint8_t* second, std::uint64_t secondFrames,
                                  std::uint32_t outputRate);

// A 64-bit hash of bytes, to find samples that another voice has prepared already.
std::uint64_t HashBytes(const std::uint8_t* data, std::size_t size);

// A resampler and the sources it reads one after another (the voices of a join).
struct Stream {
    Stream(int channels, std::uint32_t rate, std::uint32_t outputRate);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Resampled frames [at, at + count) of the stream, added to sums (stereo) at gain 1.
    void AddTo(float* sums, std::uint64_t at, std::size_t count);
    void MakeChunk();
    std::size_t ReadInput(float* target, std::size_t frames);

    std::unique_ptr<Resampler> resampler;
    int channels;
    std::uint32_t rate, outputRate;
    VoiceRender* reading = nullptr;  // the source being read
    std::uint64_t readAt = 0;        // its next frame
    bool padded = false;             // fed silence past its last source: nothing can join it now
    std::uint64_t inputFrames = 0;   // source frames of every voice in it
    std::uint64_t chunkFirst = 0;    // stream frame of chunk[0]
    std::size_t chunkFrames = 0;
    std::size_t inputAt = 0, inputHave = 0;  // read and not yet taken by the resampler
    std::vector<float> chunk;                // resampled frames of channels
    std::vector<float> input;
};

class VoiceRender {
public:
    // data holds frames frames of format and must live as long as this object.
    // whole: the voice prepared; without it, it is resampled as it plays.
    VoiceRender(const WAVEFORMATEX& format, const std::uint8_t* data, std::uint64_t frames, std::uint32_t outputRate,
                std::shared_ptr<const Prepared> whole = nullptr);
    ~VoiceRender();
    VoiceRender(const VoiceRender&) = delete;
    VoiceRender& operator=(const VoiceRender&) = delete;

    // Its length when it plays alone.
    std::uint64_t Length() const { return length; }

    // Mixing thread: whether next can continue this voice's stream, and the continuing. Chain
    // returns next's length in the stream.
    bool CanContinue(const VoiceRender& next) const;
    std::uint64_t Chain(VoiceRender& next);
    // Mixing thread: back to its own stream (what it follows went away before it began).
    void Unchain();
    bool Chained() const { return prevSource != nullptr || joined; }

    // API thread, before its start is handed over: the join made for the voice it follows.
    void SetJoin(std::unique_ptr<Join> join, const VoiceRender* after) {
        this->join = std::move(join);
        joinAfter = after;
    }
    // Mixing thread: takes the join made for before, when before has not yet played its part.
    // Returns this voice's length in it, or 0 when it cannot.
    std::uint64_t TakeJoin(VoiceRender& before, std::uint64_t beforePlayed);
    // Mixing thread: the voice whose join it plays from goes away: back to its own frames.
    void DropJoinOf(const VoiceRender* goer);
    // Mixing thread: this voice goes away; its stream skips what is left of its samples.
    void Leave();

    // Adds output frames [from, from + count) of the voice to sums (interleaved stereo). Frames
    // are asked for in order; resampled frames are made in fixed chunks counted from the
    // stream's first frame, so the result does not depend on how the mixer cuts its blocks.
    void AddTo(float* sums, std::uint64_t from, std::size_t count);

    // Asks the memory for what AddTo(from, count) will read, where that is known in advance
    // (frames prepared off the mix); a hint only.
    void Prefetch(std::uint64_t from, std::size_t count) const;

    // Source frames [first, first + count) as float frames of outChannels (1 or 2).
    void Convert(std::uint64_t first, std::size_t count, float* out, int outChannels) const;

    std::uint64_t frames;

private:
    friend struct Stream;
    void Detach();

    WAVEFORMATEX format;
    const std::uint8_t* data;
    std::uint64_t length;
    Downmix matrix;
    bool direct = false;                // at the output rate: read straight from the samples
    std::unique_ptr<Stream> own;        // made at submit: the mixer never allocates one
    Stream* stream = nullptr;           // own, or the stream of the voice it continues
    std::uint64_t streamFirst = 0;      // stream frame of its first output frame
    std::uint64_t streamLength = 0;     // its frames in the stream
    VoiceRender* prevSource = nullptr;  // the voices before and after it in its stream
    VoiceRender* nextSource = nullptr;
    std::shared_ptr<const Prepared> whole;  // prepared alone, shared with voices of the same samples
    std::unique_ptr<Join> join;             // prepared after joinAfter
    const VoiceRender* joinAfter = nullptr;
    bool joined = false;         // plays from its join
    const Join* tail = nullptr;  // the join of the voice after it, which it plays from tailFrom
    const VoiceRender* tailOwner = nullptr;
};

}  // namespace tonwerk::audio::detail
