// Runs build/tools/tonwerk as a child process and collects what it printed and its exit code.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tonwerk::testing {

inline std::string ToolPath() { return std::string(TONWERK_BUILD_DIR) + "/tools/tonwerk"; }
// The example tree as the build leaves it: the folder that holds Assets.
inline std::string ExampleRoot() { return std::string(TONWERK_BUILD_DIR) + "/examples"; }

struct ToolResult {
    int exitCode = -1;  // -1: killed by a signal
    std::string out;
    std::string err;
};

struct ToolRun {
    std::vector<std::string> args;
    std::string directory;  // empty: the test's own
    // Variables to set; a value of nullopt removes the variable. TONWERK_AUDIO is null unless
    // given, so that nothing reaches a real device.
    std::map<std::string, std::optional<std::string>> environment;
    // Run on a pseudo-terminal: standard output and error both arrive in ToolResult::out.
    bool terminal = false;
    // What the tool reads on standard input (a pipe); nothing: the test's own input.
    std::optional<std::string> input = std::nullopt;
    // Above 0: no file the tool writes may grow beyond this many bytes (a full disk, seen as
    // EFBIG; the signal that would otherwise end the tool is ignored).
    rlim_t fileSizeLimit = 0;
    // Sends stopSignal to the tool once its output holds stopWhenSeen.
    std::string stopWhenSeen = {};
    int stopSignal = 0;
};

inline ToolResult RunTool(const ToolRun& run) {
    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1}, inPipe[2] = {-1, -1};
    if (run.input && pipe(inPipe) != 0) return {};
    int terminal = -1;
    pid_t child;
    if (run.terminal) {
        child = forkpty(&terminal, nullptr, nullptr, nullptr);
        if (child < 0) return {};
    } else {
        if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return {};
        child = fork();
    }
    if (child == 0) {
        if (!run.directory.empty() && chdir(run.directory.c_str()) != 0) _exit(127);
        if (run.input) {
            dup2(inPipe[0], STDIN_FILENO);
            close(inPipe[0]), close(inPipe[1]);
        }
        if (run.fileSizeLimit > 0) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{run.fileSizeLimit, run.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        setenv("TONWERK_AUDIO", "null", 1);
        for (const auto& [name, value] : run.environment) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        if (!run.terminal) {
            dup2(outPipe[1], STDOUT_FILENO);
            dup2(errPipe[1], STDERR_FILENO);
            close(outPipe[0]), close(outPipe[1]), close(errPipe[0]), close(errPipe[1]);
        }
        const std::string tool = ToolPath();
        std::vector<char*> argv{const_cast<char*>(tool.c_str())};
        for (const std::string& arg : run.args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    // The input is written beside the reading of the output, so that it may be larger than
    // the pipe holds; a tool that stops reading ends the writing (EPIPE, never SIGPIPE).
    std::thread writer;
    if (run.input) {
        close(inPipe[0]);
        writer = std::thread([fd = inPipe[1], &input = *run.input] {
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            for (std::size_t done = 0; done < input.size();) {
                const ssize_t written = write(fd, input.data() + done, input.size() - done);
                if (written < 0 && errno == EINTR) continue;
                if (written <= 0) break;
                done += static_cast<std::size_t>(written);
            }
            close(fd);
            // A SIGPIPE raised for this thread is dropped with it.
            timespec none{0, 0};
            sigtimedwait(&pipeSignal, nullptr, &none);
        });
    }
    ToolResult result;
    bool stopped = false;
    pollfd fds[2] = {{terminal, POLLIN, 0}, {-1, POLLIN, 0}};
    int open = 1;
    if (!run.terminal) {
        close(outPipe[1]);
        close(errPipe[1]);
        fds[0].fd = outPipe[0];
        fds[1].fd = errPipe[0];
        open = 2;
    }
    std::string* sinks[2] = {&result.out, &result.err};
    // Only a guard against a hung child, far beyond any run of these tests.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (open > 0 && std::chrono::steady_clock::now() < giveUp) {
        if (poll(fds, 2, 1000) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
                if (run.stopSignal && !stopped &&
                    (result.out + result.err).find(run.stopWhenSeen) != std::string::npos) {
                    kill(child, run.stopSignal);
                    stopped = true;
                }
            } else {  // end of file; a pseudo-terminal says EIO once the child has gone
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    if (open > 0) kill(child, SIGKILL);
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (writer.joinable()) writer.join();
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    // In the sanitizer build the tool reports its own faults; no test may pass over one.
    EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("runtime error:"), std::string::npos) << result.err;
    return result;
}

inline ToolResult RunTool(std::vector<std::string> args) {
    ToolRun run;
    run.args = std::move(args);
    return RunTool(run);
}

}  // namespace tonwerk::testing
