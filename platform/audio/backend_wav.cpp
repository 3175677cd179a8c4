// "wav:PATH": placeholder until the writer lands; behaves as null.
#include "platform/audio/backend.h"

namespace tonwerk::audio::detail {
std::unique_ptr<Backend> CreateWavBackend(std::string_view) { return CreateNullBackend({}); }
}  // namespace tonwerk::audio::detail
