// Tables of system codes and the texts of failed reads: the same on every platform.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "platform/common/internal.h"
#include "platform/platform.h"

namespace tonwerk::platform {

namespace detail {

// The errno that matches a Win32 error number, 0 when there is none.
int ErrnoOfWin32(std::uint32_t code) {
    switch (code) {
    case 1:
        return ENOSYS;  // ERROR_INVALID_FUNCTION
    case 2:             // ERROR_FILE_NOT_FOUND
    case 3:
        return ENOENT;  // ERROR_PATH_NOT_FOUND
    case 4:
        return EMFILE;  // ERROR_TOO_MANY_OPEN_FILES
    case 5:
        return EACCES;  // ERROR_ACCESS_DENIED
    case 6:
        return EBADF;  // ERROR_INVALID_HANDLE
    case 8:            // ERROR_NOT_ENOUGH_MEMORY
    case 14:
        return ENOMEM;  // ERROR_OUTOFMEMORY
    case 15:
        return ENODEV;  // ERROR_INVALID_DRIVE
    case 19:
        return EROFS;  // ERROR_WRITE_PROTECT
    case 29:           // ERROR_WRITE_FAULT
    case 30:           // ERROR_READ_FAULT
    case 31:
        return EIO;  // ERROR_GEN_FAILURE
    case 32:         // ERROR_SHARING_VIOLATION
    case 33:
        return EBUSY;  // ERROR_LOCK_VIOLATION
    case 39:
        return ENOSPC;  // ERROR_HANDLE_DISK_FULL
    case 50:
        return EOPNOTSUPP;  // ERROR_NOT_SUPPORTED
    case 80:                // ERROR_FILE_EXISTS
    case 183:
        return EEXIST;  // ERROR_ALREADY_EXISTS
    case 87:
        return EINVAL;  // ERROR_INVALID_PARAMETER
    case 109:
        return EPIPE;  // ERROR_BROKEN_PIPE
    case 112:
        return ENOSPC;  // ERROR_DISK_FULL
    case 123:
        return EINVAL;  // ERROR_INVALID_NAME
    case 145:
        return ENOTEMPTY;  // ERROR_DIR_NOT_EMPTY
    case 206:
        return ENAMETOOLONG;  // ERROR_FILENAME_EXCED_RANGE
    case 267:
        return ENOTDIR;  // ERROR_DIRECTORY
    case 995:            // ERROR_OPERATION_ABORTED
    case 1223:
        return ECANCELED;  // ERROR_CANCELLED
    case 1460:
        return ETIMEDOUT;  // ERROR_TIMEOUT
    default:
        return 0;
    }
}

std::optional<std::string> AudioErrorText(std::uint32_t code) {
    switch (code) {
    case 0x88960001u:
        return "The audio call is not valid in the current state.";
    case 0x88960002u:
        return "The audio decoder reported an error.";
    case 0x88960003u:
        return "The audio effect could not be created.";
    case 0x88960004u:
        return "The audio device is no longer available.";
    default:
        return std::nullopt;
    }
}

}  // namespace detail

std::string ReadStatusText(const WholeFile& file) {
    switch (file.status) {
    case ReadStatus::Ok:
        return "read";
    case ReadStatus::NotFound:
        if (file.error == EINVAL) return "not a regular file";
        return file.error ? std::strerror(file.error) : "cannot be opened";
    case ReadStatus::TooLarge:
        return "larger than " + std::to_string(kWholeFileLimit >> 20) + " MiB";
    case ReadStatus::ReadError:
        return file.error == EIO ? "ended while it was read" : std::string(std::strerror(file.error));
    }
    return "cannot be read";
}

}  // namespace tonwerk::platform
