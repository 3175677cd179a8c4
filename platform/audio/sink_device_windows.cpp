// "device" on Windows: the default render device through WASAPI in shared mode, event-driven
// (platform/windows/wasapi.*). Its thread pulls the mix as the device takes frames, so the
// device's consumption is the output's clock, as with SDL on Linux.
//
// WASAPI rather than SDL2: it is part of Windows (a DLL that imports only system DLLs stays one
// file, without a cross-built SDL2 linked in), it tells of a changed or removed default device
// (IMMNotificationClient), which the output follows instead of falling silent, and Wine plays it
// through its PulseAudio driver.
#include <string>

#include "platform/audio/sink.h"
#include "platform/windows/wasapi.h"

namespace tonwerk::audio::detail {
namespace {

class DeviceSink final : public Sink {
public:
    HRESULT Open(FrameSource* source, std::string* why) override {
        return output.Open(&DeviceSink::Pull, source, why) ? S_OK : XAUDIO2_E_DEVICE_INVALIDATED;
    }
    Pace ClockPace() const override { return Pace::Pulled; }
    bool WantsFrames() const override { return true; }
    bool OnDevice() const override { return true; }
    void Close() override { output.Close(); }
    std::string Describe() const override { return "the audio device (WASAPI)"; }

private:
    static void Pull(void* source, std::int16_t* frames, std::size_t count) {
        static_cast<FrameSource*>(source)->Pull(frames, count);
    }
    tonwerk::platform::wasapi::Output output;
};

}  // namespace

std::unique_ptr<Sink> CreateDeviceSink(std::string_view, bool) { return std::make_unique<DeviceSink>(); }

bool ProbeDevice(std::string* why) { return tonwerk::platform::wasapi::ProbeDefaultDevice(why); }

}  // namespace tonwerk::audio::detail
