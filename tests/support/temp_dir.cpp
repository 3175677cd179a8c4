/*
 * Gives a test a new folder of its own, removed with its contents at the end, and a current
 * directory changed for one scope. The TempDir constructor settles the path on which the other
 * methods build. Errors during setup or writing go through Fail, which throws; the destructors do
 * not call it.
 */
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace tonwerk::testing {

namespace {

// ADD_FAILURE only records the failure and lets the code run on; the throw stops the test.
[[noreturn]] void Fail(const std::string& what) {
    ADD_FAILURE() << what;
    throw std::runtime_error(what);
}

// Folders that exist already are no error.
void MakeParents(const fs::path& target) {
    std::error_code error;
    fs::create_directories(target, error);
    if (error) Fail("cannot create " + target.string() + ": " + error.message());
}

}  // namespace

TempDir::TempDir() {
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error) base = "/tmp";
#ifdef _WIN32
    // No mkdtemp: a random name, until one is new.
    std::random_device random;
    // create_directory returns false for a name already taken, so path is set only to a folder
    // made here.
    for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
        const fs::path candidate = base / ("tonwerk-test-" + std::to_string(random()));
        if (fs::create_directory(candidate, error)) path = candidate.u8string();
    }
    if (path.empty()) Fail("cannot create a folder in " + base.string());
#else
    std::string pattern = (base / "tonwerk-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer that ends in a null.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) Fail("mkdtemp failed: " + std::string(std::strerror(errno)));
    path = name.data();
#endif
}

TempDir::~TempDir() {
    std::error_code error;
    // Tests may leave folders without write or search permission behind.
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // A separate error code, so that trouble with one entry does not end the loop. Links are
        // left out because a change of permissions would reach their target, perhaps outside the
        // folder. A folder gets its permissions before the iterator steps into it.
        std::error_code ignored;
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    // The iterator visits what is inside, not the folder itself.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(path, error);
}

std::string TempDir::operator/(std::string_view relative) const { return path + "/" + std::string(relative); }

// Names are UTF-8 on every platform (on Windows a plain std::string path would be read in the
// ANSI code page).
std::string TempDir::Write(std::string_view relative, std::string_view bytes) const {
    fs::path target = fs::u8path(path) / fs::u8path(std::string(relative));
    if (target.has_parent_path()) MakeParents(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write that fails only then, as on a full disk, is caught by
    // the check below.
    out.close();
    if (!out) Fail("cannot write " + target.u8string());
    return target.u8string();
}

std::string TempDir::MakeDir(std::string_view relative) const {
    fs::path target = fs::u8path(path) / fs::u8path(std::string(relative));
    MakeParents(target);
    return target.u8string();
}

// The current directory belongs to the whole process, other threads included, so nested scopes
// must end in reverse order.
ScopedCurrentDirectory::ScopedCurrentDirectory(const std::string& directory) {
    std::error_code error;
    previous = fs::current_path(error).string();
    if (error) Fail("cannot read the current directory: " + error.message());
    if (chdir(directory.c_str()) != 0) Fail("cannot change to " + directory + ": " + std::strerror(errno));
}

ScopedCurrentDirectory::~ScopedCurrentDirectory() {
    // A destructor should not throw, so a failure is only recorded.
    if (chdir(previous.c_str()) != 0)
        ADD_FAILURE() << "cannot change back to " << previous << ": " << std::strerror(errno);
}

}  // namespace tonwerk::testing
