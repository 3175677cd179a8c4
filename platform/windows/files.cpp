// Content files on Windows: opened by their wide names, shared for reading only, disk files
// only, read with ReadFile into memory the reader owns.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/internal.h"
#include "platform/platform.h"
#include "platform/windows/win32.h"

namespace tonwerk::platform {

namespace detail {

// Errors without a mapping become EIO, so a failure never reports errno 0.
int ErrnoOfError(DWORD error) {
    const int mapped = ErrnoOfWin32(error);
    return mapped ? mapped : EIO;
}

// The common way in for read-only OpenFile, ReadWholeFile and MappedFile::Open. On success the
// caller owns the handle and must close it; *error is written only on failure, and size may be
// null.
HANDLE OpenContent(std::string_view windowsPath, std::uint64_t* size, int* error) {
    if (RefusedToOpen(windowsPath)) {
        *error = ENOENT;
        return INVALID_HANDLE_VALUE;
    }
    const std::wstring name = WideName(windowsPath);
    // Others may read the file while it loads (a second request for the same sound), but
    // nobody may write it.
    const HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Taken before GetFileAttributesW, which may replace the last error. The attributes are
        // asked for because CreateFileW refuses a folder with a general access error, and callers
        // are to see EISDIR instead.
        const DWORD failure = GetLastError();
        const DWORD attributes = GetFileAttributesW(name.c_str());
        *error = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                     ? EISDIR
                     : ErrnoOfError(failure);
        return INVALID_HANDLE_VALUE;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    LARGE_INTEGER bytes{};
    // Pipes, consoles and other devices also open by name but have no fixed size to read, so they
    // end as EINVAL.
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information) ||
        !GetFileSizeEx(handle, &bytes) || bytes.QuadPart < 0) {
        CloseHandle(handle);
        *error = EINVAL;
        return INVALID_HANDLE_VALUE;
    }
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        CloseHandle(handle);
        *error = EISDIR;
        return INVALID_HANDLE_VALUE;
    }
    if (size) *size = static_cast<std::uint64_t>(bytes.QuadPart);
    return handle;
}

}  // namespace detail

namespace {

HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The volume and the file index tell files apart; the size and the time of the last write tell
// a file from what it held before.
std::optional<FileIdentity> IdentityOfHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information)) return std::nullopt;
    FileIdentity identity;
    identity.device = information.dwVolumeSerialNumber;
    // Widened before the shift, since a 32-bit value cannot be shifted by 32: high 1 and low 2
    // give 4294967298.
    identity.file = static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
    identity.size = static_cast<std::uint64_t>(information.nFileSizeHigh) << 32 | information.nFileSizeLow;
    identity.modified =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32 |
                                  information.ftLastWriteTime.dwLowDateTime);
    return identity;
}

// Reads length bytes at offset; false on an error or when the file ends first.
bool ReadFully(HANDLE handle, std::uint64_t offset, void* destination, std::size_t length) {
    auto* out = static_cast<std::uint8_t*>(destination);
    while (length > 0) {
        // Each read names its own offset instead of relying on the handle's file position. Offset
        // 0x100000005 is split into OffsetHigh 1 and Offset 5.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        // ReadFile counts in a DWORD, so long reads go in pieces of at most 1 GiB; a short read
        // just leads to another round.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(handle, out, chunk, &got, &at)) {
            errno = detail::ErrnoOfError(GetLastError());
            return false;
        }
        if (got == 0) {
            errno = EIO;  // the file is shorter than it was when it was opened
            return false;
        }
        out += got;
        offset += got;
        length -= got;
    }
    return true;
}

// The C runtime's own mode letters; "e" is the Linux one for closing on exec.
std::string RuntimeMode(const char* mode) {
    // Copies up to the first comma and drops each "e": "rbe" becomes "rb", and "r,ccs=UTF-8"
    // becomes "r".
    std::string out;
    for (const char* p = mode; *p && *p != ','; ++p)
        if (*p != 'e') out.push_back(*p);
    return out;
}

}  // namespace

