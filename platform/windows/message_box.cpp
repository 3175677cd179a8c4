// Message boxes on Windows: a real box that waits for its OK, or, for hosts without a desktop
// and for tests, the line that Linux writes.
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/common/internal.h"
#include "platform/platform.h"
#include "platform/windows/win32.h"

namespace tonwerk::platform {

namespace {

// Read at every box, so that a host or a test may turn it on at any time.
bool BoxesGoToStandardError() {
    char value[16] = {};
    const DWORD length = GetEnvironmentVariableA("TONWERK_MESSAGE_BOXES", value, sizeof value);
    return length > 0 && length < sizeof value && std::string_view(value, length) == "stderr";
}

// The stderr line instead of a box, when a hook or the switch says so (true).
bool ShownElsewhere(std::string_view text, std::string_view caption) {
    if (detail::DeliverToHook(text, caption)) return true;
    if (!BoxesGoToStandardError()) return false;
    const std::string line = MessageBoxLine(text, caption) + '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return true;
}

}  // namespace

void ShowMessageBox(std::string_view text, std::string_view caption) {
    std::lock_guard<std::recursive_mutex> lock(detail::BoxMutex());
    if (ShownElsewhere(text, caption)) return;
    const std::wstring wideText = MultiByteToWide(text);
    const std::wstring wideCaption = MultiByteToWide(caption);
    // No owner window, an OK button only.
    MessageBoxW(nullptr, wideText.c_str(), wideCaption.c_str(), MB_OK);
}

void ShowMessageBox(std::string_view text) {
    std::lock_guard<std::recursive_mutex> lock(detail::BoxMutex());
    if (ShownElsewhere(text, "")) return;
    // The narrow text as it is, and no caption: the system shows its own.
    const std::string narrow(text);
    MessageBoxA(nullptr, narrow.c_str(), nullptr, MB_OK);
}

}  // namespace tonwerk::platform
