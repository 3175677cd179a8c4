// The timeline of one configured sound, as "tonwerk show" prints and draws it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "release13/config/SoundConfiguration.h"

namespace tonwerk::tool {

// Digital silence at a join from this long on is heard as a gap, although the join has none:
// the picture shades it.
constexpr double kAudibleSilence = 0.020;
// How finely a phase's waveform is kept: the picture has at most this many columns per phase.
constexpr std::size_t kWaveColumns = 400;
// The output's frame clock, on which a phase starts the frame after the one before ends.
constexpr std::uint32_t kOutputRate = 48000;

struct ShownPhase {
    std::string phase;                   // "PrePre" ... "PostPost"
    std::string file;                    // "Files/" and the name the configuration gives
    std::optional<std::string> failure;  // why the release does not play it; it then takes no time
    std::size_t frames = 0;              // at the file's own rate
    std::uint32_t rate = 0;
    int channels = 0;
    std::optional<double> peakDb;  // dBFS; nothing for digital silence
    std::optional<double> rmsDb;
    double leadingSilence = 0;      // seconds of digital silence before the first sound heard
    double trailingSilence = 0;     // and after the last
    std::vector<double> low, high;  // the waveform, kWaveColumns values from -1 to 1
    // Set by PlaceOnTimeline, in frames of the output clock.
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

struct ShownSound {
    std::string release;
    release13::Location location;
    std::int32_t index = 0;
    std::vector<ShownPhase> phases;  // in the order they play, failed ones included
};

// Puts every phase that plays right after the one before (a file of n frames at rate r lasts
// n * 48000 / r output frames, rounded up, as the output schedules it).
void PlaceOnTimeline(ShownSound& sound);

// "-6.0", or "-inf" for silence.
std::string Decibels(const std::optional<double>& level);

void PrintTimeline(const ShownSound& sound, std::FILE* stream);

// The timeline as an SVG document: one box per phase that plays, with its waveform, its name,
// file and times, and its digital silence at a join shaded; a mark at every join; a time axis.
std::string DrawTimeline(const ShownSound& sound);

}  // namespace tonwerk::tool
