// The debug log on Windows: one WriteFile per line to a file opened for appending only.
#include <mutex>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/windows/win32.h"

namespace tonwerk::platform {

namespace {

// Windows appends each write of a FILE_APPEND_DATA handle whole, but Wine does not (two
// handles may write at the same end): the threads of one process append one at a time.
// Never destroyed: a detached playback thread may still log while the process exits.
std::mutex& AppendMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

}  // namespace

bool AppendLine(std::string_view windowsPath, std::string_view line) {
    if (detail::RefusedToOpen(windowsPath) || line.size() > MAXDWORD) return false;
    const std::wstring name = detail::WideName(windowsPath);
    std::lock_guard<std::mutex> lock(AppendMutex());
    // FILE_APPEND_DATA alone: every write lands at the end, so lines of threads and processes
    // never interleave. FILE_FLAG_OPEN_REPARSE_POINT opens a link or junction at the log's
    // place as itself, so that it can be refused instead of followed.
    const HANDLE handle = CreateFileW(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information{};
    bool written = false;
    if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &information) &&
        !(information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        DWORD put = 0;
        written = WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &put, nullptr) && put == line.size();
    }
    CloseHandle(handle);
    return written;
}

}  // namespace tonwerk::platform
