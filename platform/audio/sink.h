// The seam between the output core and what it plays on. The core owns the one frame clock
// and mixes every voice itself; a sink receives the mixed frames (or only the passing of time)
// and says how its clock moves. Sinks are chosen by name from the driver table (drivers.cpp),
// one file each; unset entry points have defaults, so the core never asks what it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/audio/xaudio2.h"

namespace tonwerk::audio::detail {

constexpr std::uint32_t kOutputRate = 48000;  // frames per second of the clock and the mix

enum class Pace {
    RealTime,  // the core's service thread moves the clock with the wall clock
    Pulled,    // the sink asks for frames from its own thread (the device)
    Manual,    // only the test control moves the clock
    Offline,   // as fast as possible, while every engine waits for its voice
};

// What a pulled sink calls from its own thread: renders the next frames of the mix
// (interleaved 16-bit stereo) and moves the clock past them.
class FrameSource {
public:
    virtual void Pull(std::int16_t* frames, std::size_t count) = 0;

protected:
    ~FrameSource() = default;
};

class Sink {
public:
    virtual ~Sink() = default;

    // Opens what the output plays on, for the first mastering voice; may be tried again after
    // a failure. why receives the reason of a failure in words for people.
    virtual HRESULT Open(FrameSource* /*source*/, std::string* /*why*/) { return S_OK; }

    virtual Pace ClockPace() const { return Pace::RealTime; }

    // Whether the core renders samples for it; a sink that only needs time gets none.
    virtual bool WantsFrames() const { return false; }

    // Mixed frames in clock order. Frames before audibleFrom and from audibleTo on are ones in
    // which no voice played (audibleFrom == audibleTo: none played in the whole block).
    virtual void Write(const std::int16_t* /*frames*/, std::size_t /*count*/, std::size_t /*audibleFrom*/,
                       std::size_t /*audibleTo*/) {}

    // Ends the output; off the core's lock. A pulled sink stops asking before it returns.
    virtual void Close() {}

    // In words for people: what it plays on.
    virtual std::string Describe() const = 0;
    virtual bool OnDevice() const { return false; }
};

struct Driver {
    const char* name;
    bool takesArgument;  // "wav:PATH": the name, ':' and the argument
    bool onDemandOnly;   // never chosen by TONWERK_AUDIO
    std::unique_ptr<Sink> (*create)(std::string_view argument, bool offline);
};

std::unique_ptr<Sink> CreateNullSink(std::string_view, bool);
std::unique_ptr<Sink> CreateWavSink(std::string_view path, bool offline);
std::unique_ptr<Sink> CreateNoneSink(std::string_view, bool);
std::unique_ptr<Sink> CreateDeviceSink(std::string_view, bool);
std::unique_ptr<Sink> CreateManualSink(std::string_view, bool);

// Probes the default device without touching an open output (sink_device.cpp); why receives
// the reason when there is none.
bool ProbeDevice(std::string* why);

}  // namespace tonwerk::audio::detail
