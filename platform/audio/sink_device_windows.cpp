// "device" on Windows: the default device through WASAPI (windows/wasapi.*). Its thread pulls
// the mix, so the device's consumption is the output's clock, as SDL's callback is on Linux.
// WASAPI is in every Windows since Vista and in Wine, so the device adds no library to ship.
#include <mutex>

#include "platform/audio/sink.h"
#include "platform/audio/windows/wasapi.h"

namespace tonwerk::audio::detail {
namespace {

class DeviceSink final : public Sink, private wasapi::Renderer {
public:
    HRESULT Open(FrameSource* source, std::string* why) override {
        std::lock_guard lock(mutex);
        if (stream) return S_OK;
        this->source = source;
        stream = wasapi::OpenDefault(this, static_cast<std::int32_t>(kOutputRate), why);
        return stream ? S_OK : XAUDIO2_E_DEVICE_INVALIDATED;
    }

    Pace ClockPace() const override { return Pace::Pulled; }
    bool WantsFrames() const override { return true; }
    bool OnDevice() const override { return true; }

    void Close() override {
        std::lock_guard lock(mutex);
        if (stream) stream->Stop();  // waits for a pull that runs
        stream.reset();
    }
    ~DeviceSink() override { Close(); }

    std::string Describe() const override {
        std::lock_guard lock(mutex);
        return stream ? stream->Describe() : "the audio device";
    }

private:
    void Render(std::int16_t* frames, std::size_t count) override { source->Pull(frames, count); }

    mutable std::mutex mutex;
    FrameSource* source = nullptr;
    std::unique_ptr<wasapi::Stream> stream;
};

}  // namespace

std::unique_ptr<Sink> CreateDeviceSink(std::string_view, bool) { return std::make_unique<DeviceSink>(); }

bool ProbeDevice(std::string* why) { return wasapi::ProbeDefault(static_cast<std::int32_t>(kOutputRate), why); }

}  // namespace tonwerk::audio::detail
