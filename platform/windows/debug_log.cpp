// The debug log on Windows: one WriteFile per line to a file opened for appending only.
#include <mutex>
#include <optional>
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

bool EqualWithoutCase(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                                        static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Whether the opened file is the log's own place and not what a link there leads to: its final
// path is its folder's final path and its name. Windows refuses a link by its attributes; Wine
// shows a link as what it leads to, so only the place tells. Links in the folders above are the
// tree's own business, as on Linux.
bool IsAtItsPlace(HANDLE file, const std::wstring& name) {
    const std::size_t cut = name.find_last_of(L"\\");
    const std::wstring folder = cut == std::wstring::npos             ? L"."
                                : (cut == 0 || name[cut - 1] == L':') ? name.substr(0, cut + 1)
                                                                      : name.substr(0, cut);
    const std::wstring leaf = cut == std::wstring::npos ? name : name.substr(cut + 1);
    const HANDLE parent = CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (parent == INVALID_HANDLE_VALUE) return false;
    std::optional<std::wstring> expected = detail::FinalPath(parent);
    CloseHandle(parent);
    const std::optional<std::wstring> actual = detail::FinalPath(file);
    if (!expected || !actual) return false;
    if (expected->empty() || expected->back() != L'\\') *expected += L'\\';
    return EqualWithoutCase(*expected + leaf, *actual);
}

// Opens the log for appending, making it when it is not there; never through a link, not even
// a dangling one (a new file is made only where nothing is, link or not).
HANDLE OpenForAppending(const std::wstring& name) {
    const auto open = [&name](DWORD disposition) {
        // FILE_APPEND_DATA alone: every write lands at the end. FILE_FLAG_OPEN_REPARSE_POINT
        // opens a link or junction at the log's place as itself, so that it can be refused.
        return CreateFileW(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    };
    HANDLE handle = open(OPEN_EXISTING);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_NOT_FOUND) return handle;
    handle = open(CREATE_NEW);
    // Made meanwhile by another writer, or a dangling link: only an existing file will do.
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) handle = open(OPEN_EXISTING);
    return handle;
}

}  // namespace

bool AppendLine(std::string_view windowsPath, std::string_view line) {
    if (detail::RefusedToOpen(windowsPath) || line.size() > MAXDWORD) return false;
    const std::wstring name = detail::WideName(windowsPath);
    std::lock_guard<std::mutex> lock(AppendMutex());
    const HANDLE handle = OpenForAppending(name);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information{};
    bool written = false;
    if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &information) &&
        !(information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
        IsAtItsPlace(handle, name)) {
        DWORD put = 0;
        written = WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &put, nullptr) && put == line.size();
    }
    CloseHandle(handle);
    return written;
}

}  // namespace tonwerk::platform
