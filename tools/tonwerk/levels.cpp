/*
 * Turns the PCM samples of a sound into figures for a report or into low and high pairs for a
 * picture. MeasureFile and FileEnvelope both decode through release14's loader and keep the
 * Decoded object alive while its buffer is read; MeasurePcm does the measuring and also takes
 * bytes already in memory. Reader hides the sample width, so one loop serves 8 and 16 bits.
 * Unusable input gives an empty optional, and no state is kept between calls.
 */
#include "tools/tonwerk/levels.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/platform.h"
#include "release14/SoundLoading.h"

namespace tonwerk::tool {
namespace {

// One sample as -1 to 1; full scale is exactly -1 or the highest code.
struct Reader {
    const std::uint8_t* data;
    std::uint16_t bits;

    // The index counts samples, not bytes or frames, and is not checked here. The cast to int16_t
    // restores the sign: bytes FF FF become 65535, then -1.
    double operator()(std::size_t i) const {
        if (bits == 8) return (static_cast<int>(data[i]) - 128) / 128.0;
        const auto value = static_cast<std::int16_t>(data[2 * i] | data[2 * i + 1] << 8);
        return value / 32768.0;
    }
    // Compares raw codes because the highest one never scales to 1.0: 32767 gives 0.99997 and
    // 8-bit 255 gives 0.992.
    bool FullScale(std::size_t i) const {
        if (bits == 8) return data[i] == 0 || data[i] == 255;
        const auto value = static_cast<std::int16_t>(data[2 * i] | data[2 * i + 1] << 8);
        return value == 32767 || value == -32768;
    }
};

double Decibels(double amplitude) { return 20.0 * std::log10(amplitude); }

// The file decoded whole; the samples go with the result.
struct Decoded {
    release14::WAVEFORMATEX format{};
    release14::XAUDIO2_BUFFER buffer{};
    tonwerk::platform::SharedSamples samples;
};

std::unique_ptr<Decoded> Decode(const std::string& path) {
    auto decoded = std::make_unique<Decoded>();
    if (!release14::LoadSoundFile(tonwerk::platform::MultiByteToWide(path), decoded->buffer, decoded->format,
                                  decoded->samples)) {
        return nullptr;
    }
    // A load that succeeds without audio data counts as a failure too, so callers test one pointer
    // only.
    if (!decoded->buffer.pAudioData) return nullptr;
    return decoded;
}

}  // namespace

std::optional<Levels> MeasurePcm(const std::uint8_t* data, std::size_t bytes, std::uint32_t rate,
                                 std::uint16_t channels, std::uint16_t bits) {
    // Zero channels or a zero rate must be refused before the divisions below.
    if ((bits != 8 && bits != 16) || channels == 0 || rate == 0) return std::nullopt;
    const std::size_t frameBytes = static_cast<std::size_t>(channels) * (bits / 8);
    if (bytes % frameBytes != 0 || (bytes > 0 && !data)) return std::nullopt;
    Levels levels;
    levels.rate = rate;
    levels.channels = channels;
    levels.bits = bits;
    levels.frames = bytes / frameBytes;
    levels.seconds = static_cast<double>(levels.frames) / rate;

    const Reader sample{data, bits};
    double peak = 0, squares = 0;
    std::optional<std::uint64_t> firstHeard, lastHeard;
    // Samples are interleaved, so each channel needs its own counter; a clean right channel would
    // otherwise break a run on the left.
    std::vector<std::size_t> run(channels, 0);
    for (std::uint64_t frame = 0; frame < levels.frames; ++frame) {
        bool heard = false;
        for (std::uint16_t channel = 0; channel < channels; ++channel) {
            const std::size_t i = static_cast<std::size_t>(frame) * channels + channel;
            const double value = sample(i);
            const double magnitude = std::fabs(value);
            peak = std::max(peak, magnitude);
            squares += value * value;
            // Strictly above: a 16-bit sample of 1 or -1 equals the limit and is still silence.
            heard = heard || magnitude > kSilenceLevel;
            if (sample.FullScale(i)) {
                // The third sample brings in the whole run at once, later ones count singly: five
                // in a row add 3 + 1 + 1 samples but one run. Seen at frame 12, the run began at
                // 12 + 1 - 3 = 10.
                if (++run[channel] == kClipRunLength) {
                    ++levels.clipRuns;
                    levels.clippedSamples += kClipRunLength;
                    if (!levels.firstClipSeconds)
                        levels.firstClipSeconds = static_cast<double>(frame + 1 - kClipRunLength) / rate;
                } else if (run[channel] > kClipRunLength) {
                    ++levels.clippedSamples;
                }
            } else {
                run[channel] = 0;
            }
        }
        if (heard) {
            if (!firstHeard) firstHeard = frame;
            lastHeard = frame;
        }
    }
    if (!firstHeard) {
        levels.leadingSilenceSeconds = levels.trailingSilenceSeconds = levels.seconds;
    } else {
        levels.leadingSilenceSeconds = static_cast<double>(*firstHeard) / rate;
        levels.trailingSilenceSeconds = static_cast<double>(levels.frames - 1 - *lastHeard) / rate;
    }
    const std::uint64_t samples = levels.frames * channels;
    // Zero has no logarithm, so the level stays empty instead of becoming minus infinity.
    if (peak > 0) levels.peakDb = Decibels(peak);
    if (squares > 0 && samples > 0) levels.rmsDb = Decibels(std::sqrt(squares / static_cast<double>(samples)));
    return levels;
}

std::optional<Levels> MeasureFile(const std::string& path) {
    const std::unique_ptr<Decoded> decoded = Decode(path);
    if (!decoded) return std::nullopt;
    return MeasurePcm(decoded->buffer.pAudioData, decoded->buffer.AudioBytes, decoded->format.nSamplesPerSec,
                      decoded->format.nChannels, decoded->format.wBitsPerSample);
}

std::optional<Envelope> FileEnvelope(const std::string& path, std::size_t columns) {
    const std::unique_ptr<Decoded> decoded = Decode(path);
    if (!decoded || columns == 0) return std::nullopt;
    const std::uint16_t bits = decoded->format.wBitsPerSample, channels = decoded->format.nChannels;
    if ((bits != 8 && bits != 16) || channels == 0) return std::nullopt;
    // Both divisions round down, so bytes that fill no whole frame are dropped here, where
    // MeasurePcm refuses them.
    const std::size_t samples = decoded->buffer.AudioBytes / (bits / 8);
    const std::size_t frames = samples / channels;
    const Reader sample{decoded->buffer.pAudioData, bits};
    Envelope envelope;
    // No more columns than frames, so none stays unfilled; a file without frames still gives one
    // flat pair.
    const std::size_t count = std::min(columns, std::max<std::size_t>(frames, 1));
    envelope.low.assign(count, 0.0f);
    envelope.high.assign(count, 0.0f);
    // With 10 frames and 4 columns, frame 2 lands in column 0 (0.8) and frame 9 in column 3 (3.6),
    // so the index stays below count.
    for (std::size_t frame = 0; frame < frames; ++frame) {
        // Proportional, so that every column covers the same share of the file.
        const std::size_t column = static_cast<std::size_t>(static_cast<double>(frame) * count / frames);
        for (std::uint16_t channel = 0; channel < channels; ++channel) {
            const auto value = static_cast<float>(sample(frame * channels + channel));
            envelope.low[column] = std::min(envelope.low[column], value);
            envelope.high[column] = std::max(envelope.high[column], value);
        }
    }
    return envelope;
}

}  // namespace tonwerk::tool
