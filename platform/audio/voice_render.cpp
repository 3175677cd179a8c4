#include "platform/audio/voice_render.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <utility>

namespace tonwerk::audio::detail {
namespace {

constexpr std::size_t kChunkFrames = 480;
constexpr std::size_t kInputFrames = 512;
constexpr float kMinus3dB = 0.70710678f;

}  // namespace

std::uint64_t OutputFrames(std::uint64_t frames, std::uint32_t rate, std::uint32_t outputRate) {
    return static_cast<std::uint64_t>((static_cast<unsigned __int128>(frames) * outputRate + rate - 1) / rate);
}

Downmix DownmixFor(int channels) {
    Downmix m{};
    const float c = kMinus3dB, s = kMinus3dB;
    auto set = [&m](int channel, float left, float right) {
        m.left[channel] = left;
        m.right[channel] = right;
    };
    switch (channels) {
    case 1:
        set(0, 1, 1);
        break;
    case 2:
        set(0, 1, 0), set(1, 0, 1);
        break;
    case 3:  // L C R
        set(0, 1, 0), set(1, c, c), set(2, 0, 1);
        break;
    case 4:  // FL FR RL RR
        set(0, 1, 0), set(1, 0, 1), set(2, s, 0), set(3, 0, s);
        break;
    case 5:  // FL C FR RL RR
        set(0, 1, 0), set(1, c, c), set(2, 0, 1), set(3, s, 0), set(4, 0, s);
        break;
    case 6:  // FL C FR RL RR LFE
        set(0, 1, 0), set(1, c, c), set(2, 0, 1), set(3, s, 0), set(4, 0, s);
        break;
    case 7:  // FL C FR SL SR RC LFE: the rear centre goes to both surrounds
        set(0, 1, 0), set(1, c, c), set(2, 0, 1), set(3, s, 0), set(4, 0, s), set(5, s * c, s * c);
        break;
    case 8:  // FL C FR SL SR RL RR LFE
        set(0, 1, 0), set(1, c, c), set(2, 0, 1), set(3, s, 0), set(4, 0, s), set(5, s, 0), set(6, 0, s);
        break;
    default:
        break;
    }
    return m;
}

Stream::Stream(int channels, std::uint32_t rate, std::uint32_t outputRate)
    : channels(channels), rate(rate), outputRate(outputRate) {
    int error = 0;
    resampler = speex_resampler_init(static_cast<spx_uint32_t>(channels), rate, outputRate,
                                     SPEEX_RESAMPLER_QUALITY_DEFAULT, &error);
    // The filter's delay would shift the voice later: its first output frame is its first input frame.
    if (resampler) speex_resampler_skip_zeros(resampler);
    chunk.resize(kChunkFrames * static_cast<std::size_t>(channels));
    input.resize(kInputFrames * static_cast<std::size_t>(channels));
}

Stream::~Stream() {
    if (resampler) speex_resampler_destroy(resampler);
}

std::size_t Stream::ReadInput(float* target, std::size_t count) {
    std::size_t filled = 0;
    while (filled < count) {
        if (!reading) {
            // Past the last source the filter is fed silence, which brings out its tail.
            std::fill(target + filled * channels, target + count * channels, 0.0f);
            padded = true;
            break;
        }
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(count - filled, reading->frames - readAt));
        reading->Convert(readAt, take, target + filled * channels, channels);
        filled += take;
        readAt += take;
        if (readAt >= reading->frames) {
            reading = reading->nextSource;
            readAt = 0;
        }
    }
    return count;
}

void Stream::MakeChunk() {
    chunkFirst += chunkFrames;
    chunkFrames = kChunkFrames;
    std::size_t done = 0;
    while (done < kChunkFrames && resampler) {
        if (inputHave == 0) {
            inputHave = ReadInput(input.data(), kInputFrames);
            inputAt = 0;
        }
        spx_uint32_t inLength = static_cast<spx_uint32_t>(inputHave);
        spx_uint32_t outLength = static_cast<spx_uint32_t>(kChunkFrames - done);
        speex_resampler_process_interleaved_float(resampler, input.data() + inputAt * channels, &inLength,
                                                  chunk.data() + done * channels, &outLength);
        inputAt += inLength;
        inputHave -= inLength;
        done += outLength;
        if (inLength == 0 && outLength == 0) break;  // never spin on a filter that takes nothing
    }
    std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(done * channels), chunk.end(), 0.0f);
}

void Stream::AddTo(float* sums, std::uint64_t at, std::size_t count) {
    for (std::size_t i = 0; i < count;) {
        if (at + i < chunkFirst) return;  // asked for frames already gone: nothing to add
        while (at + i >= chunkFirst + chunkFrames) MakeChunk();
        const std::size_t offset = static_cast<std::size_t>(at + i - chunkFirst);
        const std::size_t take = std::min(count - i, chunkFrames - offset);
        const float* from = chunk.data() + offset * channels;
        float* to = sums + i * 2;
        if (channels == 1) {
            for (std::size_t k = 0; k < take; ++k) {
                to[k * 2] += from[k];
                to[k * 2 + 1] += from[k];
            }
        } else {
            for (std::size_t k = 0; k < take * 2; ++k) to[k] += from[k];
        }
        i += take;
    }
}

