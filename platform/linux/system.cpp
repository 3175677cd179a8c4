// The process and the system on Linux: memory, locale, current directory, local time and the
// texts of system codes.
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/internal.h"
#include "platform/platform.h"

namespace tonwerk::platform {

namespace {

// strerror_r comes in a GNU and an XSI form; both are thread-safe, strerror is not.
[[maybe_unused]] const char* ErrorText(char* result, const char*) { return result; }
[[maybe_unused]] const char* ErrorText(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }

}  // namespace

// A trim costs every thread of the process (it stops each to flush its address cache), so a
// load that found its file shared, and freed nothing large, does not ask for one.
void ReturnFreedMemory() {
    if (detail::LoadedSinceLastAsked()) malloc_trim(0);
}

void KeepModuleLoaded() {}  // -z nodelete keeps the layer and the modules mapped

bool AtExitRunsBeforeThreadsEnd() { return true; }

std::string UserLocaleName() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return "C";
}

std::optional<std::string> CurrentDirectory(std::size_t capacity) {
    if (capacity == 0) return std::nullopt;
    std::vector<char> buffer(capacity);
    if (!getcwd(buffer.data(), buffer.size())) return std::nullopt;
    return std::string(buffer.data());
}

TimeOfDay LocalTimeOfDay() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) return TimeOfDay{0, 0, 0};
    return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec};
}

std::optional<std::string> SystemMessage(std::int32_t hresult) {
    const auto code = static_cast<std::uint32_t>(hresult);
    std::string text;
    if ((code & 0xFFFF0000u) == 0x80070000u) {
        const int error = detail::ErrnoOfWin32(code & 0xFFFFu);
        if (error == 0) return std::nullopt;
        char buffer[256] = {};
        const char* message = ErrorText(strerror_r(error, buffer, sizeof buffer), buffer);
        if (!message || !*message) return std::nullopt;
        text = message;
    } else if (const std::optional<std::string> audio = detail::AudioErrorText(code)) {
        text = *audio;
    } else {
        return std::nullopt;
    }
    text += "\r\n";
    return text;
}

}  // namespace tonwerk::platform
