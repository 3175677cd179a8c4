// The non-audio platform calls that the releases make, in place of Win32 and its runtime:
// content files and their windows, whole-file reads, the debug log's lines, Windows-style
// paths, narrow/wide texts, message boxes, the user's locale, the current directory, local time
// and HRESULT texts.
// Two implementations, chosen by the build: linux/ and windows/, one file per concern each, over
// what both share in common/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// On Linux the layer is a shared library of its own that exports this API; on Windows it is a
// static library linked into each module and the tool, so there is nothing to export.
#if defined(_WIN32)
#define TONWERK_PLATFORM_API
#else
#define TONWERK_PLATFORM_API __attribute__((visibility("default")))
#endif
// What only test programs reach: exported only from a library built with its tests (see
// platform/audio/CMakeLists.txt).
#if defined(TONWERK_EXPORT_TEST_SEAM)
#define TONWERK_TEST_SEAM_API TONWERK_PLATFORM_API
#else
#define TONWERK_TEST_SEAM_API
#endif

namespace tonwerk::platform {

// ---------------------------------------------------------------- paths

// The name to hand to the file system for a Windows-style path (UTF-8): both '\' and '/'
// separate and doubled separators collapse; a relative path stays relative to the current
// directory. First the text is resolved as Windows resolves it, before the disk is asked:
// trailing blanks and dots of each component are dropped ("horn.wav " is "horn.wav", "S." is
// "S"; a component of dots and blanks only, other than ".." written with trailing blanks, is
// the folder itself), "." goes, and ".." removes the component before it whether that exists
// or not ("sub\..\bell.wav" is "bell.wav"); a ".." at the start of a relative path stays and
// climbs above the current directory, at the root of an absolute one it stays at the root.
// Then, where a component does not exist with the exact letter case, an entry of the
// same name without regard to case is taken (ASCII, Latin, Greek, Cyrillic and Armenian
// letters; names compared as MultiByteToUtf16 reads them); the exact name always wins, and
// of several variants the smallest in byte order. Components that do not exist at all are
// kept as written, so the result also serves to create a file. A trailing separator stays.
// A path whose components all cancel out is "." (or "/").
TONWERK_PLATFORM_API std::string ResolvePath(std::string_view windowsPath);

// The folder that content may point into: the configurations and the sound files they name
// lie in the Assets folder of the current directory, and nowhere else.
inline constexpr std::string_view kAssetTree = "Assets";

// What Windows would read a path as when it is not a plain name of a file on a local disk.
// Content in these forms is hostile: Windows would connect to another host (and offer the
// user's credentials), open a device that may block, or reach past the tree.
enum class WindowsForm {
    None,
    NetworkPath,   // "\\host\share\...", also "//host/share"
    DevicePath,    // "\\.\...", "\\?\...", "\??\..."
    DrivePath,     // "C:\..." or the drive-relative "C:x.wav"
    ReservedName,  // a component that names a device: CON, PRN, AUX, NUL, COM0-9, LPT0-9 (also
                   // with the superscript digits), CONIN$, CONOUT$; any case, with or without an
                   // extension, with trailing dots or blanks
    DataStream,    // a colon anywhere but after a leading drive letter ("a.wav:x")
};

// Which hostile form a path has, the first that applies in the order above; None for a plain
// path. Text only: the disk is not asked.
TONWERK_PLATFORM_API WindowsForm HostileWindowsForm(std::string_view windowsPath);

// Whether a Windows-style path, resolved as ResolvePath does, lies inside the folder tree
// (resolved the same way) once every symbolic link is followed: the real path of what the
// path names is the tree's real path or below it. So ".." that stays in the tree and links
// between places of the tree are inside; a link inside the tree that points out of it is
// outside, and so is an absolute path elsewhere. Components that do not exist are taken as
// written, so a missing file in the tree is inside (it then fails to open as missing); one
// that exists but cannot be followed (a dangling or looping link) is outside. A tree that
// does not exist holds nothing. A path in a hostile Windows form (HostileWindowsForm) is
// outside on every platform, so that content behaves the same wherever it is played. On Windows
// the real path is the final path of the opened file or folder, so junctions count as links.
// The answer is about the moment of the call: whoever can change the tree meanwhile can change it.
TONWERK_PLATFORM_API bool IsInTree(std::string_view windowsPath, std::string_view tree = kAssetTree);

// Gives memory that was freed back to the system. A playback thread calls it after a load: the
// loader's freed temporary copies would otherwise stay with the thread's malloc arena for good.
TONWERK_PLATFORM_API void ReturnFreedMemory();

// fopen of a Windows-style path (UTF-8), resolved as above, with the descriptor closed on
// exec; Windows' "t" is ignored. Null when it cannot be opened, with errno set; a folder
// fails with EISDIR in every mode, as on Windows. A mode that only reads opens content: the
// open never blocks, and anything but a regular file (a FIFO, a device, a socket) fails
// with EINVAL, as a missing file does for the caller.
TONWERK_PLATFORM_API std::FILE* OpenFile(std::string_view windowsPath, const char* mode);

// ---------------------------------------------------------------- content files
//
// Everything that content names (sound files, configurations, scripts) is read by these
// rules: opened without blocking, a regular file or nothing, read with read/pread into memory
// the caller owns (never through a mapping that another process can cut short), and a file
// that ends before the size it had when it was opened is a failed read.
// On Windows: opened by its wide name with CreateFileW, shared for reading only (two requests
// may load one file at once, and nobody may write it meanwhile), only disk files that are not
// folders, read with ReadFile; a network, device or stream form (HostileWindowsForm, all but a
// drive) is a missing file without the system being asked.

// What a whole-file read of a configuration or a script may hold at most: larger files are
// not loaded.
inline constexpr std::uint64_t kWholeFileLimit = std::uint64_t{16} << 20;

enum class ReadStatus {
    Ok,
    NotFound,   // missing, no access, or not a regular file (folder, FIFO, device, socket)
    TooLarge,   // more than the limit
    ReadError,  // an I/O error, or the file ended before its size
};

struct WholeFile {
    ReadStatus status = ReadStatus::NotFound;
    int error = 0;      // the errno behind a failure, for people
    std::string bytes;  // the file's bytes when status is Ok
};

// The one way to read a whole file into memory (configurations, scripts, the host tool's
// reads). Never reads more than limit + 1 bytes, whatever the file claims or becomes.
TONWERK_PLATFORM_API WholeFile ReadWholeFile(std::string_view windowsPath, std::uint64_t limit = kWholeFileLimit);

// A short text for a failed whole-file read: "no such regular file", "larger than 16 MiB", ...
TONWERK_PLATFORM_API std::string ReadStatusText(const WholeFile& file);

// What tells one file from another, and a file from what it held before it was changed: the
// device and the file's number on it (the volume and the file index on Windows), its size and
// the time of its last write. Always taken from the handle that is read, never from a name, so
// what was read and what it is known by cannot differ.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // in the system's own unit; only compared

    friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
        return a.device == b.device && a.file == b.file && a.size == b.size && a.modified == b.modified;
    }
    friend bool operator<(const FileIdentity& a, const FileIdentity& b) {
        if (a.device != b.device) return a.device < b.device;
        if (a.file != b.file) return a.file < b.file;
        if (a.size != b.size) return a.size < b.size;
        return a.modified < b.modified;
    }
};

// The identity of an open file (from OpenFile); nothing when the system cannot tell it.
TONWERK_PLATFORM_API std::optional<FileIdentity> IdentityOf(std::FILE* file);

// A content file opened for reading, served in windows as CreateFileW / GetFileSizeEx /
// CreateFileMappingW / MapViewOfFile do on Windows; a view is a copy that the file object
// reads into memory of its own, so a file shortened meanwhile gives a failed view, not a fault.
class TONWERK_PLATFORM_API MappedFile {
public:
    // Opens the file for reading (sequential-read hint); null when it cannot be opened
    // (missing, no access, or not a regular file: a folder, a FIFO, a device).
    // Share mode 0 is not emulated: others may open the file meanwhile.
    static std::unique_ptr<MappedFile> Open(std::string_view windowsPath);
    ~MappedFile();  // frees nothing (views are the caller's) and closes the file

    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // The size when the file was opened; what reads and views are measured against.
    std::uint64_t Size() const { return size; }

    // The file's identity when it was opened; nothing when the system could not tell it.
    const std::optional<FileIdentity>& Identity() const { return identity; }

    // Makes views possible. Fails for an empty file, as a mapping does on Windows.
    bool CreateMapping();

    // A view of length bytes at offset (any offset); null when CreateMapping has not
    // succeeded, length is 0, the window does not lie within Size(), or the file no longer
    // holds those bytes.
    const std::uint8_t* MapView(std::uint64_t offset, std::size_t length);
    // Frees a view with the length it was made with; null is ignored. Views stay valid after
    // the MappedFile is gone, as on Windows, until they are unmapped.
    void UnmapView(const std::uint8_t* view, std::size_t length);

    // Copies length bytes at offset straight into destination (no view, no mapping needed).
    // False when they do not lie within Size() or the file ends before them (the destination
    // may then hold part of them).
    bool Read(std::uint64_t offset, void* destination, std::size_t length);

private:
    MappedFile(std::intptr_t handle, std::uint64_t size, const std::optional<FileIdentity>& identity, std::string path);
    std::intptr_t handle;  // the descriptor on Linux, the HANDLE on Windows
    std::uint64_t size;
    std::optional<FileIdentity> identity;
    std::string path;
    bool mapped = false;
};

// Test seam for a file that another process shortens while it loads: when the environment
// names TONWERK_TEST_SHRINK_AT=N, a read of a content file that reaches beyond byte N first
// cuts the file to N bytes. Unset, as in every normal run, it costs one lookup per read.
// Linux only: on Windows the share mode keeps writers out while the file is open.

// ---------------------------------------------------------------- the debug log

