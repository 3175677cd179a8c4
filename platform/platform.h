// The non-audio platform calls that the releases make, in place of Win32 and its runtime:
// files read through mapped windows, Windows-style paths, narrow/wide texts, message boxes,
// the user's locale, the current directory, local time and HRESULT texts.
// One Linux implementation: platform_linux.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#define TONWERK_PLATFORM_API __attribute__((visibility("default")))

namespace tonwerk::platform {

// ---------------------------------------------------------------- paths

// The name to hand to the file system for a Windows-style path (UTF-8): both '\' and '/'
// separate and doubled separators collapse; a relative path stays relative to the current
// directory. Where a component does not exist with the exact letter case, an entry of the
// same name without regard to case is taken (ASCII, Latin, Greek, Cyrillic and Armenian
// letters; names compared as MultiByteToUtf16 reads them); the exact name always wins, and
// of several variants the smallest in byte order. Components that do not exist at all are
// kept as written, so the result also serves to create a file. A trailing separator stays.
TONWERK_PLATFORM_API std::string ResolvePath(std::string_view windowsPath);

// Gives memory that was freed back to the system. A playback thread calls it after a load: the
// loader's freed temporary copies would otherwise stay with the thread's malloc arena for good.
TONWERK_PLATFORM_API void ReturnFreedMemory();

// fopen of a Windows-style path (UTF-8), resolved as above, with the descriptor closed on
// exec; Windows' "t" is ignored. Null when it cannot be opened, with errno set; a folder
// fails with EISDIR in every mode, as on Windows.
TONWERK_PLATFORM_API std::FILE* OpenFile(std::string_view windowsPath, const char* mode);

// ---------------------------------------------------------------- whole-file reading

// A file opened for reading, copied by the caller through read-only mapped windows, as
// CreateFileW / GetFileSizeEx / CreateFileMappingW / MapViewOfFile do on Windows.
class TONWERK_PLATFORM_API MappedFile {
public:
    // Opens the file for reading (sequential-read hint); null when it cannot be opened
    // (missing, no access, or not a regular file: a folder, a FIFO, a device).
    // Share mode 0 is not emulated: others may open the file meanwhile.
    static std::unique_ptr<MappedFile> Open(std::string_view windowsPath);
    ~MappedFile();  // unmaps nothing (views are the caller's) and closes the file

    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::uint64_t Size() const { return size; }

    // A read-only mapping of the whole file. Fails for an empty file, as on Windows.
    bool CreateMapping();

    // A read-only view of length bytes at offset (any offset, aligned or not); null when the
    // mapping does not exist, length is 0 or the window does not lie within the file.
    const std::uint8_t* MapView(std::uint64_t offset, std::size_t length);
    // Unmaps a view with the length it was mapped with; null is ignored. Views stay valid
    // after the MappedFile is gone, as on Windows, until they are unmapped.
    void UnmapView(const std::uint8_t* view, std::size_t length);

private:
    MappedFile(int descriptor, std::uint64_t size);
    int descriptor;
    std::uint64_t size;
    bool mapped = false;
};

// ---------------------------------------------------------------- texts

// The runtime's multibyte conversion (mbstowcs): UTF-8 when the whole text is valid UTF-8
// (no overlong forms, surrogates or code points above U+10FFFF), else each byte as the
// character of the same code (Latin-1). UTF-16 gives surrogate pairs above U+FFFF; wchar_t
// is 32-bit here and holds code points. Zero characters are kept.
TONWERK_PLATFORM_API std::u16string MultiByteToUtf16(std::string_view narrow);
TONWERK_PLATFORM_API std::wstring MultiByteToWide(std::string_view narrow);

// How a wide path reaches the file system: as UTF-8 (unpaired surrogates become U+FFFD).
TONWERK_PLATFORM_API std::string Utf16ToUtf8(std::u16string_view wide);
TONWERK_PLATFORM_API std::string WideToUtf8(std::wstring_view wide);

// ---------------------------------------------------------------- message boxes

// Shows a message box: one line on standard error, "merrow_Tonwerk: " then the caption and
// ": " when there is a caption, then the text. Returns at once (nobody clicks). Thread-safe.
TONWERK_PLATFORM_API void ShowMessageBox(std::string_view text, std::string_view caption);

// Tests see every box through a hook; while one is set, boxes go to it instead of stderr.
using MessageBoxHook = std::function<void(const std::string& text, const std::string& caption)>;
TONWERK_PLATFORM_API void SetMessageBoxHook(MessageBoxHook hook);

// ---------------------------------------------------------------- process and system

// GetUserDefaultLocaleName: the first of LC_ALL, LC_CTYPE, LANG that is set and not empty;
// none set: "C", the classic locale.
TONWERK_PLATFORM_API std::string UserLocaleName();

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
// 0x88960004 their own text; other codes (E_FAIL, ...) have none.
// The text ends with "\r\n", as system texts do.
TONWERK_PLATFORM_API std::optional<std::string> SystemMessage(std::int32_t hresult);

}  // namespace tonwerk::platform
