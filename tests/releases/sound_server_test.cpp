// The real device, played for real: a private PulseAudio server with a null sink (no desktop
// session needed), the output opened as the device through SDL, and the sink's monitor
// recorded with parec. The recording holds the phases in order, each exactly as long as its
// file, joined without a single frame between them; only where the first one begins is left
// to the device's latency. The server is started and stopped by the fixture.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/output_choice.h"
#include "platform/audio/testing/test_backend.h"
#include "platform/audio/xaudio2.h"
#include "platform/platform.h"
#include "platform/playback_monitor.h"
#include "release13/audio/PlayJob.h"
#include "release14/PlayJob.h"
#include "release14/Playback.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tools/soundgen/soundgen.h"

// SDL's PulseAudio driver and libpulse keep a few small blocks of their own for the life of the
// process (its threads' error texts, the client's context); they are theirs, not the output's.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libSDL2-2.0.so\nleak:libpulse.so\n";
}

namespace {

namespace sg = tonwerk::soundgen;
using Clock = std::chrono::steady_clock;

bool OnPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string folder = rest.substr(0, colon);
        if (::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
        if (colon == std::string::npos) break;
        rest = rest.substr(colon + 1);
    }
    return false;
}

// Starts a program with stdout to outFile (else /dev/null) and stderr to /dev/null; its pid,
// or -1. It never holds the test runner's pipes, and it dies with the test process even when a
// sanitizer ends that before the tear-down.
pid_t Spawn(const std::vector<std::string>& args, const std::string& outFile = {}) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const std::string out = outFile.empty() ? "/dev/null" : outFile;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int nullFd = ::open("/dev/null", O_RDWR);
    if (outFd < 0 || nullFd < 0) ::_exit(127);
    ::dup2(nullFd, STDIN_FILENO);
    ::dup2(outFd, STDOUT_FILENO);
    ::dup2(nullFd, STDERR_FILENO);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

void Stop(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
}

