// The default render device through WASAPI, in shared mode and event-driven. Apart from the
// core's headers: windows.h and the core's XAudio2-shaped records use the same names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tonwerk::audio::wasapi {

// What the device thread asks for the next frames: interleaved 16-bit stereo at 48 kHz.
class Renderer {
public:
    virtual void Render(std::int16_t* frames, std::size_t count) = 0;

protected:
    ~Renderer() = default;
};

// A stream on the default device that follows the default: when it changes, or the device
// goes away or stops taking frames, the stream moves to the new default; while there is none,
// the frames are still asked for in real time (and dropped), so that the clock moves on.
class Stream {
public:
    virtual ~Stream() = default;
    // Lets the frames already given play out (for a second at most), then ends the thread.
    virtual void Stop() = 0;
    // What it plays on now, in words for people.
    virtual std::string Describe() const = 0;
};

// Null when the default device cannot be opened; *why then names the step and the system's
// text of its result.
std::unique_ptr<Stream> OpenDefault(Renderer* renderer, std::int32_t frameRate, std::string* why);

// Whether a default render device can be opened now.
bool ProbeDefault(std::int32_t frameRate, std::string* why);

}  // namespace tonwerk::audio::wasapi
