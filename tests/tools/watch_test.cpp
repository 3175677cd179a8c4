// tonwerk check --watch, run as a program on a private copy of the example tree: a typo saved
// and then fixed, by an editor that renames a new file over the old one and by one that
// truncates and writes in place, each seen as one more report; and Ctrl-C ends it with 130.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/tools/tool_process.h"

namespace tonwerk::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kConfig = "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml";
const std::string kPreFile = "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Files/horn_pre.wav";

// The tool running in the background, read while it runs.
class Session {
public:
    Session(const std::vector<std::string>& args, const std::string& directory,
            const std::map<std::string, std::string>& environment) {
        int outPipe[2], errPipe[2];
        if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return;
        child = fork();
        if (child == 0) {
            if (chdir(directory.c_str()) != 0) _exit(127);
            setenv("TONWERK_AUDIO", "null", 1);
            for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
            dup2(outPipe[1], STDOUT_FILENO);
            dup2(errPipe[1], STDERR_FILENO);
            close(outPipe[0]), close(outPipe[1]), close(errPipe[0]), close(errPipe[1]);
            const std::string tool = ToolPath();
            std::vector<char*> argv{const_cast<char*>(tool.c_str())};
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(tool.c_str(), argv.data());
            _exit(127);
        }
        close(outPipe[1]), close(errPipe[1]);
        fds[0] = outPipe[0], fds[1] = errPipe[0];
    }

    ~Session() {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        for (const int fd : fds) {
            if (fd >= 0) close(fd);
        }
    }

    // Reads until out + err hold text count times. Generous: a busy machine is slow, but the
    // test asserts only what arrives, never when.
    bool WaitFor(const std::string& text, int count) {
        const auto giveUp = std::chrono::steady_clock::now() + 60s;
        while (Count(out + err, text) < count) {
            if (std::chrono::steady_clock::now() > giveUp || !ReadSome(200)) return false;
        }
        ReadSome(0);  // what the other stream holds by now
        return true;
    }

