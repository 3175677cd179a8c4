// "none", and any TONWERK_AUDIO value that names no driver: there is no output, so the
// mastering voice fails as it does when the device has gone away.
#include "platform/audio/sink.h"

namespace tonwerk::audio::detail {
namespace {

class NoneSink final : public Sink {
public:
    HRESULT Open(FrameSource*, std::string* why) override {
        *why = "no audio output is configured (TONWERK_AUDIO=none)";
        return XAUDIO2_E_DEVICE_INVALIDATED;
    }
    std::string Describe() const override { return "no output (none)"; }
};

}  // namespace

std::unique_ptr<Sink> CreateNoneSink(std::string_view, bool) { return std::make_unique<NoneSink>(); }

}  // namespace tonwerk::audio::detail
