#include "release13/host/CallFrame.h"

#include <cstdio>

#include "platform/platform.h"

namespace release13 {

void ShowArgumentCountMessage(const char* format, int count) {
    char text[512];
    // The format is the caller's literal; snprintf cuts a longer text at the buffer's end.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int length = std::snprintf(text, sizeof text, format ? format : "", count);
#pragma GCC diagnostic pop
    if (length < 0) text[0] = '\0';
    // No caption: the system shows its own.
    tonwerk::platform::ShowMessageBox(text);
}

}  // namespace release13
