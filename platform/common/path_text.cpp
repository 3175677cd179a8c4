// The text rules of Windows paths, applied before any disk is asked: the same on every platform.
#include <string_view>
#include <vector>

#include "platform/common/internal.h"

namespace tonwerk::platform::detail {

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

}  // namespace tonwerk::platform::detail