std::FILE* OpenFile(std::string_view windowsPath, const char* mode) {
    // Reading goes through OpenContent, so that writers are kept out and folders and devices
    // refused. The stream is binary whatever the mode says about text.
    if (detail::ReadsOnly(mode)) {
        int error = 0;
        const HANDLE handle = detail::OpenContent(windowsPath, nullptr, &error);
        if (handle == INVALID_HANDLE_VALUE) {
            errno = error;
            return nullptr;
        }
        // On success the descriptor owns the handle, and later the stream owns the descriptor, so
        // each failure below closes only the outermost owner made so far.
        const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
        if (descriptor < 0) {
            CloseHandle(handle);
            errno = EMFILE;
            return nullptr;
        }
        std::FILE* file = _fdopen(descriptor, "rb");
        if (!file) {
            // Saved because _close may change errno.
            const int failure = errno;
            _close(descriptor);
            errno = failure;
        }
        return file;
    }
    if (detail::RefusedToOpen(windowsPath)) {
        errno = ENOENT;
        return nullptr;
    }
    const std::wstring name = detail::WideName(windowsPath);
    const std::wstring wideMode = MultiByteToWide(RuntimeMode(mode ? mode : "r"));
    std::FILE* file = _wfopen(name.c_str(), wideMode.c_str());
    if (!file) {
        // The runtime has no error of its own for a folder, so the attributes are checked to
        // report EISDIR as the reading path does.
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) errno = EISDIR;
    }
    return file;
}

// Reads until the end of the file rather than trusting the size from the open, and never returns
// part of a file: each failure after reading has begun clears the bytes.
WholeFile ReadWholeFile(std::string_view windowsPath, std::uint64_t limit) {
    WholeFile result;
    std::uint64_t size = 0;
    const HANDLE handle = detail::OpenContent(windowsPath, &size, &result.error);
    if (handle == INVALID_HANDLE_VALUE) return result;
    // Closes the handle on every way out, also when resizing the buffer throws.
    struct Close {
        HANDLE handle;
        ~Close() { CloseHandle(handle); }
    } closer{handle};
    if (size > limit) {
        result.status = ReadStatus::TooLarge;
        return result;
    }
    // The size is what the file held at the open; one byte more shows that it grew.
    result.bytes.resize(static_cast<std::size_t>(size) + 1);
    std::size_t have = 0;
    for (;;) {
        // Never 0, since a full buffer is grown or refused below; a read of 0 bytes therefore
        // means the end of the file.
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(result.bytes.size() - have, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(handle, result.bytes.data() + have, wanted, &got, nullptr)) {
            result.status = ReadStatus::ReadError;
            result.error = detail::ErrnoOfError(GetLastError());
            result.bytes.clear();
            return result;
        }
        if (got == 0) break;
        have += got;
        if (have == result.bytes.size()) {
            // With size 10 and limit 100 the buffer has 11 bytes. If they fill up, it grows to 22,
            // then 44, 88 and at last 101; filling that proves the file is over the limit.
            if (have > limit) {
                result.status = ReadStatus::TooLarge;
                result.bytes.clear();
                return result;
            }
            result.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(have * 2, limit + 1)));
        }
    }
    // Fewer bytes than at the open is an error, not a shorter file.
    if (have < size) {
        result.status = ReadStatus::ReadError;
        result.error = EIO;
        result.bytes.clear();
        return result;
    }
    result.bytes.resize(have);
    result.status = ReadStatus::Ok;
    return result;
}

std::optional<FileIdentity> IdentityOf(std::FILE* file) {
    if (!file) return std::nullopt;
    // The handle is only borrowed: the stream still owns it, so it is not closed here.
    const std::intptr_t handle = _get_osfhandle(_fileno(file));
    if (handle == -1) return std::nullopt;
    return IdentityOfHandle(Handle(handle));
}

MappedFile::MappedFile(std::intptr_t handle, std::uint64_t size, const std::optional<FileIdentity>& identity,
                       std::string path)
    : handle(handle), size(size), identity(identity), path(std::move(path)) {}

// Closes without a check, since Open builds the object only around a valid handle, which it then
// owns.
MappedFile::~MappedFile() { CloseHandle(Handle(handle)); }

std::unique_ptr<MappedFile> MappedFile::Open(std::string_view windowsPath) {
    std::uint64_t size = 0;
    int error = 0;
    const HANDLE handle = detail::OpenContent(windowsPath, &size, &error);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = error;
        return nullptr;
    }
    // A failed identity query does not fail the open; the file then merely has no identity.
    return std::unique_ptr<MappedFile>(new MappedFile(reinterpret_cast<std::intptr_t>(handle), size,
                                                      IdentityOfHandle(handle), std::string(windowsPath)));
}

bool MappedFile::Read(std::uint64_t offset, void* destination, std::size_t length) {
    // An empty read needs no destination and may sit right at the end: in a file of 100 bytes,
    // offset 100 is true and 101 false.
    if (length == 0) return offset <= size;
    // Compared by subtraction, because offset + length could overflow; offset > size is tested
    // first so that size - offset cannot wrap. With size 100 and offset 90, length 10 passes and
    // 11 fails. These refusals leave errno as it was, unlike a failure in ReadFully.
    if (!destination || offset > size || length > size - offset) return false;
    return ReadFully(Handle(handle), offset, destination, length);
}

}  // namespace tonwerk::platform
