#include "platform/audio/alsa_quiet.h"

#if defined(__linux__)
#include <dlfcn.h>

#include <mutex>
#endif

namespace tonwerk::audio::detail {

#if defined(__linux__)
namespace {

// ALSA's snd_lib_error_handler_t.
void Silent(const char*, int, const char*, int, const char*, ...) {}

using SetHandler = int (*)(void (*)(const char*, int, const char*, int, const char*, ...));

}  // namespace

void QuietAlsaErrors() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The library SDL will load: the same one, so the handler is the one it reports through.
        // Kept loaded for the process, as SDL keeps it.
        void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (alsa == nullptr) return;
        if (const auto set = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler"))) set(Silent);
    });
}
#else
void QuietAlsaErrors() {}
#endif

}  // namespace tonwerk::audio::detail
