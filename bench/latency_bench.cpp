// From a request to its first audible frame on the device: a private PulseAudio server with a
// null sink, its monitor recorded by parec into a pipe that this program reads, and the time
// from the call to the first block that holds a frame that is not silent. OpenAL Soft opening
// the same server's default device and playing the same samples is measured the same way in
// the same run, turn about, so the monitor's own delay is in both.
//   FirstFrame_{13,14}   merrow_PlaySingleSoundFile with the output closed (the device opens)
// Counters are medians over the iterations, in milliseconds.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/openal_peer.h"
#include "platform/audio/output_choice.h"
#include "platform/audio/xaudio2.h"
#include "platform/playback_monitor.h"
#include "release13/host/merrow_Tonwerk.h"
#include "release14/merrow_Tonwerk.h"
#include "tools/soundgen/soundgen.h"

namespace {

namespace tb = tonwerk::bench;
namespace sg = tonwerk::soundgen;
namespace fs = std::filesystem;

constexpr std::int16_t kLevel = 8000;
constexpr double kSeconds = 0.3;

// parec on the sink's monitor, read block by block; Arm() then Wait() gives the time of the
// first block after Arm() that holds a frame that is not silent.
class Monitor {
public:
    Monitor() {
        int fds[2];
        if (pipe(fds) != 0) return;
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDERR_FILENO);
            execlp("parec", "parec", "--device=tonwerk.monitor", "--format=s16le", "--rate=48000", "--channels=2",
                   "--raw", "--latency-msec=2", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        fd_ = fds[0];
        reader_ = std::thread([this] { Read(); });
    }
    ~Monitor() {
        tb::Stop(pid_);
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) close(fd_);
    }
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    // Whether parec delivers anything at all.
    bool Running() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return blocks_ > 0; });
    }
    void Arm() {
        std::lock_guard<std::mutex> lock(mutex_);
        heard_.reset();
        armed_ = true;
    }
    std::optional<tb::Clock::time_point> Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(5), [this] { return heard_.has_value(); });
        armed_ = false;
        return heard_;
    }

private:
    void Read() {
        std::vector<std::int16_t> block(256);
        for (;;) {
            const ssize_t got = read(fd_, block.data(), block.size() * sizeof(std::int16_t));
            if (got <= 0) return;
            const auto now = tb::Clock::now();
            bool sound = false;
            for (ssize_t i = 0; i < got / 2; ++i) sound = sound || block[static_cast<std::size_t>(i)] != 0;
            std::lock_guard<std::mutex> lock(mutex_);
            ++blocks_;
            if (armed_ && sound && !heard_) heard_ = now;
            changed_.notify_all();
        }
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    long blocks_ = 0;
    std::optional<tb::Clock::time_point> heard_;
};

std::vector<std::int16_t> LevelSamples() {
    return std::vector<std::int16_t>(static_cast<std::size_t>(kSeconds * 48000) * 2, kLevel);
}

// OpenAL Soft from a closed device to its first frame; nullopt when it did not play.
std::optional<double> OpenAlFirstFrameMs(Monitor& monitor, const std::vector<std::int16_t>& samples) {
    monitor.Arm();
    const auto start = tb::Clock::now();
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) return std::nullopt;
    ALCcontext* context = alcCreateContext(device, nullptr);
    alcMakeContextCurrent(context);
    ALuint buffer = 0, source = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_STEREO16, samples.data(), static_cast<ALsizei>(samples.size() * 2), 48000);
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    alSourcePlay(source);
    const auto heard = monitor.Wait();
    ALint state = AL_PLAYING;
    while (state == AL_PLAYING) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        alGetSourcei(source, AL_SOURCE_STATE, &state);
    }
    alDeleteSources(1, &source);
    alDeleteBuffers(1, &buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    if (!heard) return std::nullopt;
    return tb::Ms(*heard - start);
}

void FirstFrame(benchmark::State& state, lua_CFunction playSingle) {
    tb::QuietMessageBoxes();
    tb::SoundServer server;
    if (!server.Why().empty()) {
        state.SkipWithError(("no sound server: " + server.Why()).c_str());
        return;
    }
    setenv("ALSOFT_DRIVERS", "pulse", 1);
    Monitor monitor;
    if (!monitor.Running()) {
        state.SkipWithError("parec records nothing");
        return;
    }
    tb::Folder folder;
    const std::vector<std::int16_t> samples = LevelSamples();
    sg::Bytes pcm;
    for (std::int16_t s : samples) sg::PutU16(pcm, static_cast<std::uint16_t>(s));
    tb::WriteBytes(folder.path / "level.wav", sg::RiffFile({sg::FmtChunk(1, 2, 48000, 16), sg::DataChunk(pcm)}));
    const fs::path before = fs::current_path();
    fs::current_path(folder.path);
    std::vector<double> ours, peer;
    for (auto _ : state) {
        tonwerk::audio::CloseOutput();
        tonwerk::audio::UseOutput({tonwerk::audio::OutputChoice::Device, {}, false});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        lua_State* lua = luaL_newstate();
        monitor.Arm();
        const auto start = tb::Clock::now();
        lua_pushcfunction(lua, playSingle);
        lua_pushstring(lua, "level.wav");
        lua_call(lua, 1, 0);
        const auto heard = monitor.Wait();
        tonwerk::playback::WaitForThreads();
        tonwerk::audio::CloseOutput();
        lua_close(lua);
        if (heard) ours.push_back(tb::Ms(*heard - start));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (const auto openal = OpenAlFirstFrameMs(monitor, samples)) peer.push_back(*openal);
    }
    fs::current_path(before);
    unsetenv("ALSOFT_DRIVERS");
    if (ours.empty()) {
        state.SkipWithError("the device never played the sound");
        return;
    }
    state.SetLabel(tonwerk::audio::OpenedOutput());
    state.counters["tonwerk_first_frame_ms"] = tb::Median(ours);
    if (!peer.empty()) {
        state.counters["openal_first_frame_ms"] = tb::Median(peer);
        state.counters["ratio"] = tb::Median(ours) / tb::Median(peer);
    }
}

void BM_FirstFrame_13(benchmark::State& s) { FirstFrame(s, release13::merrow_PlaySingleSoundFile); }
void BM_FirstFrame_14(benchmark::State& s) { FirstFrame(s, release14::merrow_PlaySingleSoundFile); }

BENCHMARK(BM_FirstFrame_13)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstFrame_14)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
