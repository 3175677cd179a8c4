// The text rules of Windows paths, applied before any disk is asked: the same on every platform.
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/internal.h"
#include "platform/platform.h"

namespace tonwerk::platform {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool IsLetter(char c) { return (Lower(c) >= 'a' && Lower(c) <= 'z'); }

// The digits that follow COM and LPT in a device name: 0 to 9 and the superscripts 1, 2, 3
// (as UTF-8 or as single Latin-1 bytes, the two ways content writes them).
bool IsDeviceDigit(std::string_view rest) {
    if (rest.size() == 1) {
        const auto c = static_cast<unsigned char>(rest[0]);
        return (c >= '0' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3;
    }
    return rest == "\xC2\xB9" || rest == "\xC2\xB2" || rest == "\xC2\xB3";
}

// Whether one component names a device: Windows takes the part before the first dot, with
// trailing blanks dropped, so "con", "CON.wav", "Con .txt" and "nul..." all name one.
bool IsReservedComponent(std::string_view component) {
    std::string_view base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    std::string lower;
    for (char c : base) lower.push_back(Lower(c));
    for (const char* name : {"con", "prn", "aux", "nul", "conin$", "conout$"})
        if (lower == name) return true;
    if (lower.size() < 4) return false;
    const std::string_view head = std::string_view(lower).substr(0, 3);
    return (head == "com" || head == "lpt") && IsDeviceDigit(std::string_view(lower).substr(3));
}

}  // namespace

WindowsForm HostileWindowsForm(std::string_view path) {
    using detail::IsSeparator;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        // "\\.\" and "\\?\" reach devices and raw paths; anything else names a host.
        if (path.size() >= 3 && (path[2] == '.' || path[2] == '?') && (path.size() == 3 || IsSeparator(path[3])))
            return WindowsForm::DevicePath;
        return WindowsForm::NetworkPath;
    }
    if (path.size() >= 4 && IsSeparator(path[0]) && path[1] == '?' && path[2] == '?' && IsSeparator(path[3]))
        return WindowsForm::DevicePath;
    const bool drive = path.size() >= 2 && IsLetter(path[0]) && path[1] == ':';
    std::size_t start = drive ? 2 : 0;
    bool reserved = false;
    while (start <= path.size() && !reserved) {
        std::size_t end = start;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        reserved = IsReservedComponent(path.substr(start, end - start));
        start = end + 1;
    }
    if (reserved) return WindowsForm::ReservedName;
    if (path.find(':', drive ? 2 : 0) != std::string_view::npos) return WindowsForm::DataStream;
    return drive ? WindowsForm::DrivePath : WindowsForm::None;
}

namespace detail {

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

// A mode that only reads ("r", "rb", no "+"; none means "r") opens content.
bool ReadsOnly(const char* mode) {
    if (!mode) return true;
    if (mode[0] != 'r') return false;
    for (const char* p = mode; *p && *p != ','; ++p)
        if (*p == '+') return false;
    return true;
}

}  // namespace detail

}  // namespace tonwerk::platform
