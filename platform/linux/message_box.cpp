// Message boxes on Linux: nobody clicks, so a box is one line on standard error.
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/common/internal.h"
#include "platform/platform.h"

namespace tonwerk::platform {

void ShowMessageBox(std::string_view text, std::string_view caption) {
    std::lock_guard<std::recursive_mutex> lock(detail::BoxMutex());
    if (detail::DeliverToHook(text, caption)) return;
    const std::string line = MessageBoxLine(text, caption) + '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void ShowMessageBox(std::string_view text) { ShowMessageBox(text, ""); }

}  // namespace tonwerk::platform
