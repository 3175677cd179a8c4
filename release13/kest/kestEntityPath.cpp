#include "release13/kest/kestEntityPath.h"

#include "platform/platform.h"
#include "release13/kest/kestText.h"

namespace kest::Entity {

namespace {

// Steps shared by Set and SetDirectory: trim, turn slashes into backslashes, cut at the
// backslashes, drop blank components.
kestWideStrings Components(const std::u16string& text, std::u16string& normalised) {
    normalised = kestReplace(kestTrim(text), u"/", u"\\", true, false);
    kestWideStrings components = kestSplit(normalised, u'\\', true, true);
    // Without any backslash the split hands back the text whole, blank or not.
    kestRemoveEmpty(components);
    return components;
}

}  // namespace

Path::Path(const char* narrow) {
    if (narrow != nullptr) Set(std::string(narrow));
}

Path::Path(const std::u16string& wide) { Set(wide); }

void Path::Set(const std::string& narrow) { Set(kestToWide(narrow)); }

void Path::Set(const std::u16string& wide) {
    directories.clear();
    name.clear();
    extension.clear();
    firstDirectory = 0;
    // A path that names no file must not keep the previous file's name.
    hashedName = kestHashedName();
    if (wide.empty()) return;

    std::u16string normalised;
    kestWideStrings components = Components(wide, normalised);
    if (normalised.empty() || components.empty()) return;

    if (normalised.back() == u'\\') {
        directories = std::move(components);
        return;
    }

    const std::u16string fileName = std::move(components.back());
    components.pop_back();
    const std::size_t dot = fileName.rfind(u'.');
    if (dot == std::u16string::npos) {
        name = fileName;
    } else {
        name = fileName.substr(0, dot);
        extension = fileName.substr(dot + 1);
    }
    hashedName = kestHashedName(fileName);
    directories = std::move(components);
}

void Path::SetDirectory(const std::u16string& wide) {
    std::u16string normalised;
    directories = Components(wide, normalised);
    firstDirectory = 0;
}

void Path::SetName(const std::u16string& wide) {
    name = wide;
    hashedName = kestHashedName(FileName());
}

void Path::SetExtension(const std::u16string& wide) {
    extension = wide;
    hashedName = kestHashedName(FileName());
}

std::u16string Path::FileName() const {
    if (name.empty() && extension.empty()) return {};
    return name + u'.' + extension;
}

std::u16string Path::DirectoryString() const {
    std::u16string text;
    for (std::size_t i = firstDirectory; i < directories.size(); ++i) {
        text += directories[i];
        text += u'\\';
    }
    return text;
}

std::u16string Path::FullPath() const { return DirectoryString() + FileName(); }

std::u16string Path::AbsolutePath() const {
    // A path that names its folders already is kept; only a bare file name and a path that
    // starts at "." or ".." are taken from the current directory.
    const bool fromCurrentDirectory = directories.size() <= firstDirectory || directories[firstDirectory] == u"." ||
                                      directories[firstDirectory] == u"..";
    if (!fromCurrentDirectory) return FullPath();

    const std::optional<std::string> current = tonwerk::platform::CurrentDirectory(2048);
    if (!current) return FullPath();

    Path base;
    base.SetDirectory(kestToWide(*current));
    std::vector<std::u16string> resolved = base.directories;
#ifdef _WIN32
    // The current directory starts at its drive ("C:\..."), which is the root.
    const std::size_t root = !resolved.empty() && resolved[0].size() == 2 && resolved[0][1] == u':' ? 1 : 0;
#else
    const std::size_t root = 0;
#endif
    // "." stays where it is and ".." climbs one level (never above the root).
    for (std::size_t i = firstDirectory; i < directories.size(); ++i) {
        if (directories[i] == u".") continue;
        if (directories[i] == u"..") {
            if (resolved.size() > root) resolved.pop_back();
            continue;
        }
        resolved.push_back(directories[i]);
    }

    // The current directory is rooted ("/..." or a drive), and the result keeps that root.
    std::u16string text = root ? u"" : u"\\";
    for (const std::u16string& directory : resolved) {
        text += directory;
        text += u'\\';
    }
    return text + FileName();
}

void Path::Clear() {
    directories.clear();
    name.clear();
    extension.clear();
    firstDirectory = 0;
    hashedName = kestHashedName();
}

}  // namespace kest::Entity
