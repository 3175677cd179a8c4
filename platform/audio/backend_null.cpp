// "null": consumes every buffer in real time and plays nothing. The core times the voices.
#include "platform/audio/backend.h"

namespace tonwerk::audio::detail {
namespace {

class NullBackend final : public Backend {
public:
    HRESULT OpenMastering() override { return S_OK; }
};

}  // namespace

std::unique_ptr<Backend> CreateNullBackend(std::string_view) { return std::make_unique<NullBackend>(); }

}  // namespace tonwerk::audio::detail