    // Sends the signal and returns the exit status (-1: ended by a signal).
    int Stop(int signal) {
        kill(child, signal);
        while (ReadSome(1000)) {
        }
        int status = 0;
        waitpid(child, &status, 0);
        child = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string out, err;

private:
    static int Count(const std::string& text, const std::string& part) {
        int count = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
        return count;
    }

    // False when both streams have ended.
    bool ReadSome(int timeoutMs) {
        pollfd polled[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        if (fds[0] < 0 && fds[1] < 0) return false;
        if (poll(polled, 2, timeoutMs) < 0) return false;
        std::string* sinks[2] = {&out, &err};
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0 || !(polled[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t got = read(fds[i], buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                close(fds[i]);
                fds[i] = -1;
            }
        }
        return fds[0] >= 0 || fds[1] >= 0;
    }

    pid_t child = -1;
    int fds[2] = {-1, -1};
};

enum class Save { ByRename, InPlace };

void SaveFile(const std::string& path, const std::string& bytes, Save how) {
    if (how == Save::ByRename) {
        // As editors that keep a backup do: write a new file beside it, then rename it over.
        const std::string temporary = path + ".swp~";
        std::ofstream(temporary, std::ios::binary) << bytes;
        fs::rename(temporary, path);
    } else {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What stands between the n-th and the next "Changed:" note (n from 1): the report of one save.
std::string Block(const std::string& text, int n) {
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) {
        at = text.find("Changed:", at);
        if (at == std::string::npos) return {};
        at += 8;
    }
    const std::size_t next = text.find("Changed:", at);
    return text.substr(at, next == std::string::npos ? std::string::npos : next - at);
}

struct WatchCase {
    const char* name;
    Save save;
    const char* watcher;  // TONWERK_WATCH: "" the system's notifications, "poll"
    std::string file;     // what is saved broken, then whole again
    std::string broken;   // how: a replacement of the first `from` by `to`, or whole bytes
    std::string from, to;
    std::string expected;  // a part of the report of the broken file
};

void PrintTo(const WatchCase& c, std::ostream* os) { *os << c.name; }

class CheckWatch : public ::testing::TestWithParam<WatchCase> {};

TEST_P(CheckWatch, ReportsTheTypoAndItsFixOnceEach) {
    const WatchCase& c = GetParam();
    TempDir dir;
    fs::copy(ExampleRoot() + "/Assets", dir / "Assets", fs::copy_options::recursive);
    const std::string path = dir / c.file;
    const std::string good = Slurp(path);
    std::string bad = c.broken;
    if (bad.empty()) {
        bad = good;
        const std::size_t at = bad.find(c.from);
        ASSERT_NE(at, std::string::npos);
        bad.replace(at, c.from.size(), c.to);
    }
    std::map<std::string, std::string> environment;
    if (*c.watcher) environment["TONWERK_WATCH"] = c.watcher;
    Session tool({"check", "--watch", "--format=lines", "Loco", "Horn", "Set1"}, dir.Path(), environment);

    ASSERT_TRUE(tool.WaitFor("Checked: everything plays", 1)) << tool.out << tool.err;
    SaveFile(path, bad, c.save);
    ASSERT_TRUE(tool.WaitFor("Checked: something does not play", 1)) << tool.out << tool.err;
    SaveFile(path, good, c.save);
    ASSERT_TRUE(tool.WaitFor("Checked: everything plays", 2)) << tool.out << tool.err;
    EXPECT_EQ(tool.Stop(SIGINT), 130) << tool.err;

    const std::string typo = Block(tool.out, 1), fix = Block(tool.out, 2);
    EXPECT_NE(typo.find(c.file), std::string::npos) << "the note names the saved file:\n" << typo;
    EXPECT_NE(typo.find(c.expected), std::string::npos) << typo;
    EXPECT_EQ(fix.find(c.expected), std::string::npos) << fix;
    EXPECT_EQ(fix.find("error:"), std::string::npos) << fix;
    EXPECT_EQ(Block(tool.out, 3), "") << "one report per save:\n" << tool.out;
}

INSTANTIATE_TEST_SUITE_P(
    Saves, CheckWatch,
    ::testing::Values(WatchCase{"TypoByRename", Save::ByRename, "", kConfig, "", "pre=\"horn_pre.wav\"",
                                "pree=\"horn_pre.wav\"",
                                "Set1.xml:28:22: error: unknown attribute \"pree\" on <Sound>, did you mean \"pre\"?"},
                      WatchCase{"TypoInPlace", Save::InPlace, "", kConfig, "", "pre=\"horn_pre.wav\"",
                                "pree=\"horn_pre.wav\"", "did you mean \"pre\"?"},
                      WatchCase{"TypoByRenamePolling", Save::ByRename, "poll", kConfig, "", "pre=\"horn_pre.wav\"",
                                "pree=\"horn_pre.wav\"", "did you mean \"pre\"?"},
                      WatchCase{"TypoInPlacePolling", Save::InPlace, "poll", kConfig, "", "pre=\"horn_pre.wav\"",
                                "pree=\"horn_pre.wav\"", "did you mean \"pre\"?"},
                      WatchCase{"SoundFileInPlace", Save::InPlace, "", kPreFile, "RIFF, but no wave", "", "",
                                "Pre file \"horn_pre.wav\" is not played"},
                      WatchCase{"SoundFileByRename", Save::ByRename, "", kPreFile, "RIFF, but no wave", "", "",
                                "Pre file \"horn_pre.wav\" is not played"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that a configuration names before it exists, in a folder that does not exist yet,
// is seen once it is made: the watch follows the folders on its way.
TEST(CheckWatchCreation, SeesAMissingSoundFileAppear) {
    for (const char* watcher : {"", "poll"}) {
        SCOPED_TRACE(*watcher ? watcher : "notifications");
        TempDir dir;
        fs::copy(ExampleRoot() + "/Assets", dir / "Assets", fs::copy_options::recursive);
        std::string config = Slurp(dir / kConfig);
        config.replace(config.find("main=\"bell.wav\""), 15, "main=\"later/bell.wav\"");
        dir.Write(kConfig, config);
        std::map<std::string, std::string> environment;
        if (*watcher) environment["TONWERK_WATCH"] = watcher;
        Session tool({"check", "--watch", "--format=lines", "Loco", "Horn", "Set1"}, dir.Path(), environment);
        ASSERT_TRUE(tool.WaitFor("Checked: something does not play", 1)) << tool.out << tool.err;
        EXPECT_NE(tool.out.find("later/bell.wav"), std::string::npos) << tool.out;
        const std::string files = "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Files/";
        fs::create_directory(dir / (files + "later"));
        fs::copy_file(dir / (files + "bell.wav"), dir / (files + "later/bell.wav"));
        ASSERT_TRUE(tool.WaitFor("Checked: everything plays", 1)) << tool.out << tool.err;
        EXPECT_EQ(tool.Stop(SIGINT), 130);
    }
}

// A folder's check also sees a configuration that is added below it, and one that goes.
TEST(CheckWatchFolder, SeesAConfigurationComeAndGo) {
    for (const char* watcher : {"", "poll"}) {
        SCOPED_TRACE(*watcher ? watcher : "notifications");
        TempDir dir;
        fs::copy(ExampleRoot() + "/Assets", dir / "Assets", fs::copy_options::recursive);
        std::map<std::string, std::string> environment;
        if (*watcher) environment["TONWERK_WATCH"] = watcher;
        Session tool({"check", "--watch", "--format=lines", "Assets"}, dir.Path(), environment);
        ASSERT_TRUE(tool.WaitFor("Checked: everything plays", 1)) << tool.out << tool.err;
        const std::string added = "Assets/Merrow/Tonwerk/Tonwerk/Loco/Bell/Set2.xml";
        dir.Write(added, "<Tonwerk><Sounds><Sound main=\"ding.wav\"/></Sounds></Tonwerk>\n");
        ASSERT_TRUE(tool.WaitFor("Checked: something does not play", 1)) << tool.out << tool.err;
        EXPECT_NE(Block(tool.out, 1).find(added + ":1:"), std::string::npos) << tool.out;
        fs::remove(dir / added);
        ASSERT_TRUE(tool.WaitFor("Checked: everything plays", 2)) << tool.out << tool.err;
        EXPECT_EQ(tool.Stop(SIGINT), 130);
        EXPECT_EQ(Block(tool.out, 2).find(added + ":"), std::string::npos) << tool.out;
    }
}

// With --json each check is one whole document on standard output; the notes go to standard
// error, so that a program can read the documents one after another.
TEST(CheckWatchJson, PrintsOneDocumentPerCheck) {
    TempDir dir;
    fs::copy(ExampleRoot() + "/Assets", dir / "Assets", fs::copy_options::recursive);
    const std::string path = dir / kConfig;
    const std::string good = Slurp(path);
    std::string bad = good;
    bad.replace(bad.find("<Sounds>"), 8, "<Sounds><Sound index=\"x\" main=\"gone.wav\"/>");
    Session tool({"check", "--watch", "--json", "Loco", "Horn", "Set1"}, dir.Path(), {});
    ASSERT_TRUE(tool.WaitFor("Checked: everything plays", 1)) << tool.out << tool.err;
    SaveFile(path, bad, Save::ByRename);
    ASSERT_TRUE(tool.WaitFor("Checked: something does not play", 1)) << tool.out << tool.err;
    EXPECT_EQ(tool.Stop(SIGTERM), 143);

    EXPECT_EQ(tool.out.find("Checked:"), std::string::npos) << tool.out;
    EXPECT_EQ(tool.out.find("Changed:"), std::string::npos) << tool.out;
    std::vector<std::string> documents;
    std::istringstream lines(tool.out);
    std::string document;
    for (std::string line; std::getline(lines, line);) {
        document += line + "\n";
        if (line == "}") documents.push_back(std::move(document)), document.clear();
    }
    ASSERT_EQ(documents.size(), 2u) << tool.out;
    EXPECT_EQ(documents[0].find("\"ok\": false"), std::string::npos) << documents[0];
    EXPECT_NE(documents[1].find("\"ok\": false"), std::string::npos) << documents[1];
    EXPECT_NE(documents[1].find("gone.wav"), std::string::npos) << documents[1];
}

// A wrong command line is refused at once, as without --watch.
TEST(CheckWatchUsage, ARefusedCommandLineEndsTheWatch) {
    const ToolResult result = RunTool({"check", "--watch", "--format=table", "Loco", "Horn", "Set1"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("unknown format 'table'"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace tonwerk::testing
