#include "platform/folder_listing.h"
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <vector>

namespace tonwerk::platform {

namespace {

// ---------------------------------------------------------------- UTF-8

constexpr char32_t kReplacement = 0xFFFD;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool DecodeUtf8(std::string_view text, std::u32string& out) {
    out.clear();
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        std::size_t length;
        char32_t value;
        char32_t minimum;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, value = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, value = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, value = lead & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        out.push_back(value);
        i += length;
    }
    return true;
}

// The runtime's multibyte rule: UTF-8 when valid, else every byte is the code of its value.
std::u32string DecodeMultiByte(std::string_view text) {
    std::u32string out;
    if (DecodeUtf8(text, out)) return out;
    out.clear();
    for (char c : text) out.push_back(static_cast<unsigned char>(c));
    return out;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Code units (16- or 32-bit) to UTF-8; surrogate pairs combine, lone surrogates become U+FFFD.
template <typename Unit>
std::string UnitsToUtf8(std::basic_string_view<Unit> units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        auto c = static_cast<char32_t>(units[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size()) {
            const auto low = static_cast<char32_t>(units[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        AppendUtf8(out, c);
    }
    return out;
}

// ---------------------------------------------------------------- case-insensitive names

bool InRange(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

// Simple one-to-one case folding for the scripts that asset names are written in (Latin,
// Greek, Cyrillic, Armenian, full-width forms). Names outside these compare exactly.
char32_t FoldCase(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if ((InRange(c, 0xC0, 0xDE) && c != 0xD7)) return c + 32;
    if (c == 0x178) return 0xFF;
    if (c == 0x1E9E) return 0xDF;
    // Pairs whose capital is the even code point.
    if (InRange(c, 0x100, 0x12F) || InRange(c, 0x132, 0x137) || InRange(c, 0x14A, 0x177) || InRange(c, 0x1DE, 0x1EF) ||
        InRange(c, 0x1F8, 0x21F) || InRange(c, 0x222, 0x233) || InRange(c, 0x460, 0x481) || InRange(c, 0x48A, 0x4BF) ||
        InRange(c, 0x4D0, 0x52F) || InRange(c, 0x1E00, 0x1E95) || InRange(c, 0x1EA0, 0x1EFF))
        return (c % 2 == 0) ? c + 1 : c;
    // Pairs whose capital is the odd code point.
    if (InRange(c, 0x139, 0x148) || InRange(c, 0x179, 0x17E) || InRange(c, 0x1CD, 0x1DC) || InRange(c, 0x4C1, 0x4CE))
        return (c % 2 == 1) ? c + 1 : c;
    if (c == 0x386) return 0x3AC;
    if (InRange(c, 0x388, 0x38A)) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (InRange(c, 0x38E, 0x38F)) return c + 63;
    if (InRange(c, 0x391, 0x3AB) && c != 0x3A2) return c + 32;
    if (c == 0x3C2) return 0x3C3;  // final sigma
    if (InRange(c, 0x400, 0x40F)) return c + 80;
    if (InRange(c, 0x410, 0x42F)) return c + 32;
    if (c == 0x4C0) return 0x4CF;
    if (InRange(c, 0x531, 0x556)) return c + 48;
    if (InRange(c, 0x2160, 0x216F)) return c + 16;
    if (InRange(c, 0x24B6, 0x24CF)) return c + 26;
    if (InRange(c, 0xFF21, 0xFF3A)) return c + 32;
    return c;
}

// Names are compared as the runtime reads them (UTF-8, else Latin-1), so a Latin-1 name in a
// configuration also finds the UTF-8 name on disk.
std::u32string FoldedName(std::string_view name) {
    std::u32string folded = DecodeMultiByte(name);
    for (auto& c : folded) c = FoldCase(c);
    return folded;
}

bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.empty() ? "." : path.c_str(), &info) == 0;
}

// The entry of directory that equals name without regard to case; the smallest in byte
// order when several do, so the choice does not depend on the order of readdir.
std::optional<std::string> FindCaseVariant(const std::string& directory, std::string_view name) {
    bool cached = false;
    std::optional<std::string> variant = detail::CachedCaseVariant(directory, name, FoldedName, cached);
    if (cached) return variant;
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (!dir) return std::nullopt;
    const std::u32string wanted = FoldedName(name);
    std::optional<std::string> best;
    while (const dirent* entry = readdir(dir)) {
        std::string_view candidate(entry->d_name);
        if (candidate == "." || candidate == "..") continue;
        if (FoldedName(candidate) != wanted) continue;
        if (!best || candidate < *best) best = std::string(candidate);
    }
    closedir(dir);
    return best;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// How Windows reads one component: "." and ".." are themselves, also with trailing blanks;
// any other loses its trailing blanks and dots, and when nothing is left it is "." too.
std::string_view WindowsComponent(std::string_view component) {
    std::string_view text = component;
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text == "." || text == "..") return text;
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.remove_suffix(1);
    return text.empty() ? std::string_view(".") : text;
}

// The components of a Windows-style path with "." and ".." applied to the text, as Windows
// does before it asks the disk. ".." at the start of a relative path is kept.
std::vector<std::string_view> WindowsComponents(std::string_view windowsPath, bool absolute) {
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (start < windowsPath.size()) {
        std::size_t end = start;
        while (end < windowsPath.size() && !IsSeparator(windowsPath[end])) ++end;
        if (end > start) {
            const std::string_view component = WindowsComponent(windowsPath.substr(start, end - start));
            if (component == "..") {
                if (!components.empty() && components.back() != "..") {
                    components.pop_back();
                } else if (!absolute) {
                    components.push_back(component);
                }
            } else if (component != ".") {
                components.push_back(component);
            }
        }
        start = end + 1;
    }
    return components;
}

std::optional<std::string> RealPath(const std::string& path) {
    char* real = realpath(path.empty() ? "." : path.c_str(), nullptr);
    if (!real) return std::nullopt;
    std::string text(real);
    std::free(real);
    return text;
}

// The real path of a resolved path ('/' separators, "." and ".." applied) whose last
// components may not exist: the real path of the part that exists, then the rest as written.
// Nothing when a part that exists cannot be followed (a dangling or looping link).
std::optional<std::string> RealPathOfPossiblyMissing(const std::string& path) {
    std::string existing = path.empty() || path.front() != '/' ? "" : "/";
    std::size_t start = existing.size();
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view component(path.data() + start, end - start);
        if (!component.empty()) {
            std::string next = existing;
            if (!next.empty() && next.back() != '/') next += '/';
            next += component;
            if (!Exists(next)) break;
            existing = std::move(next);
        }
        start = end + 1;
    }
    std::optional<std::string> real = RealPath(existing);
    if (!real) return std::nullopt;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view component(path.data() + start, end - start);
        // Left only at the start of a relative path, and those all exist.
        if (component == "..") return std::nullopt;
        if (!component.empty()) {
            if (real->back() != '/') *real += '/';
            *real += component;
        }
        start = end + 1;
    }
    return real;
}

// "e" keeps the descriptor out of programs the host starts; "t" is Windows' text mode,
// which has no meaning here.
std::string PosixMode(const char* mode) {
    std::string out;
    for (const char* p = mode; *p && *p != ','; ++p)
        if (*p != 't' && *p != 'e') out.push_back(*p);
    out.push_back('e');
    return out;
}

// ---------------------------------------------------------------- message boxes

// Never destroyed: a detached playback thread may still show a box while the process exits.
std::recursive_mutex& BoxMutex() {
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

MessageBoxHook& Hook() {
    static auto* hook = new MessageBoxHook;
    return *hook;
}

// ---------------------------------------------------------------- system texts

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

// strerror_r comes in a GNU and an XSI form; both are thread-safe, strerror is not.
[[maybe_unused]] const char* ErrorText(char* result, const char*) { return result; }
[[maybe_unused]] const char* ErrorText(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }

}  // namespace

// ---------------------------------------------------------------- paths

std::string ResolvePath(std::string_view windowsPath) {
    const bool absolute = !windowsPath.empty() && IsSeparator(windowsPath.front());
    const bool trailing = windowsPath.size() > 1 && IsSeparator(windowsPath.back());
    const std::vector<std::string_view> components = WindowsComponents(windowsPath, absolute);

    std::string written = absolute ? "/" : "";
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0) written += '/';
        written += components[i];
    }
    if (components.empty()) return absolute ? "/" : (windowsPath.empty() ? "" : ".");
    if (trailing) written += '/';
    if (Exists(written)) return written;

