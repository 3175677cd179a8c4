// From a request to its first audible frame on the device: a private PulseAudio server with a
// null sink, its monitor recorded by parec into a pipe that this program reads, and the time
// from the call to the first block that holds a frame that is not silent. OpenAL Soft opening
// the same server's default device and playing the same samples is measured the same way in
// the same run, turn about, so the monitor's own delay is in both.
//   FirstFrame_{13,14}   merrow_PlaySingleSoundFile with the output closed (cold: the device
//                        opens for it) and again while it is open from the first (warm); OpenAL
//                        Soft the same way: a closed device, then a second source on it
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

// OpenAL Soft from a closed device to its first frame, then, with the device still open, a
// second source; milliseconds of each, or nothing for the one that was not heard.
struct FirstFrames {
    std::optional<double> cold, warm;
};

FirstFrames OpenAlFirstFrames(Monitor& monitor, const std::vector<std::int16_t>& samples) {
    FirstFrames result;
    monitor.Arm();
    auto start = tb::Clock::now();
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) return result;
    ALCcontext* context = alcCreateContext(device, nullptr);
    alcMakeContextCurrent(context);
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_STEREO16, samples.data(), static_cast<ALsizei>(samples.size() * 2), 48000);
    for (std::optional<double>* figure : {&result.cold, &result.warm}) {
        if (figure == &result.warm) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the device stays open, silent
            monitor.Arm();
            start = tb::Clock::now();
        }
        ALuint source = 0;
        alGenSources(1, &source);
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        alSourcePlay(source);
        if (const auto heard = monitor.Wait()) *figure = tb::Ms(*heard - start);
        ALint state = AL_PLAYING;
        while (state == AL_PLAYING) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            alGetSourcei(source, AL_SOURCE_STATE, &state);
        }
        alDeleteSources(1, &source);
    }
    alDeleteBuffers(1, &buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    return result;
}

// One request with the output closed (the device opens for it), then one while the output is
// still open from the first (within its linger, silent).
FirstFrames TonwerkFirstFrames(Monitor& monitor, lua_CFunction playSingle) {
    FirstFrames result;
    tonwerk::audio::CloseOutput();
    tonwerk::audio::UseOutput({tonwerk::audio::OutputChoice::Device, {}, false});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    lua_State* lua = luaL_newstate();
    for (std::optional<double>* figure : {&result.cold, &result.warm}) {
        if (figure == &result.warm) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        monitor.Arm();
        const auto start = tb::Clock::now();
        lua_pushcfunction(lua, playSingle);
        lua_pushstring(lua, "level.wav");
        lua_call(lua, 1, 0);
        if (const auto heard = monitor.Wait()) *figure = tb::Ms(*heard - start);
        tonwerk::playback::WaitForThreads();
    }
    lua_close(lua);
    tonwerk::audio::CloseOutput();
    return result;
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
    std::vector<double> cold, warm, peerCold, peerWarm;
    for (auto _ : state) {
        const FirstFrames ours = TonwerkFirstFrames(monitor, playSingle);
        if (ours.cold) cold.push_back(*ours.cold);
        if (ours.warm) warm.push_back(*ours.warm);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const FirstFrames peer = OpenAlFirstFrames(monitor, samples);
        if (peer.cold) peerCold.push_back(*peer.cold);
        if (peer.warm) peerWarm.push_back(*peer.warm);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    fs::current_path(before);
    unsetenv("ALSOFT_DRIVERS");
    if (cold.empty() || warm.empty()) {
        state.SkipWithError("the device never played the sound");
        return;
    }
    state.SetLabel(tonwerk::audio::OpenedOutput());
    state.counters["tonwerk_cold_ms"] = tb::Median(cold);
    state.counters["tonwerk_warm_ms"] = tb::Median(warm);
    if (!peerCold.empty() && !peerWarm.empty()) {
        state.counters["openal_cold_ms"] = tb::Median(peerCold);
        state.counters["openal_warm_ms"] = tb::Median(peerWarm);
        state.counters["warm_ratio"] = tb::Median(warm) / tb::Median(peerWarm);
    }
}

void BM_FirstFrame_13(benchmark::State& s) { FirstFrame(s, release13::merrow_PlaySingleSoundFile); }
void BM_FirstFrame_14(benchmark::State& s) { FirstFrame(s, release14::merrow_PlaySingleSoundFile); }

BENCHMARK(BM_FirstFrame_13)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstFrame_14)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
