// One source voice's samples as the output hears them: converted to 16-bit stereo (mono to
// both sides; channels beyond the second are not heard) and resampled to the output rate by
// speexdsp. A voice plays exactly Length() output frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/xaudio2.h"

struct SpeexResamplerState_;

namespace tonwerk::audio::detail {

// Output frames that frames source frames at rate fill at outputRate: rounded up, so that a
// voice is never cut short.
std::uint64_t OutputFrames(std::uint64_t frames, std::uint32_t rate, std::uint32_t outputRate);

class VoiceRender {
public:
    // data holds frames frames of format and must live as long as this object.
    VoiceRender(const WAVEFORMATEX& format, const std::uint8_t* data, std::uint64_t frames, std::uint32_t outputRate);
    ~VoiceRender();
    VoiceRender(const VoiceRender&) = delete;
    VoiceRender& operator=(const VoiceRender&) = delete;

    std::uint64_t Length() const { return length; }

    // Adds output frames [from, from + count) of the voice to sums (interleaved stereo). Frames
    // are asked for in order; resampled frames are made in fixed chunks counted from the voice's
    // first frame, so the result does not depend on how the mixer cuts its blocks.
    void AddTo(std::int32_t* sums, std::uint64_t from, std::size_t count);

private:
    // 16-bit frames of outChannels (1: the first channel; 2: mono doubled, or the first two).
    void Convert(std::uint64_t first, std::size_t count, std::int16_t* out, int outChannels) const;
    void MakeChunk();

    WAVEFORMATEX format;
    const std::uint8_t* data;
    std::uint64_t frames;
    std::uint64_t length;
    bool direct = false;  // at the output rate: read straight from the samples
    // Resampling only: the speex state, the next source frame it reads, and the current chunk.
    SpeexResamplerState_* resampler = nullptr;
    std::uint64_t sourceNext = 0;
    std::uint64_t chunkFirst = 0;     // output frame of chunk[0]
    int channels = 2;                 // resampled channels
    std::vector<std::int16_t> chunk;  // stereo
    std::vector<std::int16_t> made;   // the resampler's frames of the chunk
    std::vector<std::int16_t> input;
};

// The whole voice at once, as its VoiceRender would add it block by block (interleaved
// stereo, Length() frames): what an offline output makes on a helper thread ahead of the mix.
std::vector<std::int16_t> RenderWhole(const WAVEFORMATEX& format, const std::uint8_t* data, std::uint64_t frames,
                                      std::uint32_t outputRate);

}  // namespace tonwerk::audio::detail