    std::string resolved = absolute ? "/" : "";
    bool searching = true;  // false once a component is missing: nothing below it exists
    for (std::size_t i = 0; i < components.size(); ++i) {
        const std::string_view component = components[i];
        std::string candidate = resolved;
        if (!candidate.empty() && candidate.back() != '/') candidate += '/';
        const std::string directory = candidate;
        candidate += component;
        if (searching && component != ".." && !Exists(candidate)) {
            if (auto variant = FindCaseVariant(directory, component)) {
                candidate = directory + *variant;
            } else {
                searching = false;
            }
        }
        resolved = std::move(candidate);
    }
    if (trailing) resolved += '/';
    return resolved;
}

namespace {

// A mode that only reads ("r", "rb", no "+"; none means "r") opens content.
bool ReadsOnly(const char* mode) {
    if (!mode) return true;
    if (mode[0] != 'r') return false;
    for (const char* p = mode; *p && *p != ','; ++p)
        if (*p == '+') return false;
    return true;
}

// Opens content: without blocking (a FIFO must not hold the caller), and only a regular
// file. -1 with errno when it cannot be opened; EISDIR for a folder, EINVAL for the rest.
int OpenContent(const std::string& path, std::uint64_t* size) {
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

}  // namespace

bool IsInTree(std::string_view windowsPath, std::string_view tree) {
    const std::optional<std::string> root = RealPath(ResolvePath(tree));
    if (!root) return false;
    const std::optional<std::string> real = RealPathOfPossiblyMissing(ResolvePath(windowsPath));
    if (!real) return false;
    if (*real == *root) return true;
    const std::string below = root->back() == '/' ? *root : *root + '/';
    return real->compare(0, below.size(), below) == 0;
}

std::FILE* OpenFile(std::string_view windowsPath, const char* mode) {
    const std::string path = ResolvePath(windowsPath);
    if (ReadsOnly(mode)) {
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

MappedFile::MappedFile(int descriptor, std::uint64_t size, std::string path)
    : descriptor(descriptor), size(size), path(std::move(path)) {}

MappedFile::~MappedFile() { close(descriptor); }

std::unique_ptr<MappedFile> MappedFile::Open(std::string_view windowsPath) {
    std::string path = ResolvePath(windowsPath);
    std::uint64_t size = 0;
    const int descriptor = OpenContent(path, &size);
    if (descriptor < 0) return nullptr;
    posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    return std::unique_ptr<MappedFile>(new MappedFile(descriptor, size, std::move(path)));
}

bool MappedFile::CreateMapping() {
    if (size == 0) {
        errno = EINVAL;
        return false;
    }
    mapped = true;
    return true;
}

const std::uint8_t* MappedFile::MapView(std::uint64_t offset, std::size_t length) {
    if (!mapped || length == 0 || offset > size || length > size - offset) return nullptr;
    // Not zero-filled: the read overwrites every byte or the view is refused.
    std::unique_ptr<std::uint8_t[]> view(new (std::nothrow) std::uint8_t[length]);
    if (!view || !ReadFully(descriptor, path, offset, view.get(), length)) return nullptr;
    return view.release();
}

void MappedFile::UnmapView(const std::uint8_t* view, std::size_t) { delete[] view; }

bool MappedFile::Read(std::uint64_t offset, void* destination, std::size_t length) {
    if (length == 0) return offset <= size;
    if (!destination || offset > size || length > size - offset) return false;
    return ReadFully(descriptor, path, offset, destination, length);
}

// ---------------------------------------------------------------- the debug log

bool AppendLine(std::string_view windowsPath, std::string_view line) {
    const std::string path = ResolvePath(windowsPath);
    // O_NOFOLLOW: a link at the log's place would send the lines elsewhere. O_NONBLOCK: a FIFO
    // without a reader fails at once, one with a reader is refused below.
    const int descriptor =
        open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (descriptor < 0) return false;
    struct stat info {};
    bool written = false;
    if (fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) {
        const ssize_t n = write(descriptor, line.data(), line.size());
        written = n == static_cast<ssize_t>(line.size());
    }
    close(descriptor);
    return written;
}

// ---------------------------------------------------------------- texts

std::u16string MultiByteToUtf16(std::string_view narrow) {
    std::u16string out;
    out.reserve(narrow.size());
    for (char32_t c : DecodeMultiByte(narrow)) {
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::wstring MultiByteToWide(std::string_view narrow) {
    static_assert(sizeof(wchar_t) == 4, "wide texts hold whole code points here");
    const std::u32string decoded = DecodeMultiByte(narrow);
    return std::wstring(decoded.begin(), decoded.end());
}

std::string Utf16ToUtf8(std::u16string_view wide) { return UnitsToUtf8(wide); }

std::string WideToUtf8(std::wstring_view wide) { return UnitsToUtf8(wide); }

// ---------------------------------------------------------------- message boxes

void ReturnFreedMemory() { malloc_trim(0); }

void ShowMessageBox(std::string_view text, std::string_view caption) {
    std::lock_guard<std::recursive_mutex> lock(BoxMutex());
    if (Hook()) {
        // A copy, so that a hook may replace itself.
        MessageBoxHook hook = Hook();
        hook(std::string(text), std::string(caption));
        return;
    }
    const std::string line = MessageBoxLine(text, caption) + '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

std::string MessageBoxLine(std::string_view text, std::string_view caption) {
    std::string line = "merrow_Tonwerk: ";
    if (!caption.empty()) {
        line += caption;
        line += ": ";
    }
    line += text;
    return line;
}

void SetMessageBoxHook(MessageBoxHook hook) {
    std::lock_guard<std::recursive_mutex> lock(BoxMutex());
    Hook() = std::move(hook);
}

// ---------------------------------------------------------------- process and system

std::string UserLocaleName() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return "C";
}

std::optional<std::string> CurrentDirectory(std::size_t capacity) {
    if (capacity == 0) return std::nullopt;
    std::vector<char> buffer(capacity);
    if (!getcwd(buffer.data(), buffer.size())) return std::nullopt;
    return std::string(buffer.data());
}

TimeOfDay LocalTimeOfDay() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) return TimeOfDay{0, 0, 0};
    return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec};
}

std::optional<std::string> SystemMessage(std::int32_t hresult) {
    const auto code = static_cast<std::uint32_t>(hresult);
    std::string text;
    if ((code & 0xFFFF0000u) == 0x80070000u) {
        const int error = ErrnoOfWin32(code & 0xFFFFu);
        if (error == 0) return std::nullopt;
        char buffer[256] = {};
        const char* message = ErrorText(strerror_r(error, buffer, sizeof buffer), buffer);
        if (!message || !*message) return std::nullopt;
        text = message;
    } else {
        switch (code) {
        case 0x88960001u:
            text = "The audio call is not valid in the current state.";
            break;
        case 0x88960002u:
            text = "The audio decoder reported an error.";
            break;
        case 0x88960003u:
            text = "The audio effect could not be created.";
            break;
        case 0x88960004u:
            text = "The audio device is no longer available.";
            break;
        default:
            return std::nullopt;
        }
    }
    text += "\r\n";
    return text;
}

}  // namespace tonwerk::platform
