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
// separate; where a component does not exist with the exact letter case, an entry of the
// same name without regard to case is taken (the exact name always wins). Components that
// do not exist at all are kept as written, so the result also serves to create a file.
TONWERK_PLATFORM_API std::string ResolvePath(std::string_view windowsPath);

// fopen of a Windows-style path (UTF-8), resolved as above. Null when it cannot be opened.
TONWERK_PLATFORM_API std::FILE* OpenFile(std::string_view windowsPath, const char* mode);

// ---------------------------------------------------------------- whole-file reading

// A file opened for reading, copied by the caller through read-only mapped windows, as
// CreateFileW / GetFileSizeEx / CreateFileMappingW / MapViewOfFile do on Windows.
class TONWERK_PLATFORM_API MappedFile {
public:
    // Opens the file for reading; null when it cannot be opened (missing, a folder, no access).
    static std::unique_ptr<MappedFile> Open(std::string_view windowsPath);
    ~MappedFile();  // unmaps nothing (views are the caller's) and closes the file

    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::uint64_t Size() const { return size; }

    // A read-only mapping of the whole file. Fails for an empty file, as on Windows.
    bool CreateMapping();

    // A read-only view of length bytes at offset; null when the mapping does not exist or
    // the window does not lie within the file.
    const std::uint8_t* MapView(std::uint64_t offset, std::size_t length);
    void UnmapView(const std::uint8_t* view, std::size_t length);

private:
    MappedFile(int descriptor, std::uint64_t size);
    int descriptor;
    std::uint64_t size;
    bool mapped = false;
};

// ---------------------------------------------------------------- texts

// The runtime's multibyte conversion (mbstowcs): UTF-8 when the text is valid UTF-8, else
// each byte as the character of the same code.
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

// The current directory; nothing when it cannot be read or is longer than capacity - 1.
TONWERK_PLATFORM_API std::optional<std::string> CurrentDirectory(std::size_t capacity);

struct TimeOfDay {
    int hour;
    int minute;
    int second;
};
TONWERK_PLATFORM_API TimeOfDay LocalTimeOfDay();

// FormatMessage: Win32-facility codes (0x8007xxxx) give the strerror text of the matching
// errno, the audio layer's codes (0x8896xxxx) their own text; other codes have none.
// The text ends with "\r\n", as system texts do.
TONWERK_PLATFORM_API std::optional<std::string> SystemMessage(std::int32_t hresult);

}  // namespace tonwerk::platform
