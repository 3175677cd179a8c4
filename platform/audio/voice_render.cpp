#include "platform/audio/voice_render.h"

#include <speex/speex_resampler.h>

#include <algorithm>

#include "platform/audio/mul_div.h"

namespace tonwerk::audio::detail {
namespace {

constexpr std::size_t kChunkFrames = 480;
constexpr std::size_t kInputFrames = 512;

}  // namespace

std::uint64_t OutputFrames(std::uint64_t frames, std::uint32_t rate, std::uint32_t outputRate) {
    return MulDivUp(frames, outputRate, rate);
}

VoiceRender::VoiceRender(const WAVEFORMATEX& format, const std::uint8_t* data, std::uint64_t frames,
                         std::uint32_t outputRate)
    : format(format), data(data), frames(frames), length(OutputFrames(frames, format.nSamplesPerSec, outputRate)) {
    direct = format.nSamplesPerSec == outputRate;
    if (direct) return;
    int error = 0;
    // A mono voice is resampled as one channel and then heard on both sides: half the work.
    channels = format.nChannels == 1 ? 1 : 2;
    resampler =
        speex_resampler_init(channels, format.nSamplesPerSec, outputRate, SPEEX_RESAMPLER_QUALITY_DEFAULT, &error);
    // The filter's delay would shift the voice later: its first output frame is its first input frame.
    if (resampler) speex_resampler_skip_zeros(resampler);
    chunk.reserve(kChunkFrames * 2);
    made.reserve(kChunkFrames * channels);
    input.resize(kInputFrames * channels);
}

VoiceRender::~VoiceRender() {
    if (resampler) speex_resampler_destroy(resampler);
}

void VoiceRender::Convert(std::uint64_t first, std::size_t count, std::int16_t* out, int outChannels) const {
    const int sourceChannels = format.nChannels;
    const bool eight = format.wBitsPerSample == 8;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = data + (first + i) * format.nBlockAlign;
        for (int c = 0; c < outChannels; ++c) {
            const int source = sourceChannels == 1 ? 0 : c;
            out[i * outChannels + c] =
                eight ? static_cast<std::int16_t>((int(p[source]) - 128) * 256)
                      : static_cast<std::int16_t>(std::uint16_t(p[source * 2]) | std::uint16_t(p[source * 2 + 1]) << 8);
        }
    }
}

void VoiceRender::MakeChunk() {
    chunkFirst += chunk.size() / 2;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkFrames, length - chunkFirst));
    made.assign(want * channels, 0);
    std::size_t done = 0;
    while (done < want && resampler) {
        // Past the last source frame the filter is fed silence, which brings out its tail.
        const std::size_t available =
            static_cast<std::size_t>(std::min<std::uint64_t>(kInputFrames, frames - std::min(frames, sourceNext)));
        if (available) {
            Convert(sourceNext, available, input.data(), channels);
        } else {
            std::fill(input.begin(), input.end(), 0);
        }
        spx_uint32_t inLength = static_cast<spx_uint32_t>(available ? available : kInputFrames);
        spx_uint32_t outLength = static_cast<spx_uint32_t>(want - done);
        speex_resampler_process_interleaved_int(resampler, input.data(), &inLength, made.data() + done * channels,
                                                &outLength);
        if (available) sourceNext += inLength;
        done += outLength;
        if (inLength == 0 && outLength == 0) break;  // never spin on a filter that takes nothing
    }
    chunk.resize(want * 2);
    for (std::size_t i = 0; i < want; ++i) {
        chunk[i * 2] = made[i * channels];
        chunk[i * 2 + 1] = made[i * channels + channels - 1];
    }
}

void VoiceRender::AddTo(std::int32_t* sums, std::uint64_t from, std::size_t count) {
    if (direct) {
        // Same rate: straight from the caller's samples.
        std::int16_t frame[2];
        for (std::size_t i = 0; i < count && from + i < frames; ++i) {
            Convert(from + i, 1, frame, 2);
            sums[i * 2] += frame[0];
            sums[i * 2 + 1] += frame[1];
        }
        return;
    }
    for (std::size_t i = 0; i < count && from + i < length;) {
        const std::uint64_t at = from + i;
        if (at < chunkFirst) return;  // asked for frames already gone: nothing to add
        while (at >= chunkFirst + chunk.size() / 2) MakeChunk();
        const std::size_t offset = static_cast<std::size_t>(at - chunkFirst);
        const std::size_t take = std::min(count - i, chunk.size() / 2 - offset);
        for (std::size_t k = 0; k < take; ++k) {
            sums[(i + k) * 2] += chunk[(offset + k) * 2];
            sums[(i + k) * 2 + 1] += chunk[(offset + k) * 2 + 1];
        }
        i += take;
    }
}

std::vector<std::int16_t> RenderWhole(const WAVEFORMATEX& format, const std::uint8_t* data, std::uint64_t frames,
                                      std::uint32_t outputRate) {
    VoiceRender render(format, data, frames, outputRate);
    std::vector<std::int16_t> whole(static_cast<std::size_t>(render.Length()) * 2);
    constexpr std::size_t kBlock = 4096;
    std::vector<std::int32_t> sums(kBlock * 2);
    for (std::uint64_t at = 0; at < render.Length(); at += kBlock) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, render.Length() - at));
        std::fill(sums.begin(), sums.end(), 0);
        render.AddTo(sums.data(), at, count);
        // One voice alone stays within 16 bits.
        std::copy(sums.begin(), sums.begin() + static_cast<std::ptrdiff_t>(count * 2),
                  whole.begin() + static_cast<std::ptrdiff_t>(at * 2));
    }
    return whole;
}

}  // namespace tonwerk::audio::detail
