// Temporary folders for tests: a unique folder under the system temp dir that is removed,
// with everything in it, when the TempDir goes out of scope.
#pragma once

#include <string>
#include <string_view>

namespace tonwerk::testing {

class TempDir {
public:
    TempDir();   // creates the folder; fails the test (and throws) when it cannot
    ~TempDir();  // removes it recursively

    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The absolute path of the folder, without a trailing '/'.
    const std::string& Path() const { return path; }

    // Path() + "/" + relative.
    std::string operator/(std::string_view relative) const;

    // Writes bytes to relative (forward slashes), making missing parent folders first.
    // Returns the full path of the file.
    std::string Write(std::string_view relative, std::string_view bytes) const;

    // Makes the folder relative and its missing parents. Returns its full path.
    std::string MakeDir(std::string_view relative) const;

private:
    std::string path;
};

// Changes the current directory for its lifetime and back at the end.
class ScopedCurrentDirectory {
public:
    explicit ScopedCurrentDirectory(const std::string& directory);
    ~ScopedCurrentDirectory();

    ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
    ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

private:
    std::string previous;
};

}  // namespace tonwerk::testing
