// Whole files copied through windows that the file object reads into memory of its own.
#include "platform/platform.h"
#include "tests/support/temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace {

using tonwerk::platform::MappedFile;
using tonwerk::testing::TempDir;

// Exercises MappedFile in the order its callers need: Open, then CreateMapping, then a MapView and
// UnmapView pair for each window, with the bytes compared against a generated pattern. Further
// tests cover opens that must be refused, paths in Windows form, the release of descriptors, and
// whether Identity tells a changed file from the one opened earlier. Each test works in a TempDir
// of its own, so no files pass from one test to another.
constexpr std::size_t kWindow = 131072;

// The size is the seed, so equal sizes give equal bytes. The identity cases rely on this: calling
// Pattern(100) twice makes two files that differ in nothing but which file they are.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 0x12345678u + static_cast<std::uint32_t>(size);
    for (auto& b : bytes) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat quickly: the
        // lowest byte comes round every 256 steps, so a view from the wrong page would still
        // match. The multiplication wraps at 32 bits, which is defined for unsigned types.
        b = static_cast<char>(state >> 24);
    }
    return bytes;
}

// The views expected are the size divided by kWindow, rounded up.
struct CopyCase {
    std::size_t size;
    int views;
};

class MappedFileCopy : public ::testing::TestWithParam<CopyCase> {};

// The way the file readers use it: windows of at most 128 KiB, front to back.
TEST_P(MappedFileCopy, WindowsGiveTheFilesBytes) {
    TempDir dir;
    const std::string bytes = Pattern(GetParam().size);
    dir.Write("sound.wav", bytes);

    auto file = MappedFile::Open(dir / "sound.wav");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->Size(), bytes.size());
    ASSERT_TRUE(file->CreateMapping());

    std::string copy(bytes.size(), '\0');
    int views = 0;
    for (std::uint64_t offset = 0; offset < file->Size(); offset += kWindow) {
        // The last window is only what remains: at 131073 bytes the second one is a single byte at
        // offset 131072. The minimum is taken in 64 bits and narrowed afterwards, when it can be
        // no more than kWindow.
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, file->Size() - offset));
        const std::uint8_t* view = file->MapView(offset, chunk);
        ASSERT_NE(view, nullptr) << "offset " << offset;
        std::memcpy(&copy[offset], view, chunk);
        file->UnmapView(view, chunk);
        ++views;
    }
    EXPECT_EQ(views, GetParam().views);
    // Compared as a bool so that a mismatch does not print up to 327680 bytes of binary.
    EXPECT_TRUE(copy == bytes);
}

// The sizes sit on the edges: one byte past 4096, exactly one window with no empty second one, one
// byte more, and two and a half windows (131072 + 131072 + 65536). The size is also the test's
// name, so each must be different.
INSTANTIATE_TEST_SUITE_P(Sizes, MappedFileCopy,
                         ::testing::Values(CopyCase{1, 1}, CopyCase{4097, 1}, CopyCase{kWindow, 1},
                                           CopyCase{kWindow + 1, 2}, CopyCase{kWindow * 5 / 2, 3}),
                         [](const auto& info) { return std::to_string(info.param.size); });

TEST(MappedFile, ViewsAtOffsetsThatAreNotPageAligned) {
    TempDir dir;
    const std::string bytes = Pattern(3 * 4096 + 10);
    dir.Write("a.bin", bytes);
    auto file = MappedFile::Open(dir / "a.bin");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->CreateMapping());
    // In a file of 12298 bytes, {4095, 2} straddles the first 4096-byte boundary, {4097, 5000}
    // runs to 9097 and so crosses the one at 8192, and the last two take the final byte and the
    // whole file.
    const struct {
        std::uint64_t offset;
        std::size_t length;
    } windows[] = {{1, 100}, {4095, 2}, {4097, 5000}, {bytes.size() - 1, 1}, {0, bytes.size()}};
    for (const auto& w : windows) {
        const std::uint8_t* view = file->MapView(w.offset, w.length);
        ASSERT_NE(view, nullptr) << w.offset;
        EXPECT_EQ(std::memcmp(view, bytes.data() + w.offset, w.length), 0) << w.offset;
        file->UnmapView(view, w.length);
    }
}

