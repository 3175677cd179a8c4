// The device on Windows, until it has a sink of its own: there is none, so creating the
// mastering voice fails as it does when a device has gone away, and the tool says why.
#include "platform/audio/sink.h"

namespace tonwerk::audio::detail {
namespace {

constexpr const char* kReason = "this Windows build has no audio device output yet";

class NoDeviceSink final : public Sink {
public:
    HRESULT Open(FrameSource*, std::string* why) override {
        *why = kReason;
        return XAUDIO2_E_DEVICE_INVALIDATED;
    }
    bool OnDevice() const override { return true; }
    std::string Describe() const override { return "the audio device"; }
};

}  // namespace

std::unique_ptr<Sink> CreateDeviceSink(std::string_view, bool) { return std::make_unique<NoDeviceSink>(); }

bool ProbeDevice(std::string* why) {
    *why = kReason;
    return false;
}

}  // namespace tonwerk::audio::detail
