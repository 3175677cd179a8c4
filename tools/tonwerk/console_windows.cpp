// The console on Windows. Ctrl-C and Ctrl-Break come through SetConsoleCtrlHandler on a
// thread of the system's, which may take its time: the handler closes the output there
// (completing a WAV file) and exits itself, as Linux's signal thread does.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// windows.h first.
#include <io.h>

#include <csignal>
#include <string>

#include "tools/tonwerk/console.h"

namespace tonwerk::tool {
namespace {

void (*stopRequested)(int) = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
        stopRequested(SIGINT);
        return TRUE;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        stopRequested(SIGBREAK);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

std::vector<std::string> PrepareConsole(int argc, char** argv) {
    // Names from content are UTF-8; the console shows them as they are. The arguments stay in
    // the ANSI code page, the one the C runtime opens narrow names in.
    ::SetConsoleOutputCP(CP_UTF8);
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool RedrawsInPlace(std::FILE* stream) {
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) return false;  // redirected
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           ::SetConsoleMode(handle, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

std::string MoveOver(const std::string& from, const std::string& to) {
    auto wide = [](const std::string& text) {
        std::wstring result(static_cast<std::size_t>(::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0)),
                            L'\0');
        if (!result.empty())
            ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, result.data(), static_cast<int>(result.size()));
        if (!result.empty()) result.pop_back();
        return result;
    };
    if (::MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    char* buffer = nullptr;
    const DWORD error = ::GetLastError();
    std::string why;
    if (::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, error, 0, reinterpret_cast<char*>(&buffer), 0, nullptr) &&
        buffer)
        why = buffer;
    if (buffer) ::LocalFree(buffer);
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
    return why.empty() ? "error " + std::to_string(error) : why;
}

void OnStopRequest(void (*stop)(int)) {
    if (stopRequested) return;
    stopRequested = stop;
    ::SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

}  // namespace tonwerk::tool
#endif
