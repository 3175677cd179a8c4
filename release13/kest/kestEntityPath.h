// kest::Entity::Path: a parsed relative path (directories, name, extension) whose FullPath,
// backslash-separated, is what every file access of release 1.3 opens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "release13/kest/kestHash.h"

namespace kest::Entity {

class Path {
public:
    Path() = default;
    Path(const char* narrow);          // NOLINT: implicit, so any text can stand for a path
    Path(const std::u16string& wide);  // NOLINT

    // Parses '/'- or '\\'-separated text: blanks around components and empty components go,
    // a trailing separator makes it a directory path. Everything is reset first, hashedName too.
    void Set(const std::string& narrow);
    void Set(const std::u16string& wide);
    void SetDirectory(const std::u16string& wide);
    void SetName(const std::u16string& wide);
    void SetExtension(const std::u16string& wide);

    std::u16string Name() const { return name; }
    std::u16string Extension() const { return extension; }
    std::u16string FileName() const;
    std::u16string DirectoryString() const;
    std::u16string FullPath() const;
    // A bare file name, or a path that starts with "." or "..", resolved against the current
    // directory: rooted ('\\' first), with "." and ".." applied ('..' never climbs above the
    // root). Any other path, and every path when the current directory cannot be read: FullPath.
    std::u16string AbsolutePath() const;

    bool HasName() const { return !name.empty(); }
    bool HasExtension() const { return !extension.empty(); }
    bool HasDirectories() const { return !directories.empty(); }
    bool IsBareFileName() const { return HasName() && HasExtension() && !HasDirectories(); }

    void Clear();

    std::vector<std::u16string> directories;
    std::u16string name;
    std::u16string extension;
    std::uint32_t firstDirectory = 0;
    kestHashedName hashedName;
};

}  // namespace kest::Entity