// Appends line to a log file as one write (O_APPEND, so lines of threads and processes never
// interleave). Never blocks and never follows a symbolic link at the file itself; a missing
// folder, a link, or anything but a regular file drops the line (false). On Windows: one
// WriteFile with FILE_APPEND_DATA; a reparse point at the file itself (a link or junction), a
// folder, anything but a disk file, and a path in a hostile form but a drive drop the line.
TONWERK_PLATFORM_API bool AppendLine(std::string_view windowsPath, std::string_view line);

// ---------------------------------------------------------------- texts

// The runtime's multibyte conversion (mbstowcs): UTF-8 when the whole text is valid UTF-8
// (no overlong forms, surrogates or code points above U+10FFFF), else each byte as the
// character of the same code (Latin-1; on Windows the ANSI code page). UTF-16 gives surrogate
// pairs above U+FFFF; wchar_t is 32-bit on Linux and holds code points, 16-bit on Windows and
// holds UTF-16. Zero characters are kept.
TONWERK_PLATFORM_API std::u16string MultiByteToUtf16(std::string_view narrow);
TONWERK_PLATFORM_API std::wstring MultiByteToWide(std::string_view narrow);

// How a wide path reaches the file system: as UTF-8 (unpaired surrogates become U+FFFD).
TONWERK_PLATFORM_API std::string Utf16ToUtf8(std::u16string_view wide);
TONWERK_PLATFORM_API std::string WideToUtf8(std::wstring_view wide);

// ---------------------------------------------------------------- message boxes

// Shows a message box. On Linux: one line on standard error, MessageBoxLine and a line break;
// returns at once (nobody clicks). On Windows: a real box (MessageBoxW, no owner window, an OK
// button) that waits until it is closed; when the
// environment names TONWERK_MESSAGE_BOXES=stderr (hosts without a desktop, tests), the stderr
// line instead. Thread-safe: one box at a time.
TONWERK_PLATFORM_API void ShowMessageBox(std::string_view text, std::string_view caption);
// The same box without a caption of its own: on Windows MessageBoxA with no caption, so the
// system shows its default one (an empty caption above is an empty title); elsewhere as an
// empty caption.
TONWERK_PLATFORM_API void ShowMessageBox(std::string_view text);

// The line a message box shows, without a line break: "merrow_Tonwerk: " then the caption
// and ": " when there is a caption, then the text.
TONWERK_PLATFORM_API std::string MessageBoxLine(std::string_view text, std::string_view caption);

// Tests see every box through a hook; while one is set, boxes go to it instead of stderr.
using MessageBoxHook = std::function<void(const std::string& text, const std::string& caption)>;
TONWERK_PLATFORM_API void SetMessageBoxHook(MessageBoxHook hook);

// ---------------------------------------------------------------- process and system

// GetUserDefaultLocaleName (Windows: the system's answer): the first of LC_ALL, LC_CTYPE, LANG
// that is set and not empty; none set: "C", the classic locale.
TONWERK_PLATFORM_API std::string UserLocaleName();

#ifdef _WIN32
// Each byte of a narrow text lowered as the named Windows locale ("en-US") lowers the character
// of its ANSI code page; a byte without a single-byte lower case stays. Nothing when the name
// is no locale. The C++ runtime here knows only the classic locale by name, so the releases'
// locale-dependent lowering comes here on Windows.
TONWERK_PLATFORM_API std::optional<std::string> LowerInLocale(std::string_view text, const std::string& localeName);
#endif

// The current directory; nothing when it cannot be read (for example removed) or is longer
// than capacity - 1 characters.
TONWERK_PLATFORM_API std::optional<std::string> CurrentDirectory(std::size_t capacity);

struct TimeOfDay {
    int hour;
    int minute;
    int second;
};
TONWERK_PLATFORM_API TimeOfDay LocalTimeOfDay();

// FormatMessage: Win32-facility codes (0x8007xxxx) give the strerror text of the matching
// errno (Win32 errors without an errno have none), the audio layer's codes 0x88960001 to
// 0x88960004 their own text; other codes (E_FAIL, ...) have none. On Windows the audio layer's
// codes keep their own text and every other code is the system's FormatMessage text, if any.
// The text ends with "\r\n", as system texts do.
TONWERK_PLATFORM_API std::optional<std::string> SystemMessage(std::int32_t hresult);

// Keeps the module (DLL) that holds the platform layer loaded until the process ends: its
// output thread and detached playback threads may outlive the Lua state that loaded it, and a
// state unloads its C modules when it closes. On Windows the first call pins the DLL; Linux
// links the modules with -z nodelete instead, so it does nothing there.
TONWERK_PLATFORM_API void KeepModuleLoaded();

// Whether a handler registered with std::atexit by this layer runs while the process's other
// threads still run: so on Linux and in a Windows program, but not in a Windows DLL, whose
// handlers run when the process detaches it, after Windows has ended every other thread.
TONWERK_PLATFORM_API bool AtExitRunsBeforeThreadsEnd();

}  // namespace tonwerk::platform
