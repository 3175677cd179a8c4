// Windows-style paths on Windows: the text rules applied before the system sees the path, and
// whether a path stays inside the asset tree, judged on the final path of what it opens.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/internal.h"
#include "platform/platform.h"
#include "platform/windows/win32.h"

namespace tonwerk::platform {

namespace {

using detail::IsSeparator;

// Opens a file or folder only to ask where it is: no access to its bytes, shared with every
// other opener, links and junctions followed.
HANDLE OpenToLocate(const std::wstring& name) {
    return CreateFileW(name.empty() ? L"." : name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::optional<std::wstring> FinalPathOf(const std::wstring& name) {
    const HANDLE handle = OpenToLocate(name);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<std::wstring> final = detail::FinalPath(handle);
    CloseHandle(handle);
    return final;
}

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The final path of a resolved path whose last components may not exist: the final path of
// the part that exists, then the rest as written. Nothing when a part that exists cannot be
// followed (a dangling or looping link) or cannot be asked.
std::optional<std::wstring> FinalPathOfPossiblyMissing(const std::wstring& path) {
    std::wstring existing = path;
    std::vector<std::wstring> missing;  // innermost last
    for (;;) {
        const HANDLE handle = OpenToLocate(existing);
        if (handle != INVALID_HANDLE_VALUE) {
            std::optional<std::wstring> final = detail::FinalPath(handle);
            CloseHandle(handle);
            if (!final) return std::nullopt;
            for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
                if (*it == L"..") return std::nullopt;  // left only at the start, and those exist
                if (final->empty() || final->back() != L'\\') *final += L'\\';
                *final += *it;
            }
            return final;
        }
        if (!IsMissing(GetLastError())) return std::nullopt;
        // A name that is there but leads nowhere is a dangling link, not a missing file.
        if (!existing.empty() && GetFileAttributesW(existing.c_str()) != INVALID_FILE_ATTRIBUTES) return std::nullopt;
        const std::size_t cut = existing.find_last_of(L'\\');
        if (existing.empty()) return std::nullopt;
        if (cut == std::wstring::npos) {
            missing.push_back(existing);
            existing.clear();
        } else {
            std::wstring parent = existing.substr(0, cut);
            // The root of a drive or of the current drive keeps its separator.
            if (parent.empty() || (parent.size() == 2 && parent[1] == L':')) parent += L'\\';
            if (parent == existing) return std::nullopt;  // a root that is not there
            missing.push_back(existing.substr(cut + 1));
            existing = std::move(parent);
        }
    }
}

bool EqualWithoutCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                                        static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

std::string ResolvePath(std::string_view windowsPath) {
    // Hosts and devices are refused by whoever opens them; the text stays as it is.
    const WindowsForm form = HostileWindowsForm(windowsPath);
    if (form == WindowsForm::NetworkPath || form == WindowsForm::DevicePath) return std::string(windowsPath);
    const bool drive =
        windowsPath.size() >= 2 && windowsPath[1] == ':' &&
        ((windowsPath[0] >= 'A' && windowsPath[0] <= 'Z') || (windowsPath[0] >= 'a' && windowsPath[0] <= 'z'));
    const std::string prefix = drive ? std::string(windowsPath.substr(0, 2)) : std::string();
    const std::string_view rest = windowsPath.substr(prefix.size());
    const bool absolute = !rest.empty() && IsSeparator(rest.front());
    const bool trailing = rest.size() > 1 && IsSeparator(rest.back());
    const std::vector<std::string_view> components = detail::WindowsComponents(rest, absolute);
    std::string resolved = prefix + (absolute ? "\\" : "");
    if (components.empty()) {
        if (absolute) return resolved;
        return windowsPath.empty() ? "" : prefix + ".";
    }
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0) resolved += '\\';
        resolved += components[i];
    }
    if (trailing) resolved += '\\';
    return resolved;
}

bool IsInTree(std::string_view windowsPath, std::string_view tree) {
    if (HostileWindowsForm(windowsPath) != WindowsForm::None) return false;
    const std::optional<std::wstring> root = FinalPathOf(detail::WideName(tree));
    if (!root) return false;
    std::wstring name = detail::WideName(windowsPath);
    while (name.size() > 1 && name.back() == L'\\' && name[name.size() - 2] != L':') name.pop_back();
    const std::optional<std::wstring> final = FinalPathOfPossiblyMissing(name);
    if (!final) return false;
    if (EqualWithoutCase(*final, *root)) return true;
    std::wstring below = *root;
    if (below.back() != L'\\') below += L'\\';
    return final->size() > below.size() && EqualWithoutCase(std::wstring_view(*final).substr(0, below.size()), below);
}

namespace detail {

std::wstring WideName(std::string_view windowsPath) { return MultiByteToWide(ResolvePath(windowsPath)); }

bool RefusedToOpen(std::string_view windowsPath) {
    const WindowsForm form = HostileWindowsForm(windowsPath);
    return form != WindowsForm::None && form != WindowsForm::DrivePath;
}

std::optional<std::wstring> FinalPath(HANDLE handle) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return std::nullopt;
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.assign(length + 1, L'\0');  // the size it needs, with its terminating zero
    }
    return std::nullopt;
}

}  // namespace detail

}  // namespace tonwerk::platform
