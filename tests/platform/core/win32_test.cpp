// The Win32 layer where it differs from Linux: the share mode of content, what counts as a disk
// file, the message-box switch, the debug log's appends, links and junctions out of the tree,
// wide names, and the system's own texts.
#include "platform/platform.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tonwerk::platform;
using tonwerk::testing::ScopedCurrentDirectory;
using tonwerk::testing::TempDir;

std::wstring Wide(const std::string& utf8) { return MultiByteToWide(utf8); }

std::string Contents(const std::string& utf8Path) {
    std::ifstream in(fs::path(Wide(utf8Path)), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A handle the test holds on a file, closed at the end.
struct Held {
    HANDLE handle;
    explicit Held(HANDLE h) : handle(h) {}
    ~Held() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    bool Open() const { return handle != INVALID_HANDLE_VALUE; }
};

HANDLE OpenForWriting(const std::string& path, DWORD share) {
    return CreateFileW(Wide(path).c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

class Win32Test : public ::testing::Test {
protected:
    void SetUp() override {
        horn = dir.Write("Assets/Files/horn.wav", std::string(1000, 'h'));
        dir.MakeDir("Assets/Files/sub");
    }
    TempDir dir;
    std::string horn;
};

// Under Wine: runs a Unix program with the Unix names of the given Windows names as its
// arguments, and waits until done() (Wine cannot wait for a Unix program itself). False outside
// Wine, or when done() does not come.
bool RunUnixProgram(const std::wstring& program, const std::wstring& options, const std::vector<std::wstring>& names,
                    const std::function<bool()>& done) {
    using UnixName = char* (*)(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return false;
    std::wstring command = program + options;
    for (const std::wstring& name : names) {
        char* unix = unixName(name.c_str());
        if (!unix) return false;
        command += L" \"" + MultiByteToWide(unix) + L"\"";
        HeapFree(GetProcessHeap(), 0, unix);
    }
    // Wine starts a Unix program as it starts a Windows one.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const std::wstring image = std::wstring(L"Z:") + program;
    if (!CreateProcessW(image.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        Sleep(10);
    }
    return false;
}

bool Exists(const std::wstring& name) { return GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A link at link that leads to target, by the system's call or, under Wine (whose call makes
// nothing), as the Unix link that Wine shows as one. False when neither is possible.
bool MakeLink(const std::wstring& link, const std::wstring& target, bool folder) {
    const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) && Exists(link)) return true;
    return RunUnixProgram(L"/bin/ln", L" -s", {target, link}, [&] { return Exists(link); });
}

// Removes the links it is given before the folder that holds them goes, so that removing the
// folder cannot follow them.
struct Links {
    std::vector<std::wstring> names;
    ~Links() {
        for (const std::wstring& name : names)
            if (!DeleteFileW(name.c_str())) RemoveDirectoryW(name.c_str());
    }
};

// ---------------------------------------------------------------- the share mode

// Two requests for one sound load it at the same time: the second open must not fail while the
// first holds the file, and no writer may get in meanwhile.
TEST_F(Win32Test, OverlappingLoadsOfOneFileBothRead) {
    const std::unique_ptr<MappedFile> first = MappedFile::Open(horn);
    ASSERT_TRUE(first);
    const std::unique_ptr<MappedFile> second = MappedFile::Open(horn);
    ASSERT_TRUE(second) << "a second open of a file that is loading failed";
    const WholeFile whole = ReadWholeFile(horn);
    EXPECT_EQ(whole.status, ReadStatus::Ok);
    std::string bytes(1000, '\0');
    EXPECT_TRUE(second->Read(0, bytes.data(), bytes.size()));
    EXPECT_TRUE(first->Read(0, bytes.data(), bytes.size()));
    EXPECT_EQ(bytes, std::string(1000, 'h'));

    const Held writer(OpenForWriting(horn, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
    EXPECT_FALSE(writer.Open()) << "a writer got in while the file was loading";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

// A file that someone else holds for writing is not read (it may be half written), and the
// read does not wait for it.
TEST_F(Win32Test, FileHeldByAWriterIsNotRead) {
    const Held writer(OpenForWriting(horn, FILE_SHARE_READ));
    ASSERT_TRUE(writer.Open());
    EXPECT_EQ(ReadWholeFile(horn).status, ReadStatus::NotFound);
    EXPECT_FALSE(MappedFile::Open(horn));
    std::FILE* file = OpenFile(horn, "rb");
    EXPECT_EQ(file, nullptr);
    if (file) std::fclose(file);
}

// ---------------------------------------------------------------- disk files only

TEST_F(Win32Test, OnlyDiskFilesThatAreNotFoldersOpen) {
    ScopedCurrentDirectory current(dir.Path());
    const struct {
        const char* path;
        int error;
    } cases[] = {
        {"Assets\\Files\\sub", EISDIR},
        {"Assets\\Files", EISDIR},
        {"NUL", ENOENT},
        {"Assets\\Files\\con.wav", ENOENT},
        {"CONIN$", ENOENT},
        {"\\\\.\\NUL", ENOENT},
        {"\\\\?\\C:\\windows\\win.ini", ENOENT},
        {"\\\\host\\share\\horn.wav", ENOENT},
        {"Assets\\Files\\horn.wav:x", ENOENT},
        {"Assets\\Files\\missing.wav", ENOENT},
    };
    for (const auto& c : cases) {
        const WholeFile whole = ReadWholeFile(c.path);
        EXPECT_EQ(whole.status, ReadStatus::NotFound) << c.path;
        EXPECT_EQ(whole.error, c.error) << c.path;
        EXPECT_FALSE(MappedFile::Open(c.path)) << c.path;
        std::FILE* file = OpenFile(c.path, "rb");
        EXPECT_EQ(file, nullptr) << c.path;
        if (file) std::fclose(file);
    }
    // A FIFO, where the system beneath can hold one (Wine on Linux, which hides it from every
    // call but an open): nothing waits on it. A marker file tells when it is there and gone.
    const std::wstring fifo = Wide(dir.Path()) + L"\\Assets\\Files\\fifo.wav";
    const std::wstring made = Wide(dir.Path()) + L"\\made", gone = Wide(dir.Path()) + L"\\gone";
    if (RunUnixProgram(L"/bin/sh", L" -c \"mkfifo $0 && touch $1\"", {fifo, made}, [&] { return Exists(made); })) {
        EXPECT_EQ(ReadWholeFile("Assets\\Files\\fifo.wav").status, ReadStatus::NotFound);
        EXPECT_FALSE(MappedFile::Open("Assets\\Files\\fifo.wav"));
        std::FILE* file = OpenFile("Assets\\Files\\fifo.wav", "rb");
        EXPECT_EQ(file, nullptr);
        if (file) std::fclose(file);
        EXPECT_FALSE(AppendLine("Assets\\Files\\fifo.wav", "line\r\n"));
        EXPECT_TRUE(
            RunUnixProgram(L"/bin/sh", L" -c \"rm -f $0 && touch $1\"", {fifo, gone}, [&] { return Exists(gone); }));
    }
    // The same tree's sound, by its Windows name, in another case and through "..", reads.
    for (const char* path : {"Assets\\Files\\horn.wav", "assets/FILES/Horn.WAV", "Assets\\Files\\sub\\..\\horn.wav "})
        EXPECT_EQ(ReadWholeFile(path).status, ReadStatus::Ok) << path;
}

TEST_F(Win32Test, WholeFilesAreBoundedByTheLimit) {
    const std::string exact = dir.Write("exact.xml", std::string(64, 'x'));
    const std::string over = dir.Write("over.xml", std::string(65, 'x'));
    const WholeFile read = ReadWholeFile(exact, 64);
    EXPECT_EQ(read.status, ReadStatus::Ok);
    EXPECT_EQ(read.bytes, std::string(64, 'x'));
    EXPECT_EQ(ReadWholeFile(over, 64).status, ReadStatus::TooLarge);
    EXPECT_EQ(ReadStatusText(ReadWholeFile(over, 64)), "larger than 16 MiB");
}

// Views are copies that the file object reads; one beyond the size is refused.
TEST_F(Win32Test, ViewsAreCopiesWithinTheSize) {
    const std::string name = dir.Write("views.bin", "0123456789");
    const std::unique_ptr<MappedFile> file = MappedFile::Open(name);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Size(), 10u);
    ASSERT_TRUE(file->CreateMapping());
    const std::uint8_t* view = file->MapView(3, 4);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(view), 4), "3456");
    file->UnmapView(view, 4);
    EXPECT_EQ(file->MapView(8, 3), nullptr);
    const std::unique_ptr<MappedFile> empty = MappedFile::Open(dir.Write("empty.bin", ""));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->CreateMapping());
}

// ---------------------------------------------------------------- wide names

// A name with umlauts opens the same file whether it comes as UTF-8 or in the ANSI code page.
TEST_F(Win32Test, NarrowNamesReachTheFileByTheirWideName) {
    const std::wstring wide = L"\u00C4rger.wav";
    {
        std::ofstream out(fs::path(Wide(dir.Path())) / wide, std::ios::binary);
        out << "umlaut";
    }
    EXPECT_EQ(ReadWholeFile(dir.Path() + "/\xC3\x84rger.wav").bytes, "umlaut");
    char ansi[8] = {};
    BOOL lossy = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, 0, L"\u00C4", 1, ansi, sizeof ansi, nullptr, &lossy);
    if (length > 0 && !lossy) {
        EXPECT_EQ(ReadWholeFile(dir.Path() + "/" + std::string(ansi, length) + "rger.wav").bytes, "umlaut");
    }
    EXPECT_EQ(ReadWholeFile(dir.Path() + "/" + std::string(ansi, length) + "rger.wav").bytes, "umlaut");
    EXPECT_EQ(MultiByteToWide("\xC3\x84"), L"\u00C4");
    EXPECT_EQ(MultiByteToWide("\xF0\x9F\x94\x8A"), L"\U0001F50A");  // a surrogate pair
    EXPECT_EQ(WideToUtf8(L"\U0001F50A"), "\xF0\x9F\x94\x8A");
}

TEST_F(Win32Test, CurrentDirectoryIsUtf8AndBoundedByTheCapacity) {
    const std::wstring folder = Wide(dir.Path()) + L"\\\u00DCber";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    wchar_t previous[MAX_PATH] = {};
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    const std::optional<std::string> name = CurrentDirectory(1024);
    const std::optional<std::string> exact = name ? CurrentDirectory(name->size() + 1) : std::nullopt;
    const std::optional<std::string> shorter = name ? CurrentDirectory(name->size()) : std::nullopt;
    SetCurrentDirectoryW(previous);
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, WideToUtf8(folder));
    EXPECT_EQ(name->substr(name->size() - 6),
              "\\\xC3\x9C"
              "ber");
    EXPECT_EQ(exact, name);
    EXPECT_FALSE(shorter);
}

// ---------------------------------------------------------------- links out of the tree

// Junctions and links are judged where they lead: out of the tree is outside.
TEST_F(Win32Test, LinksAreJudgedOnTheFinalPath) {
    dir.Write("Outside/secret.wav", "secret");
    const std::wstring root = Wide(dir.Path());
    Links links{
        {root + L"\\Assets\\Files\\away", root + L"\\Assets\\Files\\near", root + L"\\Assets\\Files\\secret.wav"}};
    if (!MakeLink(root + L"\\Assets\\Files\\away", root + L"\\Outside", true))
        GTEST_SKIP() << "this system makes no links here";
    ASSERT_TRUE(MakeLink(root + L"\\Assets\\Files\\near", root + L"\\Assets\\Files\\sub", true));
    ASSERT_TRUE(MakeLink(root + L"\\Assets\\Files\\secret.wav", root + L"\\Outside\\secret.wav", false));
    ScopedCurrentDirectory current(dir.Path());
    const struct {
        const char* path;
        bool inside;
    } cases[] = {
        {"Assets\\Files\\away\\secret.wav", false},
        {"Assets\\Files\\away\\missing.wav", false},
        {"Assets\\Files\\away", false},
        {"Assets\\Files\\secret.wav", false},
        {"ASSETS\\files\\AWAY\\secret.wav", false},
        {"Assets\\Files\\near\\..\\horn.wav", true},
        {"Assets\\Files\\near\\new.wav", true},
        {"Assets\\Files\\near", true},
        {"ASSETS\\files\\horn.wav", true},
        {"Assets\\Files\\missing\\deeper.wav", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsInTree(c.path), c.inside) << c.path;
    // Content never names a drive, not even the tree's own.
    EXPECT_FALSE(IsInTree(dir.Path() + "\\Assets\\Files\\horn.wav"));
}

// ---------------------------------------------------------------- the debug log

TEST_F(Win32Test, DebugLogAppendsWholeLinesToDiskFilesOnly) {
    const std::string log = dir / "Assets/log.txt";
    ASSERT_TRUE(AppendLine(log, "one\r\n"));
    ASSERT_TRUE(AppendLine(log, "two\r\n"));
    EXPECT_EQ(Contents(log), "one\r\ntwo\r\n");
    EXPECT_FALSE(AppendLine(dir / "Assets/Files", "folder\r\n"));
    EXPECT_FALSE(AppendLine(dir / "Missing/log.txt", "no folder\r\n"));
    EXPECT_FALSE(AppendLine("NUL", "device\r\n"));
    EXPECT_FALSE(AppendLine(dir / "Assets/log.txt:stream", "stream\r\n"));
    EXPECT_EQ(Contents(log), "one\r\ntwo\r\n");

    // A link at the log's place is refused, not followed.
    const std::string target = dir.Write("elsewhere.txt", "");
    const std::wstring link = Wide(dir.Path()) + L"\\Assets\\linked.txt";
    const std::wstring dangling = Wide(dir.Path()) + L"\\Assets\\dangling.txt";
    Links links{{link, dangling}};
    if (!MakeLink(link, Wide(target), false)) GTEST_SKIP() << "this system makes no links here";
    EXPECT_FALSE(AppendLine(dir / "Assets/linked.txt", "through a link\r\n"));
    EXPECT_EQ(Contents(target), "");
    // Nor is a file made where a dangling link points.
    const std::wstring nowhere = Wide(dir.Path()) + L"\\nowhere.txt";
    std::ofstream(fs::path(nowhere)).close();
    ASSERT_TRUE(MakeLink(dangling, nowhere, false));
    ASSERT_TRUE(DeleteFileW(nowhere.c_str()));
    EXPECT_FALSE(AppendLine(dir / "Assets/dangling.txt", "through a dangling link\r\n"));
    EXPECT_EQ(GetFileAttributesW(nowhere.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Win32Test, DebugLogLinesOfThreadsDoNotInterleave) {
    const std::string log = dir / "threads.txt";
    constexpr int kThreads = 6, kLines = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const std::string line = std::string(200, static_cast<char>('a' + t)) + "\r\n";
            for (int i = 0; i < kLines; ++i) AppendLine(log, line);
        });
    for (auto& thread : threads) thread.join();
    std::istringstream lines(Contents(log));
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_EQ(line, std::string(200, line[0]) + "\r") << "line " << count;
    EXPECT_EQ(count, kThreads * kLines);
}

// ---------------------------------------------------------------- message boxes

// Hosts without a desktop and tests switch the real box off: the Linux line comes instead, and
// the call returns. A broken switch shows a box that waits for a click.
TEST(Win32MessageBox, SwitchWritesTheLineInsteadOfABox) {
    ASSERT_TRUE(SetEnvironmentVariableA("TONWERK_MESSAGE_BOXES", "stderr"));
    ::testing::internal::CaptureStderr();
    ShowMessageBox("Invalid arg num. Requested 4 or 5 and got 3.");
    ShowMessageBox("Setting audio data...", "Tonwerk");
    ShowMessageBox("Finished audio data...", "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "merrow_Tonwerk: Invalid arg num. Requested 4 or 5 and got 3.\n"
              "merrow_Tonwerk: Tonwerk: Setting audio data...\n"
              "merrow_Tonwerk: Finished audio data...\n");

    // The test hook still wins over the switch.
    std::vector<std::string> boxes;
    SetMessageBoxHook([&](const std::string& text, const std::string&) { boxes.push_back(text); });
    ::testing::internal::CaptureStderr();
    ShowMessageBox("hooked", "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    SetMessageBoxHook(nullptr);
    EXPECT_EQ(boxes, std::vector<std::string>{"hooked"});
    SetEnvironmentVariableA("TONWERK_MESSAGE_BOXES", nullptr);
}

// ---------------------------------------------------------------- system texts

TEST(Win32System, TextsOfCodes) {
    const std::optional<std::string> missing = SystemMessage(static_cast<std::int32_t>(0x80070002u));
    ASSERT_TRUE(missing);
    EXPECT_GT(missing->size(), 2u);
    EXPECT_EQ(missing->substr(missing->size() - 2), "\r\n");
    EXPECT_EQ(SystemMessage(static_cast<std::int32_t>(0x88960004u)),
              std::optional<std::string>("The audio device is no longer available.\r\n"));
    const TimeOfDay now = LocalTimeOfDay();
    EXPECT_TRUE(now.hour >= 0 && now.hour < 24 && now.minute >= 0 && now.minute < 60 && now.second >= 0 &&
                now.second < 61);
    EXPECT_FALSE(UserLocaleName().empty());
}

}  // namespace

#else

TEST(Win32, OnlyOnWindows) { GTEST_SKIP() << "the Win32 layer is built for Windows only"; }

#endif
