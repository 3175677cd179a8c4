// "device": placeholder until the FAudio backend lands.
#include "platform/audio/backend.h"

namespace tonwerk::audio::detail {
std::unique_ptr<Backend> CreateDeviceBackend(std::string_view) { return CreateNoneBackend({}); }
bool ProbeDevice() { return false; }
}  // namespace tonwerk::audio::detail
