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
#include <shellapi.h>

#include <csignal>

#include "tools/tonwerk/console.h"

namespace tonwerk::tool {
namespace {

void (*stopRequested)(int) = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT: stopRequested(SIGINT); return TRUE;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: stopRequested(SIGBREAK); return TRUE;
    default: return FALSE;
    }
}

std::string Utf8(const wchar_t* wide) {
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return {};
    std::string text(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(bytes - 1));
    return text;
}

}  // namespace

std::vector<std::string> PrepareConsole(int argc, char** argv) {
    ::SetConsoleOutputCP(CP_UTF8);
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> words;
    if (wide && count == argc) {
        for (int i = 1; i < count; ++i) words.push_back(Utf8(wide[i]));
    } else {
        words.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
    }
    if (wide) ::LocalFree(wide);
    return words;
}

bool RedrawsInPlace(std::FILE* stream) {
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) return false;  // redirected
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           ::SetConsoleMode(handle, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void OnStopRequest(void (*stop)(int)) {
    if (stopRequested) return;
    stopRequested = stop;
    ::SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

}  // namespace tonwerk::tool
#endif
