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

}  // namespace

void ShowMessageBox(std::string_view text, std::string_view caption) {
    std::lock_guard<std::recursive_mutex> lock(detail::BoxMutex());
    if (detail::DeliverToHook(text, caption)) return;
    if (BoxesGoToStandardError()) {
        const std::string line = MessageBoxLine(text, caption) + '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        return;
    }
    const std::wstring wideText = MultiByteToWide(text);
    const std::wstring wideCaption = MultiByteToWide(caption);
    // No owner window; an empty caption lets the system show its own.
    MessageBoxW(nullptr, wideText.c_str(), caption.empty() ? nullptr : wideCaption.c_str(), MB_OK);
}

}  // namespace tonwerk::platform
