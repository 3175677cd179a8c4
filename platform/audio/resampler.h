// A windowed-sinc resampler (Kaiser window) for one or two interleaved float channels, from a
// voice's rate to the output's. Its output frame n lies on input position n * inRate / outRate,
// so the first output frame is the first input frame: no delay to skip.
//
// The filter is a table of phases made once per rate pair and shared by every
// resampler of that pair. A ratio with few phases (44.1 -> 48 kHz has 160) keeps every phase
// exactly; any other interpolates linearly between 512 of them. The work per output frame is one
// (or two) dot products over contiguous floats, which the compiler turns into vector code.
//
// Threads: made and destroyed off the mix (the table is built there); Process allocates,
// frees and waits for nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/platform.h"

namespace tonwerk::audio::detail {

struct ResamplerFilter;

// Exported for tests, which compare the mix with a whole stream resampled at once.
class TONWERK_TEST_SEAM_API Resampler {
public:
    // channels: 1 or 2; both rates above zero.
    Resampler(int channels, std::uint32_t inRate, std::uint32_t outRate);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Takes up to *inFrames frames of in and makes up to *outFrames frames into out; both are set
    // to what was taken and made. A call with room for output and input left always does one of
    // the two. Input past the end of a sound is silence, which the caller feeds to bring out the
    // filter's tail.
    void Process(const float* in, std::size_t* inFrames, float* out, std::size_t* outFrames);

    int Channels() const { return channels; }

private:
    void Make(float* out);

    int channels;
    std::shared_ptr<const ResamplerFilter> filter;
    std::vector<float> history;  // input frames from base on, interleaved
    std::size_t have = 0;        // frames in history
    std::int64_t base;           // input frame of history[0]
    std::int64_t position = 0;   // input frame under the next output frame
    std::uint64_t phase = 0;     // and its fraction, in 1/step of a frame
};

}  // namespace tonwerk::audio::detail
