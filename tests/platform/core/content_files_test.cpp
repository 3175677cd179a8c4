// The rules for everything content names: only regular files, never a blocking open, sizes
// bounded, a file that ends early is a failed read; and the debug log's appended lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/platform.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using tonwerk::platform::ReadStatus;
using tonwerk::testing::TempDir;

struct ContentCase {
    const char* name;
    std::function<void(const TempDir&)> arrange;  // makes "content" in the folder
    ReadStatus status;
    std::size_t size;  // bytes read when Ok
};

void PrintTo(const ContentCase& c, std::ostream* out) { *out << c.name; }

void Link(const TempDir& dir, const char* target) { ASSERT_EQ(symlink(target, (dir / "content").c_str()), 0); }

const std::uint64_t kLimit = tonwerk::platform::kWholeFileLimit;

const ContentCase kContentCases[] = {
    {"RegularFile", [](const TempDir& dir) { dir.Write("content", "<Tonwerk/>"); }, ReadStatus::Ok, 10},
    {"EmptyFile", [](const TempDir& dir) { dir.Write("content", ""); }, ReadStatus::Ok, 0},
    {"AtTheLimit", [](const TempDir& dir) { dir.Write("content", std::string(kLimit, 'x')); }, ReadStatus::Ok, kLimit},
    {"OverTheLimit", [](const TempDir& dir) { dir.Write("content", std::string(kLimit + 1, 'x')); },
     ReadStatus::TooLarge, 0},
    {"LinkToARegularFile",
     [](const TempDir& dir) {
         dir.Write("target", "abc");
         Link(dir, "target");
     },
     ReadStatus::Ok, 3},
    {"Missing", [](const TempDir&) {}, ReadStatus::NotFound, 0},
    {"Folder", [](const TempDir& dir) { dir.MakeDir("content"); }, ReadStatus::NotFound, 0},
    {"Fifo", [](const TempDir& dir) { ASSERT_EQ(mkfifo((dir / "content").c_str(), 0644), 0); }, ReadStatus::NotFound,
     0},
    {"LinkToDevZero", [](const TempDir& dir) { Link(dir, "/dev/zero"); }, ReadStatus::NotFound, 0},
    {"LinkToDevNull", [](const TempDir& dir) { Link(dir, "/dev/null"); }, ReadStatus::NotFound, 0},
};

class ContentFiles : public ::testing::TestWithParam<ContentCase> {};

// The whole-file read, the fopen for reading and the windowed file agree on what is content.
TEST_P(ContentFiles, OnlyRegularFilesWithinTheLimitAreRead) {
    const ContentCase& c = GetParam();
    TempDir dir;
    c.arrange(dir);
    if (HasFatalFailure()) return;
    const std::string path = dir / "content";

    const tonwerk::platform::WholeFile whole = tonwerk::platform::ReadWholeFile(path);
    EXPECT_EQ(whole.status, c.status) << tonwerk::platform::ReadStatusText(whole);
    EXPECT_EQ(whole.bytes.size(), c.size);
    if (c.status != ReadStatus::Ok) {
        EXPECT_FALSE(tonwerk::platform::ReadStatusText(whole).empty());
    }

    const bool content = c.status != ReadStatus::NotFound;
    std::FILE* file = tonwerk::platform::OpenFile(path, "rb");
    EXPECT_EQ(file != nullptr, content);
    if (file) std::fclose(file);
    EXPECT_EQ(tonwerk::platform::MappedFile::Open(path) != nullptr, content);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ContentFiles, ::testing::ValuesIn(kContentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file cut short after it was opened (the seam stands in for another process): the
// whole-file read and the windowed reads fail; nothing is delivered short.
TEST(ContentFiles, FileShortenedWhileItIsReadIsAFailedRead) {
    TempDir dir;
    const std::string bytes(300000, 'w');
    const std::string path = dir.Write("sound.wav", bytes);
    setenv("TONWERK_TEST_SHRINK_AT", "100000", 1);
    const tonwerk::platform::WholeFile whole = tonwerk::platform::ReadWholeFile(path);
    EXPECT_EQ(whole.status, ReadStatus::ReadError);
    EXPECT_TRUE(whole.bytes.empty());

    dir.Write("sound.wav", bytes);
    auto file = tonwerk::platform::MappedFile::Open(path);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->CreateMapping());
    std::string head(4096, '\0');
    EXPECT_TRUE(file->Read(0, head.data(), head.size()));  // within the first 100000 bytes
    std::string rest(200000, '\0');
    EXPECT_FALSE(file->Read(4096, rest.data(), rest.size()));
    EXPECT_EQ(file->MapView(0, 150000), nullptr);
    unsetenv("TONWERK_TEST_SHRINK_AT");
    EXPECT_EQ(tonwerk::testing::ReadFile(path).size(), 100000u);
}

// ---------------------------------------------------------------- the debug log

struct LogCase {
    const char* name;
    std::function<void(const TempDir&)> arrange;  // prepares "log.txt"
    bool written;
};

void PrintTo(const LogCase& c, std::ostream* out) { *out << c.name; }

const LogCase kLogCases[] = {
    {"NewFile", [](const TempDir&) {}, true},
    {"ExistingFile", [](const TempDir& dir) { dir.Write("log.txt", "before\n"); }, true},
    {"LinkToAFile",
     [](const TempDir& dir) {
         dir.Write("other.txt", "");
         ASSERT_EQ(symlink("other.txt", (dir / "log.txt").c_str()), 0);
     },
     false},
    {"DanglingLink", [](const TempDir& dir) { ASSERT_EQ(symlink("nowhere.txt", (dir / "log.txt").c_str()), 0); },
     false},
    {"FifoWithoutReader", [](const TempDir& dir) { ASSERT_EQ(mkfifo((dir / "log.txt").c_str(), 0644), 0); }, false},
    {"Folder", [](const TempDir& dir) { dir.MakeDir("log.txt"); }, false},
};

class LogLines : public ::testing::TestWithParam<LogCase> {};

TEST_P(LogLines, AreAppendedOnlyToARegularFile) {
    const LogCase& c = GetParam();
    TempDir dir;
    c.arrange(dir);
    if (HasFatalFailure()) return;
    const std::string before = c.written ? tonwerk::testing::ReadFile(dir / "log.txt") : std::string();
    EXPECT_EQ(tonwerk::platform::AppendLine(dir / "log.txt", "one line\r\n"), c.written);
    if (c.written) {
        EXPECT_EQ(tonwerk::testing::ReadFile(dir / "log.txt"), before + "one line\r\n");
    }
    // Nothing reaches what a link names, and no file appears where a dangling one points.
    if (!c.written) {
        EXPECT_EQ(tonwerk::testing::ReadFile(dir / "other.txt"), "");
        EXPECT_NE(access((dir / "nowhere.txt").c_str(), F_OK), 0);
    }
}

TEST(LogLines, MissingFolderDropsTheLine) {
    TempDir dir;
    EXPECT_FALSE(tonwerk::platform::AppendLine(dir / "Assets/missing/log.txt", "x\r\n"));
    EXPECT_NE(access((dir / "Assets").c_str(), F_OK), 0);
}

// A FIFO that somebody reads is still not a log: the line does not go down the pipe.
TEST(LogLines, FifoWithAReaderIsRefused) {
    TempDir dir;
    const std::string fifo = dir / "log.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(tonwerk::platform::AppendLine(fifo, "x\r\n"));
    char byte;
    EXPECT_LE(read(reader, &byte, 1), 0);
    close(reader);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LogLines, ::testing::ValuesIn(kLogCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
