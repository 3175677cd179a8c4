// Content files on Linux: opened without blocking, regular files only, read with read/pread
// into memory the reader owns (a mapping that another process cuts short raises SIGBUS).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "platform/common/internal.h"
#include "platform/platform.h"

namespace tonwerk::platform {

namespace {

// "e" keeps the descriptor out of programs the host starts; "t" is Windows' text mode,
// which has no meaning here.
std::string PosixMode(const char* mode) {
    std::string out;
    for (const char* p = mode; *p && *p != ','; ++p)
        if (*p != 't' && *p != 'e') out.push_back(*p);
    out.push_back('e');
    return out;
}

FileIdentity IdentityFrom(const struct stat& info) {
    FileIdentity identity;
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.file = static_cast<std::uint64_t>(info.st_ino);
    identity.size = static_cast<std::uint64_t>(info.st_size);
    identity.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return identity;
}

// Opens content: without blocking (a FIFO must not hold the caller), and only a regular
// file. -1 with errno when it cannot be opened; EISDIR for a folder, EINVAL for the rest.
int OpenContent(const std::string& path, std::uint64_t* size, FileIdentity* identity = nullptr) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) return -1;
    struct stat info {};
    errno = 0;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : (errno ? errno : EINVAL);
        close(descriptor);
        errno = error;
        return -1;
    }
    // Reads of a regular file never wait on O_NONBLOCK, but later ones need not see it.
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    if (size) *size = static_cast<std::uint64_t>(info.st_size);
    if (identity) *identity = IdentityFrom(info);
    return descriptor;
}

// The test seam: TONWERK_TEST_SHRINK_AT=N cuts a file to N bytes before a read beyond N.
void ShrinkBeforeRead(const std::string& path, std::uint64_t offset, std::size_t length) {
    const char* at = std::getenv("TONWERK_TEST_SHRINK_AT");
    if (!at || !*at) return;
    char* end = nullptr;
    const unsigned long long limit = std::strtoull(at, &end, 10);
    if (end == at || *end) return;
    if (offset + length > limit) (void)!truncate(path.c_str(), static_cast<off_t>(limit));
}

// pread until length bytes are there; false on an error or when the file ends first.
bool ReadFully(int descriptor, const std::string& path, std::uint64_t offset, void* destination, std::size_t length) {
    ShrinkBeforeRead(path, offset, length);
    auto* out = static_cast<std::uint8_t*>(destination);
    while (length > 0) {
        const ssize_t got = pread(descriptor, out, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) {
            errno = EIO;  // the file is shorter than it was when it was opened
            return false;
        }
        out += got;
        offset += static_cast<std::uint64_t>(got);
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

int Descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

std::FILE* OpenFile(std::string_view windowsPath, const char* mode) {
    const std::string path = ResolvePath(windowsPath);
    if (detail::ReadsOnly(mode)) {
        const int descriptor = OpenContent(path, nullptr);
        if (descriptor < 0) return nullptr;
        std::FILE* file = fdopen(descriptor, "rb");
        if (!file) {
            const int error = errno;
            close(descriptor);
            errno = error;
        }
        return file;
    }
    std::FILE* file = std::fopen(path.c_str(), PosixMode(mode ? mode : "r").c_str());
    if (!file) return nullptr;
    // Linux opens a folder for reading; Windows does not.
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        std::fclose(file);
        errno = error;
        return nullptr;
    }
    return file;
}

std::optional<FileIdentity> IdentityOf(std::FILE* file) {
    struct stat info {};
    if (!file || fstat(fileno(file), &info) != 0) return std::nullopt;
    return IdentityFrom(info);
}

// ---------------------------------------------------------------- content files

WholeFile ReadWholeFile(std::string_view windowsPath, std::uint64_t limit) {
    WholeFile result;
    const std::string path = ResolvePath(windowsPath);
    std::uint64_t size = 0;
    const int descriptor = OpenContent(path, &size);
    if (descriptor < 0) {
        result.error = errno;
        return result;
    }
    struct Close {
        int descriptor;
        ~Close() { close(descriptor); }
    } closer{descriptor};
    if (size > limit) {
        result.status = ReadStatus::TooLarge;
        return result;
    }
    // The size is what the file held at the open; one byte more shows that it grew.
    result.bytes.resize(static_cast<std::size_t>(size) + 1);
    ShrinkBeforeRead(path, 0, static_cast<std::size_t>(size));
    std::size_t have = 0;
    for (;;) {
        const ssize_t got = read(descriptor, result.bytes.data() + have, result.bytes.size() - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            result.status = ReadStatus::ReadError;
            result.error = errno;
            result.bytes.clear();
            return result;
        }
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
        if (have == result.bytes.size()) {
            if (have > limit) {
                result.status = ReadStatus::TooLarge;
                result.bytes.clear();
                return result;
            }
            result.bytes.resize(std::min<std::uint64_t>(have * 2, limit + 1));
        }
    }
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

MappedFile::MappedFile(std::intptr_t handle, std::uint64_t size, const std::optional<FileIdentity>& identity,
                       std::string path)
    : handle(handle), size(size), identity(identity), path(std::move(path)) {}

MappedFile::~MappedFile() { close(Descriptor(handle)); }

std::unique_ptr<MappedFile> MappedFile::Open(std::string_view windowsPath) {
    std::string path = ResolvePath(windowsPath);
    FileIdentity identity;
    const int descriptor = OpenContent(path, nullptr, &identity);
    if (descriptor < 0) return nullptr;
    posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    return std::unique_ptr<MappedFile>(new MappedFile(descriptor, identity.size, identity, std::move(path)));
}

bool MappedFile::Read(std::uint64_t offset, void* destination, std::size_t length) {
    if (length == 0) return offset <= size;
    if (!destination || offset > size || length > size - offset) return false;
    return ReadFully(Descriptor(handle), path, offset, destination, length);
}

}  // namespace tonwerk::platform
