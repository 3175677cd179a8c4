// What the benchmark programs share: medians and percentiles, a scratch folder, child processes
// with their CPU time and peak memory, and a private sound server for the device rows.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "tools/soundgen/soundgen.h"

namespace tonwerk::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The value below which the share q (0..1) of the values lie, by nearest rank.
inline double Percentile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t rank = static_cast<std::size_t>(q * double(values.size()) + 0.999999);
    rank = std::clamp<std::size_t>(rank, 1, values.size());
    return values[rank - 1];
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    if (n == 0) return 0;
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double Worst(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

inline int EnvInt(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

// Release 1.3's two WAV message boxes of every load would bury the figures.
inline void QuietMessageBoxes() {
    tonwerk::platform::SetMessageBoxHook([](const std::string&, const std::string&) {});
}

inline double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

inline void WriteBytes(const fs::path& path, const soundgen::Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A 16-bit tone WAV of the given rate and channels.
inline soundgen::Bytes ToneWav(double seconds, std::uint32_t rate, std::uint16_t channels) {
    soundgen::Tone tone;
    tone.seconds = seconds;
    tone.rate = rate;
    tone.channels = channels;
    tone.amplitude = 0.25;
    return soundgen::PcmWav(tone);
}

struct Folder {
    Folder() {
        char name[] = "/tmp/tonwerk-bench-XXXXXX";
        path = mkdtemp(name);
    }
    ~Folder() {
        std::error_code error;
        fs::remove_all(path, error);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    fs::path path;
};

struct ChildResult {
    bool ran = false;       // it exited by itself (any code) before the limit
    int exitCode = -1;      // -1 when a signal ended it
    double cpuSeconds = 0;  // user and system time of the child and what it waited for
    double wallSeconds = 0;
    long peakRssKib = 0;
};

// Runs args in folder with the given environment changes (a value of nullptr removes the
// variable), standard output to outFile (else /dev/null). A child still running after
// limitSeconds is killed, and its result says so.
inline ChildResult RunChild(const std::vector<std::string>& args, const fs::path& folder,
                            const std::vector<std::pair<std::string, const char*>>& env = {},
                            const fs::path& outFile = {}, double limitSeconds = 600) {
    ChildResult result;
    const auto start = Clock::now();
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
        const int out = open(outFile.empty() ? "/dev/null" : outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_RDWR);
        if (out < 0 || null < 0) _exit(127);
        dup2(null, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        for (const auto& [name, value] : env)
            if (value)
                setenv(name.c_str(), value, 1);
            else
                unsetenv(name.c_str());
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (child < 0) return result;
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(child, &status, WNOHANG, &usage);
        if (done == child) break;
        if (std::chrono::duration<double>(Clock::now() - start).count() > limitSeconds) {
            kill(child, SIGKILL);
            wait4(child, &status, 0, &usage);
            result.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    result.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    result.peakRssKib = usage.ru_maxrss;
    result.ran = true;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline bool OnPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string folder = rest.substr(0, colon);
        if (access((folder + "/" + program).c_str(), X_OK) == 0) return true;
        if (colon == std::string::npos) break;
        rest = rest.substr(colon + 1);
    }
    return false;
}

// Starts a program in the background with its standard output to outFile; its pid or -1.
inline pid_t Spawn(const std::vector<std::string>& args, const std::string& outFile = "/dev/null") {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_RDWR);
    if (out < 0 || null < 0) _exit(127);
    dup2(null, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

inline void Stop(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
}

// A private PulseAudio server with a null sink "tonwerk" at 48 kHz stereo, its socket and
// configuration in a folder of its own; the device rows play there through SDL's PulseAudio
// driver (and OpenAL Soft's). Why() is empty when it answers.
class SoundServer {
public:
    SoundServer() {
        if (!OnPath("pulseaudio") || !OnPath("parec") || !OnPath("pactl")) {
            why_ = "pulseaudio, parec or pactl is not installed";
            return;
        }
        runtime_ = folder_.path / "runtime";
        fs::create_directories(runtime_);
        chmod(runtime_.c_str(), 0700);
        for (const char* name : {"XDG_RUNTIME_DIR", "HOME", "PULSE_SERVER", "SDL_AUDIODRIVER"})
            if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        setenv("HOME", runtime_.c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + runtime_.string() + "/pulse/native").c_str(), 1);
        setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
        server_ = Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                         "--disable-shm=yes", "--log-target=file:" + runtime_.string() + "/server.log",
                         "--load=module-null-sink sink_name=tonwerk rate=48000 channels=2",
                         "--load=module-native-protocol-unix"});
        const auto deadline = Clock::now() + std::chrono::seconds(15);
        while (!Succeeds({"pactl", "info"})) {
            if (Clock::now() > deadline) {
                why_ = "the private sound server did not answer";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!Succeeds({"pactl", "set-default-sink", "tonwerk"})) why_ = "the null sink could not be made the default";
    }
    ~SoundServer() {
        Stop(server_);
        for (const char* name : {"XDG_RUNTIME_DIR", "HOME", "PULSE_SERVER", "SDL_AUDIODRIVER"}) unsetenv(name);
        for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    }
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    const std::string& Why() const { return why_; }

    static bool Succeeds(const std::vector<std::string>& args) {
        pid_t pid = Spawn(args);
        if (pid <= 0) return false;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    Folder folder_;
    fs::path runtime_;
    pid_t server_ = -1;
    std::string why_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

}  // namespace tonwerk::bench