// Waits (bounded in real time, never asserted) until condition holds.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::seconds limit = std::chrono::seconds(15)) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool CommandSucceeds(const std::vector<std::string>& args) {
    const pid_t pid = Spawn(args, "/dev/null");
    if (pid <= 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string CommandOutput(const std::vector<std::string>& args, const std::string& file) {
    const pid_t pid = Spawn(args, file);
    if (pid <= 0) return {};
    int status = 0;
    ::waitpid(pid, &status, 0);
    return tonwerk::testing::ReadFile(file);
}

struct Phase {
    const char* name;
    double seconds;
    std::int16_t level;  // a constant level: the recording shows where each phase begins and ends
};

const Phase kPhases[] = {{"pre.wav", 0.25, 6000}, {"main.wav", 0.6, 9000}, {"post.wav", 0.3, 12000}};

enum class Release { R13, R14 };

class SoundServer : public ::testing::TestWithParam<Release> {
protected:
    void SetUp() override {
        if (!OnPath("pulseaudio") || !OnPath("parec") || !OnPath("pactl"))
            GTEST_SKIP() << "pulseaudio, parec or pactl is not installed (scripts/install-deps.sh brings them)";
        runtime = dir.MakeDir("runtime");
        ::chmod(runtime.c_str(), 0700);
        // A private server: its socket, cookie and configuration all live in the test's folder.
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("HOME", runtime.c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + runtime + "/pulse/native").c_str(), 1);
        setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
        unsetenv("PULSE_LATENCY_MSEC");  // the cases set it themselves
        server = Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                        "--disable-shm=yes", "--log-target=file:" + runtime + "/server.log",
                        "--load=module-null-sink sink_name=tonwerk rate=48000 channels=2",
                        "--load=module-native-protocol-unix"});
        ASSERT_GT(server, 0) << "pulseaudio did not start";
        ASSERT_TRUE(Eventually([] {
            return CommandSucceeds({"pactl", "info"});
        })) << "the sound server does not answer: "
            << tonwerk::testing::ReadFile(runtime + "/server.log");
        ASSERT_TRUE(CommandSucceeds({"pactl", "set-default-sink", "tonwerk"}));

        for (const Phase& phase : kPhases) {
            sg::Bytes pcm;
            for (int f = 0; f < static_cast<int>(phase.seconds * 48000); ++f)
                for (int c = 0; c < 2; ++c) sg::PutU16(pcm, static_cast<std::uint16_t>(phase.level));
            const sg::Bytes wav = sg::RiffFile({sg::FmtChunk(1, 2, 48000, 16), sg::DataChunk(pcm)});
            dir.Write(std::string("snd/") + phase.name, std::string(wav.begin(), wav.end()));
        }
    }

    void TearDown() override {
        tonwerk::playback::WaitForThreads();
        tonwerk::audio::CloseOutput();
        tonwerk::audio::test::Uninstall();
        Stop(recorder);
        Stop(server);
        for (const char* name : {"XDG_RUNTIME_DIR", "PULSE_SERVER", "SDL_AUDIODRIVER", "PULSE_LATENCY_MSEC"})
            unsetenv(name);
        if (home) setenv("HOME", home->c_str(), 1);
    }

    void Play() {
        tonwerk::audio::UseOutput(tonwerk::audio::OutputChoice{tonwerk::audio::OutputChoice::Device, {}, false});
        if (GetParam() == Release::R13) {
            release13::PlayJob job;
            job.folder = "snd/";
            for (std::size_t i = 0; i < std::size(kPhases); ++i) job.phaseFiles[i] = kPhases[i].name;
            release13::StartPlayback(job);
        } else {
            release14::PlayJob job;
            job.folder = L"snd/";
            for (std::size_t i = 0; i < std::size(kPhases); ++i)
                job.phaseFiles[i] = tonwerk::platform::MultiByteToWide(kPhases[i].name);
            release14::StartPlayback(job);
        }
        tonwerk::playback::WaitForThreads();
        tonwerk::audio::CloseOutput();
    }

    // Records the monitor while the phases play through the device, and checks the recording.
    // userLatency: the PulseAudio latency the user chose, for the player only (not parec).
    void PlayRecordedAndCheck(const char* userLatency = nullptr) {
        recorder = Spawn({"parec", "--device=tonwerk.monitor", "--format=s16le", "--rate=48000", "--channels=2",
                          "--raw", "--latency-msec=20"},
                         recording);
        ASSERT_GT(recorder, 0);
        const std::string listing = dir / "outputs.txt";
        ASSERT_TRUE(Eventually([&] {
            return !CommandOutput({"pactl", "list", "short", "source-outputs"}, listing).empty();
        })) << "parec did not connect";

        if (userLatency) setenv("PULSE_LATENCY_MSEC", userLatency, 1);
        Play();
        EXPECT_NE(tonwerk::audio::OpenedOutput().find("pulseaudio"), std::string::npos)
            << tonwerk::audio::OpenedOutput();

        std::size_t expectedFrames = 0;
        for (const Phase& phase : kPhases) expectedFrames += static_cast<std::size_t>(phase.seconds * 48000);
        // The monitor delivers the last frames a moment after the device has closed.
        ASSERT_TRUE(Eventually([&] {
            const std::vector<std::int16_t> left = Recorded();
            std::size_t first = 0;
            while (first < left.size() && left[first] == 0) ++first;
            return left.size() >= first + expectedFrames + 4800;
        })) << "the recording never held the whole sound";
        Stop(recorder);

        const std::vector<std::int16_t> left = Recorded();
        std::size_t at = 0;
        while (at < left.size() && left[at] == 0) ++at;
        for (const Phase& phase : kPhases) {
            SCOPED_TRACE(phase.name);
            std::size_t run = 0;
            while (at < left.size() && left[at] == phase.level) ++at, ++run;
            const std::size_t frames = static_cast<std::size_t>(phase.seconds * 48000);
            if (&phase == &kPhases[0]) {
                // The server may take up the stream some way into its first frames.
                EXPECT_LE(run, frames);
                EXPECT_GT(run, 0u);
            } else {
                EXPECT_EQ(run, frames) << "frames of this phase, right after the one before";
            }
        }
        ASSERT_LT(at, left.size());
        EXPECT_EQ(left[at], 0) << "after the last phase comes silence";
    }

    // The recording as left-channel samples.
    std::vector<std::int16_t> Recorded() const {
        const std::string bytes = tonwerk::testing::ReadFile(recording);
        std::vector<std::int16_t> left;
        for (std::size_t at = 0; at + 3 < bytes.size(); at += 4)
            left.push_back(static_cast<std::int16_t>(std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8));
        return left;
    }

    tonwerk::testing::TempDir dir;
    tonwerk::testing::ScopedCurrentDirectory current{dir.Path()};
    std::optional<std::string> home =
        std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
    std::string runtime;
    std::string recording = dir / "monitor.raw";
    pid_t server = -1;
    pid_t recorder = -1;
};

TEST_P(SoundServer, RecordingHoldsThePhasesInOrderJoinedOnTheFrame) {
    PlayRecordedAndCheck();
    // The latency asked of the server is the stream's, not left behind for the process: what
    // stays chooses none.
    const char* latency = std::getenv("PULSE_LATENCY_MSEC");
    EXPECT_STREQ(latency ? latency : "", "");
}

// A latency the user chose for PulseAudio holds, and the device plays just as whole with it.
TEST_P(SoundServer, LatencyTheUserSetStaysAndPlaysWhole) {
    PlayRecordedAndCheck("200");
    const char* latency = std::getenv("PULSE_LATENCY_MSEC");
    EXPECT_STREQ(latency ? latency : "(unset)", "200");
}

INSTANTIATE_TEST_SUITE_P(Both, SoundServer, ::testing::Values(Release::R13, Release::R14),
                         [](const auto& info) { return info.param == Release::R13 ? "Release13" : "Release14"; });

}  // namespace
