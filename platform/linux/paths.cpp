// Windows-style paths on a Linux file system: either separator, the text rules of Windows,
// names found without regard to case, and whether a path stays inside the asset tree.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/internal.h"
#include "platform/folder_listing.h"
#include "platform/platform.h"

namespace tonwerk::platform {

namespace {

using detail::IsSeparator;
using detail::WindowsComponents;

// Names are compared as the runtime reads them (UTF-8, else Latin-1), so a Latin-1 name in a
// configuration also finds the UTF-8 name on disk.
std::u32string FoldedName(std::string_view name) {
    std::u32string folded = detail::DecodeMultiByte(name);
    for (auto& c : folded) c = detail::FoldCase(c);
    return folded;
}

bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.empty() ? "." : path.c_str(), &info) == 0;
}

// The entry of directory that equals name without regard to case; the smallest in byte
// order when several do, so the choice does not depend on the order of readdir.
std::optional<std::string> FindCaseVariant(const std::string& directory, std::string_view name) {
    // A tool that asks about many names (tonwerk check) reads each folder once.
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

}  // namespace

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

bool IsInTree(std::string_view windowsPath, std::string_view tree) {
    // Content that Windows would read as a host, a device or a stream is refused here too: it
    // plays the same on both.
    if (HostileWindowsForm(windowsPath) != WindowsForm::None) return false;
    const std::optional<std::string> root = RealPath(ResolvePath(tree));
    if (!root) return false;
    const std::optional<std::string> real = RealPathOfPossiblyMissing(ResolvePath(windowsPath));
    if (!real) return false;
    if (*real == *root) return true;
    const std::string below = root->back() == '/' ? *root : *root + '/';
    return real->compare(0, below.size(), below) == 0;
}

}  // namespace tonwerk::platform
