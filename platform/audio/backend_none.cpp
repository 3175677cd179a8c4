// "none", and any value of TONWERK_AUDIO that names no backend: there is no output, so the
// mastering voice fails as it does when the device has gone away.
#include "platform/audio/backend.h"

namespace tonwerk::audio::detail {
namespace {

class NoneBackend final : public Backend {
public:
    HRESULT OpenMastering() override { return XAUDIO2_E_DEVICE_INVALIDATED; }
};

}  // namespace

std::unique_ptr<Backend> CreateNoneBackend(std::string_view) { return std::make_unique<NoneBackend>(); }

}  // namespace tonwerk::audio::detail
