// The levels of one sound file as a release decodes it: how long it plays, how loud it is, how
// much digital silence it begins and ends with, and where it clips. For "tonwerk check"'s
// level and join warnings and for pictures of a sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tonwerk::tool {

// Below this a sample counts as digital silence: one step of 16-bit PCM.
constexpr double kSilenceLevel = 1.0 / 32768.0;
// A run of at least this many samples of one channel at full scale counts as clipping: a
// single full-scale sample is often a legitimate peak.
constexpr std::size_t kClipRunLength = 3;

struct Levels {
    std::uint32_t rate = 0;  // frames per second
    std::uint16_t channels = 0;
    std::uint16_t bits = 0;
    std::uint64_t frames = 0;
    double seconds = 0;
    // In dBFS (0 is full scale); nothing for a file of digital silence only.
    std::optional<double> peakDb;
    std::optional<double> rmsDb;
    // Digital silence before the first and after the last sample that is heard; a file of
    // silence only is silent at both ends for its whole length.
    double leadingSilenceSeconds = 0;
    double trailingSilenceSeconds = 0;
    std::size_t clipRuns = 0;                // runs of kClipRunLength or more samples at full scale
    std::size_t clippedSamples = 0;          // the samples in those runs
    std::optional<double> firstClipSeconds;  // where the first run begins
};

// The levels of PCM samples as a loader delivers them: interleaved, 8-bit unsigned or 16-bit
// signed little-endian. Nothing for another format or a size that is no whole frame count.
std::optional<Levels> MeasurePcm(const std::uint8_t* data, std::size_t bytes, std::uint32_t rate,
                                 std::uint16_t channels, std::uint16_t bits);

// The levels of the file at path (UTF-8, '/' or '\'), decoded by release 1.4's loaders, the
// same code that plays it; nothing when that release cannot load it (the check says why).
std::optional<Levels> MeasureFile(const std::string& path);

// The peaks of a file per stretch of equal length, for a waveform: at most `columns` pairs of
// the lowest and highest sample (-1 to 1, all channels) of each stretch.
struct Envelope {
    std::vector<float> low;
    std::vector<float> high;
};
std::optional<Envelope> FileEnvelope(const std::string& path, std::size_t columns);

}  // namespace tonwerk::tool
