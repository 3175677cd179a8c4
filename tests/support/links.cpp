/*
 * Makes a symbolic link to a folder, through the standard library or, on Windows, through the
 * Win32 call with a fallback that runs the Unix ln under Wine. On Windows, success means that the
 * link can be seen, not just that a call returned, so the function goes on to the fallback when
 * the first way leaves nothing visible.
 */
#include "tests/support/links.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace tonwerk::testing {

#ifdef _WIN32
namespace {

std::wstring Wide(const std::string& text) { return std::filesystem::u8path(text).wstring(); }

std::wstring FromNarrow(const char* text) {
    std::wstring wide;
    // The step through unsigned char prevents sign extension where char is signed: byte 0xC3
    // becomes 0x00C3, not 0xFFC3.
    for (; *text; ++text) wide += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    return wide;
}

}  // namespace

bool MakeFolderLink(const std::string& link, const std::string& target) {
    const std::wstring wideLink = Wide(link), wideTarget = Wide(target);
    if (CreateSymbolicLinkW(wideLink.c_str(), wideTarget.c_str(),
                            SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
        GetFileAttributesW(wideLink.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    using UnixName = char* (*)(const wchar_t*);
    // Wine's kernel32 exports this function and that of Windows does not, so a null pointer means
    // there is no Unix side to turn to.
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return false;
    char* unixLink = unixName(wideLink.c_str());
    char* unixTarget = unixName(wideTarget.c_str());
    if (!unixLink || !unixTarget) return false;
    std::wstring command = L"/bin/ln -s \"" + FromNarrow(unixTarget) + L"\" \"" + FromNarrow(unixLink) + L"\"";
    // Both names have been copied into command by now, so the buffers can go back to the process
    // heap.
    HeapFree(GetProcessHeap(), 0, unixLink);
    HeapFree(GetProcessHeap(), 0, unixTarget);
    // Wine starts a Unix program as it starts a Windows one, but cannot wait for it: the test
    // waits for the link instead.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(L"Z:\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Up to 1000 looks with 10 ms between them, so about ten seconds before giving up.
    for (int i = 0; i < 1000; ++i) {
        if (GetFileAttributesW(wideLink.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
        Sleep(10);
    }
    return false;
}
#else
bool MakeFolderLink(const std::string& link, const std::string& target) {
    std::error_code error;
    std::filesystem::create_directory_symlink(target, link, error);
    return !error;
}
#endif

}  // namespace tonwerk::testing
