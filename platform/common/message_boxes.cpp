// The message-box line, the test hook and the lock that keeps boxes apart: the same on every
// platform; showing a box is each platform's own (message_box.cpp).
#include <mutex>
#include <string>
#include <string_view>

#include "platform/common/internal.h"
#include "platform/platform.h"

namespace tonwerk::platform {

namespace {

MessageBoxHook& Hook() {
    static auto* hook = new MessageBoxHook;
    return *hook;
}

}  // namespace

namespace detail {

// Never destroyed: a detached playback thread may still show a box while the process exits.
std::recursive_mutex& BoxMutex() {
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

bool DeliverToHook(std::string_view text, std::string_view caption) {
    std::lock_guard<std::recursive_mutex> lock(BoxMutex());
    if (!Hook()) return false;
    // A copy, so that a hook may replace itself.
    MessageBoxHook hook = Hook();
    hook(std::string(text), std::string(caption));
    return true;
}

}  // namespace detail

std::string MessageBoxLine(std::string_view text, std::string_view caption) {
    std::string line = "merrow_Tonwerk: ";
    if (!caption.empty()) {
        line += caption;
        line += ": ";
    }
    line += text;
    return line;
}

void SetMessageBoxHook(MessageBoxHook hook) {
    std::lock_guard<std::recursive_mutex> lock(detail::BoxMutex());
    Hook() = std::move(hook);
}

}  // namespace tonwerk::platform
