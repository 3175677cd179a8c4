// The seam between the output core (output.cpp) and the backends beneath it, one file each.
// A backend is chosen by the value of TONWERK_AUDIO when the output opens, by walking the
// driver table as SDL's audio core does; its entry points have defaults, so the core never
// asks what kind of backend it holds.
//
// Two kinds of backends:
//   clocked  (null, wav:, none, test) the core times every voice on the output clock, ends it
//            at its exact end time and, when the backend wants it, hands the audio to Mix.
//   playing  (device) the backend plays each source voice itself and reports its end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/audio/xaudio2.h"

namespace tonwerk::audio::detail {

// A started source voice as a mixing backend sees it; data lives while the voice does.
struct MixVoice {
    const WAVEFORMATEX* format;
    const std::uint8_t* data;
    std::uint64_t frames;
    std::int64_t startNs;  // output time at which its first frame plays
};

// A source voice that a playing backend plays itself.
class DeviceVoice {
public:
    virtual ~DeviceVoice() = default;  // stops the voice; no end is reported afterwards
    virtual HRESULT Submit(const XAUDIO2_BUFFER& buffer) = 0;
    virtual HRESULT Start() = 0;
    virtual std::uint64_t SamplesPlayed() = 0;
};

class Backend {
public:
    virtual ~Backend() = default;

    // Called for every mastering voice; the first success opens what the output plays on.
    virtual HRESULT OpenMastering() = 0;

    // Playing backends: a voice for format; onEnd runs on a backend thread when its last
    // buffer has played. The core never holds its lock while it calls a DeviceVoice.
    virtual bool PlaysVoices() const { return false; }
    virtual std::unique_ptr<DeviceVoice> CreateVoice(const WAVEFORMATEX&, std::function<void()> /*onEnd*/,
                                                     HRESULT* result) {
        *result = E_FAIL;
        return nullptr;
    }

    // Clocked backends that want the mix: the audio of voices up to output time toNs. Called
    // with increasing toNs; a voice is listed until it is destroyed.
    virtual bool WantsMix() const { return false; }
    virtual void Mix(const std::vector<MixVoice>& /*voices*/, std::int64_t /*toNs*/) {}

    // The clock moves only when the test backend advances it.
    virtual bool ManualClock() const { return false; }

    // Whether the output plays on a real device (for DeviceAvailable).
    virtual bool OnDevice() const { return false; }

    // Ends the output: flushes what is left; runs off the core's lock, on the output's own thread.
    virtual void Close() {}
};

struct Driver {
    const char* name;
    bool takesArgument;  // "wav:PATH": name followed by ':' and the argument
    std::unique_ptr<Backend> (*create)(std::string_view argument);
};

std::unique_ptr<Backend> CreateNullBackend(std::string_view);
std::unique_ptr<Backend> CreateWavBackend(std::string_view path);
std::unique_ptr<Backend> CreateNoneBackend(std::string_view);
std::unique_ptr<Backend> CreateDeviceBackend(std::string_view);
std::unique_ptr<Backend> CreateTestBackend(std::string_view);

// Probes the default device without touching an open output (backend_device.cpp).
bool ProbeDevice();

}  // namespace tonwerk::audio::detail