TEST(MappedFile, ViewsOutsideTheFileOrWithoutMappingAreNull) {
    TempDir dir;
    dir.Write("a.bin", Pattern(1000));
    auto file = MappedFile::Open(dir / "a.bin");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->MapView(0, 10), nullptr) << "no mapping yet";
    ASSERT_TRUE(file->CreateMapping());
    // 990 + 11 is 1001, one byte beyond the end: a window that fits only in part is refused, not
    // shortened.
    EXPECT_EQ(file->MapView(990, 11), nullptr);
    EXPECT_EQ(file->MapView(1000, 1), nullptr);
    EXPECT_EQ(file->MapView(5000, 1), nullptr);
    // The sum wraps to 1, which a check on offset + length alone would let through.
    EXPECT_EQ(file->MapView(std::numeric_limits<std::uint64_t>::max(), 2), nullptr) << "offset + length wraps";
    EXPECT_EQ(file->MapView(1, std::numeric_limits<std::size_t>::max()), nullptr);
    EXPECT_EQ(file->MapView(0, 0), nullptr);
}

TEST(MappedFile, EmptyFileOpensButCannotBeMapped) {
    TempDir dir;
    dir.Write("empty.wav", "");
    auto file = MappedFile::Open(dir / "empty.wav");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Size(), 0u);
    EXPECT_FALSE(file->CreateMapping());
    EXPECT_EQ(file->MapView(0, 1), nullptr);
}

// Root reads anything, so as root the open is tried by a child that has given up root.
bool OpenFailsWithoutAccess(const std::string& path) {
    if (geteuid() != 0) return MappedFile::Open(path) == nullptr;
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it.
        const bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
        // _exit skips the exit handlers and stdio buffers inherited from the test process, which
        // would otherwise run or be flushed twice. Status 0 needs both the dropped rights and the
        // refused open.
        _exit(dropped && MappedFile::Open(path) == nullptr ? 0 : 1);
    }
    int status = 0;
    // A failed fork, or a child ended by a signal, counts as false, so the test fails instead of
    // passing unproven.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(MappedFile, OpenFailsForMissingFilesFoldersAndNoAccess) {
    TempDir dir;
    dir.MakeDir("Folder");
    const std::string locked = dir.Write("locked.wav", "data");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);  // only the file's own mode keeps others out

    EXPECT_EQ(MappedFile::Open(dir / "missing.wav"), nullptr);
    EXPECT_EQ(MappedFile::Open(dir / "Folder"), nullptr);
    EXPECT_EQ(MappedFile::Open(dir / "Folder\\"), nullptr);
    EXPECT_TRUE(OpenFailsWithoutAccess(locked));
}

TEST(MappedFile, OpensThroughAWindowsPath) {
    TempDir dir;
    const std::string bytes = Pattern(300);
    dir.Write("Assets/Files/Horn.wav", bytes);
    auto file = MappedFile::Open(dir.Path() + "\\assets\\FILES\\horn.WAV");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Size(), 300u);
}

// The count includes "." and ".." and the descriptor opendir itself holds, so only the difference
// between two calls means anything.
int OpenDescriptors() {
    int count = 0;
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) return -1;
    while (readdir(fds)) ++count;
    closedir(fds);
    return count;
}

