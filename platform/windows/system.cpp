// The process and the system on Windows: memory, locale, current directory, local time and the
// system's texts of its codes.
#include <malloc.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/internal.h"
#include "platform/platform.h"
#include "platform/windows/win32.h"

namespace tonwerk::platform {

// A load that found its file shared freed nothing large: no walk of the heap for it.
void ReturnFreedMemory() {
    if (detail::LoadedSinceLastAsked()) _heapmin();
}

void KeepModuleLoaded() {
    static const bool pinned = [] {
        HMODULE module = nullptr;
        // The module that holds this very function: each DLL has its own copy of the layer.
        return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                                  reinterpret_cast<LPCWSTR>(&KeepModuleLoaded), &module) != 0;
    }();
    (void)pinned;
}

bool AtExitRunsBeforeThreadsEnd() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&AtExitRunsBeforeThreadsEnd), &module))
        return false;
    return module == GetModuleHandleW(nullptr);
}

std::string UserLocaleName() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    const int length = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
    if (length <= 1) return "C";
    return WideToUtf8(std::wstring_view(name, static_cast<std::size_t>(length - 1)));
}

std::optional<std::string> CurrentDirectory(std::size_t capacity) {
    if (capacity == 0) return std::nullopt;
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return std::nullopt;
    std::vector<wchar_t> buffer(needed);
    const DWORD length = GetCurrentDirectoryW(needed, buffer.data());
    if (length == 0 || length >= needed) return std::nullopt;
    std::string text = WideToUtf8(std::wstring_view(buffer.data(), length));
    if (text.size() > capacity - 1) return std::nullopt;
    return text;
}

TimeOfDay LocalTimeOfDay() {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    return TimeOfDay{local.wHour, local.wMinute, local.wSecond};
}

std::optional<std::string> SystemMessage(std::int32_t hresult) {
    const auto code = static_cast<std::uint32_t>(hresult);
    std::string text;
    if (const std::optional<std::string> audio = detail::AudioErrorText(code)) {
        text = *audio + "\r\n";
        return text;
    }
    wchar_t* buffer = nullptr;
    const auto format = [&buffer](DWORD id) {
        return FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, id, 0,
            reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    };
    DWORD length = format(code);
    // Not every system knows a Win32 error by its HRESULT; all know it by its number.
    if (length == 0 && (code & 0xFFFF0000u) == 0x80070000u) length = format(code & 0xFFFFu);
    if (length == 0 || !buffer) return std::nullopt;
    text = WideToUtf8(std::wstring_view(buffer, length));
    LocalFree(buffer);
    if (text.empty()) return std::nullopt;
    // System texts end with a line break; one that does not gets it, as callers count on it.
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) text += "\r\n";
    return text;
}

}  // namespace tonwerk::platform
