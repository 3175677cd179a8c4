// What the Win32 files of the platform layer share: wide names and the one way content opens.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tonwerk::platform::detail {

// The wide name that the system opens for a Windows-style path (UTF-8 when valid, else the
// ANSI code page), resolved as ResolvePath does.
std::wstring WideName(std::string_view windowsPath);

// Whether a path that is opened for its bytes has a form that must not reach the system: a
// host, a device or a stream. A drive is a place like any other here; the tree rule is
// IsInTree's.
bool RefusedToOpen(std::string_view windowsPath);

// The errno that stands for a Win32 error, EIO when none does.
int ErrnoOfError(DWORD error);

// Opens content for reading without blocking: a disk file that is not a folder, shared for
// reading only. INVALID_HANDLE_VALUE with *error (an errno: EISDIR for a folder, EINVAL for
// what is not a disk file, ENOENT for a hostile form) when it cannot be opened.
HANDLE OpenContent(std::string_view windowsPath, std::uint64_t* size, int* error);

// The final path of an opened file or folder, links and junctions followed ("\\?\C:\...").
std::optional<std::wstring> FinalPath(HANDLE handle);

}  // namespace tonwerk::platform::detail