VoiceRender::VoiceRender(const WAVEFORMATEX& format, const std::uint8_t* data, std::uint64_t frames,
                         std::uint32_t outputRate)
    : frames(frames),
      format(format),
      data(data),
      length(OutputFrames(frames, format.nSamplesPerSec, outputRate)),
      matrix(DownmixFor(format.nChannels)) {
    direct = format.nSamplesPerSec == outputRate;
    streamLength = length;
    if (direct) return;
    // A mono voice is resampled as one channel and then heard on both sides: half the work.
    own = std::make_unique<Stream>(format.nChannels == 1 ? 1 : 2, format.nSamplesPerSec, outputRate);
    own->reading = this;
    own->inputFrames = frames;
    stream = own.get();
}

VoiceRender::~VoiceRender() = default;

void VoiceRender::Convert(std::uint64_t first, std::size_t count, float* out, int outChannels) const {
    const int sourceChannels = format.nChannels;
    const bool eight = format.wBitsPerSample == 8;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = data + (first + i) * format.nBlockAlign;
        auto sample = [&](int c) -> float {
            return eight ? static_cast<float>((int(p[c]) - 128) * 256)
                         : static_cast<float>(
                               static_cast<std::int16_t>(std::uint16_t(p[c * 2]) | std::uint16_t(p[c * 2 + 1]) << 8));
        };
        if (sourceChannels == 1) {
            const float v = sample(0);
            for (int c = 0; c < outChannels; ++c) out[i * outChannels + c] = v;
        } else if (sourceChannels == 2) {
            out[i * outChannels] = sample(0);
            if (outChannels == 2) out[i * outChannels + 1] = sample(1);
        } else {
            float left = 0, right = 0;
            for (int c = 0; c < sourceChannels; ++c) {
                const float v = sample(c);
                left += matrix.left[c] * v;
                right += matrix.right[c] * v;
            }
            out[i * outChannels] = left;
            if (outChannels == 2) out[i * outChannels + 1] = right;
        }
    }
}

bool VoiceRender::CanContinue(const VoiceRender& next) const {
    return !direct && !next.direct && stream && !stream->padded && nextSource == nullptr &&
           next.prevSource == nullptr && next.stream == next.own.get() && next.own->chunkFrames == 0 &&
           next.format.nSamplesPerSec == format.nSamplesPerSec && next.own->channels == stream->channels;
}

std::uint64_t VoiceRender::Chain(VoiceRender& next) {
    // The stream goes with the last voice of the join, so that it lives as long as anything reads it.
    std::swap(own, next.own);
    own->reading = nullptr;
    next.stream = stream;
    next.prevSource = this;
    nextSource = &next;
    if (!stream->reading) stream->reading = &next;
    next.streamFirst = streamFirst + streamLength;
    stream->inputFrames += next.frames;
    next.streamLength = OutputFrames(stream->inputFrames, stream->rate, stream->outputRate) - next.streamFirst;
    return next.streamLength;
}

void VoiceRender::Detach() {
    if (nextSource) nextSource->prevSource = prevSource;
    if (prevSource) {
        prevSource->nextSource = nextSource;
        // The last voice of a join holds the stream: it goes back to the one before.
        if (!nextSource) std::swap(prevSource->own, own);
    }
    if (stream && stream->reading == this) {
        stream->reading = nextSource;
        stream->readAt = 0;
    }
    prevSource = nextSource = nullptr;
}

void VoiceRender::Unchain() {
    if (!prevSource) return;
    if (nextSource) nextSource->Unchain();
    Stream* shared = stream;
    shared->inputFrames -= frames;
    Detach();
    stream = own.get();
    stream->reading = this;
    stream->readAt = 0;
    stream->inputFrames = frames;
    streamFirst = 0;
    streamLength = length;
}

void VoiceRender::Leave() { Detach(); }

void VoiceRender::AddTo(float* sums, std::uint64_t from, std::size_t count) {
    if (direct) {
        // Same rate: straight from the caller's samples.
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, frames - std::min(frames, from)));
        float block[128];
        for (std::size_t i = 0; i < take; i += 64) {
            const std::size_t n = std::min<std::size_t>(64, take - i);
            Convert(from + i, n, block, 2);
            for (std::size_t k = 0; k < n * 2; ++k) sums[i * 2 + k] += block[k];
        }
        return;
    }
    if (!stream) return;
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, streamLength - std::min(streamLength, from)));
    stream->AddTo(sums, streamFirst + from, take);
}

}  // namespace tonwerk::audio::detail