TEST(MappedFile, ClosesTheFile) {
    TempDir dir;
    dir.Write("a.bin", Pattern(10));
    const int before = OpenDescriptors();
    // Each round's file is released at the end of the loop body; one descriptor leaked per round
    // would show as 20 more.
    for (int i = 0; i < 20; ++i) {
        auto file = MappedFile::Open(dir / "a.bin");
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(file->CreateMapping());
        const std::uint8_t* view = file->MapView(0, 10);
        ASSERT_NE(view, nullptr);
        file->UnmapView(view, 10);
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

// A file's identity, from the handle that reads it, against the same file seen again after
// one change: what tells a file rewritten since it was loaded from the one that was loaded.
struct IdentityCase {
    const char* name;
    void (*change)(const TempDir& dir);  // between the first open of a.bin and the second
    const char* second;                  // what is opened the second time
    bool same;
};

// Moves the file's time of last write by a second, so that a clock coarser than the test's
// writes cannot hide a write.
void MoveModifiedTime(const std::string& path, long seconds) {
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // UTIME_OMIT leaves the access time alone, and keeping the nanoseconds makes the shift exactly
    // whole seconds, backwards when negative.
    const timespec times[2] = {{0, UTIME_OMIT}, {info.st_mtim.tv_sec + seconds, info.st_mtim.tv_nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// HardLink expects a match although link() updates the inode's change time, so an identity can
// rest neither on the name nor on that time.
const IdentityCase kIdentityCases[] = {
    {"OpenedAgain", [](const TempDir&) {}, "a.bin", true},
    {"HardLink", [](const TempDir& dir) { ASSERT_EQ(link((dir / "a.bin").c_str(), (dir / "b.bin").c_str()), 0); },
     "b.bin", true},
    {"RewrittenInPlaceLonger", [](const TempDir& dir) { dir.Write("a.bin", Pattern(101)); }, "a.bin", false},
    {"RewrittenInPlaceSameSize",
     [](const TempDir& dir) {
         // One flipped bit keeps the size at 100, so the size cannot give the rewrite away.
         std::string bytes = Pattern(100);
         bytes[0] = static_cast<char>(bytes[0] ^ 1);
         dir.Write("a.bin", bytes);
         MoveModifiedTime(dir / "a.bin", 1);
     },
     "a.bin", false},
    {"TouchedOnly", [](const TempDir& dir) { MoveModifiedTime(dir / "a.bin", -1); }, "a.bin", false},
    {"ReplacedByRename",
     [](const TempDir& dir) {
         dir.Write("new.bin", Pattern(100));
         ASSERT_EQ(rename((dir / "new.bin").c_str(), (dir / "a.bin").c_str()), 0);
     },
     "a.bin", false},
    {"CopyWithTheSameTime",
     [](const TempDir& dir) {
         dir.Write("b.bin", Pattern(100));
         struct stat info {};
         ASSERT_EQ(stat((dir / "a.bin").c_str(), &info), 0);
         // With size and times equal to those of a.bin, only being another file sets the copy
         // apart.
         const timespec times[2] = {info.st_atim, info.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, (dir / "b.bin").c_str(), times, 0), 0);
     },
     "b.bin", false},
};

class FileIdentityOf : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(FileIdentityOf, TellsAChangedFileFromTheOneOpenedBefore) {
    TempDir dir;
    dir.Write("a.bin", Pattern(100));
    // Kept open to the end of the test, so the file system cannot give its inode number to the
    // file that replaces it.
    const auto first = MappedFile::Open(dir / "a.bin");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->Identity().has_value());
    const tonwerk::platform::FileIdentity before = *first->Identity();
    EXPECT_EQ(before.size, 100u);

    GetParam().change(dir);
    // A failed ASSERT inside the change returns only from that function, so the test has to stop
    // here itself.
    if (HasFatalFailure()) return;
    const auto mapped = MappedFile::Open(dir / GetParam().second);
    ASSERT_NE(mapped, nullptr);
    ASSERT_TRUE(mapped->Identity().has_value());
    EXPECT_EQ(*mapped->Identity() == before, GetParam().same);

    // The stdio handle of the loaders that read through one knows the file the same way.
    std::FILE* file = tonwerk::platform::OpenFile(dir / GetParam().second, "rb");
    ASSERT_NE(file, nullptr);
    const std::optional<tonwerk::platform::FileIdentity> identity = tonwerk::platform::IdentityOf(file);
    std::fclose(file);
    ASSERT_TRUE(identity.has_value());
    EXPECT_TRUE(*identity == *mapped->Identity());
}

INSTANTIATE_TEST_SUITE_P(Changes, FileIdentityOf, ::testing::ValuesIn(kIdentityCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
