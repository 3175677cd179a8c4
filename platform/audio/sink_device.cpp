// "device": the default device through SDL2's audio. SDL pulls the mix from its own thread
// (the callback), so the device's consumption is the output's clock.
//
// SDL's init, open and close are made under one mutex: the subsystem is counted process-wide
// and its calls are not safe from several threads at once. The callback owns the output's mix
// and takes no lock: the close counts what it drains through an atomic.
//
// SDL2 is loaded when the device is first asked for, not linked: it brings some forty
// libraries (X11, Wayland, the sound servers' clients) whose loading would add several
// milliseconds to every start of a program that never opens the device.
#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audio/alsa_quiet.h"
#include "platform/audio/sink.h"

namespace tonwerk::audio::detail {
namespace {

std::mutex& SdlMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}
int openDevices = 0;  // SdlMutex

// The SDL calls made here, from the library loaded at run time.
struct SdlCalls {
    decltype(&::SDL_GetError) GetError;
    decltype(&::SDL_SetHint) SetHint;
    decltype(&::SDL_InitSubSystem) InitSubSystem;
    decltype(&::SDL_QuitSubSystem) QuitSubSystem;
    decltype(&::SDL_WasInit) WasInit;
    decltype(&::SDL_Quit) Quit;
    decltype(&::SDL_OpenAudioDevice) OpenAudioDevice;
    decltype(&::SDL_PauseAudioDevice) PauseAudioDevice;
    decltype(&::SDL_CloseAudioDevice) CloseAudioDevice;
    decltype(&::SDL_GetCurrentAudioDriver) GetCurrentAudioDriver;
};

template <typename Function>
bool Find(void* library, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(::dlsym(library, name));
    return *function != nullptr;
}

// Lock held. Null when SDL2 cannot be loaded; why then says so. Loaded once and kept: SDL's
// threads may outlive any one output.
const SdlCalls* Sdl(std::string* why) {
    // Never destroyed: detached threads may still open the device while the process exits.
    static auto* callsKept = new SdlCalls();
    static auto* failureKept = new std::string;
    SdlCalls& calls = *callsKept;
    std::string& failure = *failureKept;
    static bool loaded = false;
    if (!loaded && failure.empty()) {
        void* library = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* error = ::dlerror();
            failure = std::string("SDL2 cannot be loaded: ") + (error ? error : "no reason given");
        } else if (Find(library, "SDL_GetError", &calls.GetError) && Find(library, "SDL_SetHint", &calls.SetHint) &&
                   Find(library, "SDL_InitSubSystem", &calls.InitSubSystem) &&
                   Find(library, "SDL_QuitSubSystem", &calls.QuitSubSystem) &&
                   Find(library, "SDL_WasInit", &calls.WasInit) && Find(library, "SDL_Quit", &calls.Quit) &&
                   Find(library, "SDL_OpenAudioDevice", &calls.OpenAudioDevice) &&
                   Find(library, "SDL_PauseAudioDevice", &calls.PauseAudioDevice) &&
                   Find(library, "SDL_CloseAudioDevice", &calls.CloseAudioDevice) &&
                   Find(library, "SDL_GetCurrentAudioDriver", &calls.GetCurrentAudioDriver)) {
            loaded = true;
        } else {
            failure = "SDL2 lacks the audio calls this program uses";
        }
    }
    if (!loaded) *why = failure;
    return loaded ? &calls : nullptr;
}

std::string SdlReason(const SdlCalls& sdl, const char* what) {
    std::string reason = what;
    const char* error = sdl.GetError();
    if (error && *error) reason += std::string(": ") + error;
    return reason;
}

// Lock held. Ends SDL's audio subsystem, and SDL itself when nothing else of it is in use, so
// that its hints and error texts are freed too.
void QuitAudio(const SdlCalls& sdl) {
    sdl.QuitSubSystem(SDL_INIT_AUDIO);
    if (sdl.WasInit(SDL_INIT_EVERYTHING) == 0) sdl.Quit();
}

// Lock held. Starts SDL's audio subsystem without the signal handlers it would otherwise
// install, which would keep Ctrl-C from reaching the host.
// Null when it cannot.
const SdlCalls* InitAudio(std::string* why) {
    const SdlCalls* sdl = Sdl(why);
    if (!sdl) return nullptr;
    QuietAlsaErrors();
    sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (sdl->InitSubSystem(SDL_INIT_AUDIO) != 0) {
        *why = SdlReason(*sdl, "SDL cannot start its audio");
        if (sdl->WasInit(SDL_INIT_EVERYTHING) == 0) sdl->Quit();
        return nullptr;
    }
    return sdl;
}

// What the device is asked for. SDL's PulseAudio driver makes the server's whole queue one
// buffer long and waits for the server after each buffer it writes, so that buffer alone sets
// both the latency and the margin against a late audio thread. There: a short buffer and,
// through the variable libpulse reads when a stream is made, a longer queue (30 ms) whose
// requests (a quarter of it) are never larger than one buffer, so SDL keeps the queue full.
// Elsewhere (ALSA, PipeWire, a latency the user set for PulseAudio): the one long buffer.
struct DeviceRequest {
    Uint16 samples;
    const char* pulseLatencyMs;  // set for the stream's making only; null: left alone
};

// A latency the user chose; an empty variable (what an open here leaves) chooses none, for
// libpulse as for us.
bool UserChoseLatency() {
    const char* latency = std::getenv("PULSE_LATENCY_MSEC");
    return latency && *latency;
}

DeviceRequest RequestFor(const SdlCalls& sdl) {
    const char* driver = sdl.GetCurrentAudioDriver();
    if (driver && std::strcmp(driver, "pulseaudio") == 0 && !UserChoseLatency()) return {384, "30"};  // 8 ms a buffer
    return {2048, nullptr};                                                                           // 43 ms
}

SDL_AudioSpec WantedSpec(const DeviceRequest& request, SDL_AudioCallback callback, void* user) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(kOutputRate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = request.samples;
    want.callback = callback;
    want.userdata = user;
    return want;
}

// Lock held. The variable is the process's: it holds the latency only while SDL makes the
// stream, under the mutex every SDL open takes, and never replaces one the user set. It is
// emptied afterwards rather than removed: only adding a variable grows the environment (a new
// array, the old one freed under a thread that may be reading it), so that happens once in the
// process, and every later open only swaps the value, which glibc never frees.
SDL_AudioDeviceID OpenDefault(const SdlCalls& sdl, const DeviceRequest& request, SDL_AudioCallback callback,
                              void* user) {
    SDL_AudioSpec want = WantedSpec(request, callback, user), have{};
    if (request.pulseLatencyMs) ::setenv("PULSE_LATENCY_MSEC", request.pulseLatencyMs, 1);
    const SDL_AudioDeviceID device = sdl.OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (request.pulseLatencyMs) ::setenv("PULSE_LATENCY_MSEC", "", 1);
    return device;
}

class DeviceSink final : public Sink {
public:
    HRESULT Open(FrameSource* source, std::string* why) override {
        std::lock_guard lock(SdlMutex());
        if (device) return S_OK;
        sdl = InitAudio(why);
        if (!sdl) return XAUDIO2_E_DEVICE_INVALIDATED;
        this->source = source;
        // SDL converts to what the device takes, so the clock stays at the output rate.
        device = OpenDefault(*sdl, RequestFor(*sdl), &DeviceSink::Callback, this);
        if (!device) {
            *why = SdlReason(*sdl, "SDL cannot open the default audio device");
            if (const char* driver = sdl->GetCurrentAudioDriver()) *why += std::string(" (driver ") + driver + ")";
            QuitAudio(*sdl);
            return XAUDIO2_E_DEVICE_INVALIDATED;
        }
        const char* name = sdl->GetCurrentAudioDriver();
        driver = name ? name : "";
        ++openDevices;
        sdl->PauseAudioDevice(device, 0);
        return S_OK;
    }

    Pace ClockPace() const override { return Pace::Pulled; }
    bool WantsFrames() const override { return true; }
    bool OnDevice() const override { return true; }

    void Close() override {
        std::unique_lock lock(SdlMutex());
        if (!device) return;
        // The frames rendered last are still in SDL's and the server's buffers: the device
        // plays on (silence now) until it has asked for that many more, or gives up after a while.
        drainFrames.store(0);
        draining.store(true);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (drainFrames.load() < kDrainFrames && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        draining.store(false);
        sdl->CloseAudioDevice(device);  // waits for a callback that runs
        device = 0;
        --openDevices;
        QuitAudio(*sdl);
    }
    ~DeviceSink() override { Close(); }

    std::string Describe() const override {
        return driver.empty() ? "the audio device" : "the audio device (SDL driver " + driver + ")";
    }

private:
    static void Callback(void* user, Uint8* stream, int length) {
        auto* self = static_cast<DeviceSink*>(user);
        const std::size_t frames = static_cast<std::size_t>(length) / 4;
        self->source->Pull(reinterpret_cast<std::int16_t*>(stream), frames);
        if (self->draining.load()) self->drainFrames.fetch_add(frames);
    }

    static constexpr std::size_t kDrainFrames = 6144;  // SDL's buffers and the server's
    std::atomic<bool> draining{false};
    std::atomic<std::size_t> drainFrames{0};

    FrameSource* source = nullptr;
    const SdlCalls* sdl = nullptr;
    SDL_AudioDeviceID device = 0;
    std::string driver;
};

void Silence(void*, Uint8* stream, int length) { std::memset(stream, 0, static_cast<std::size_t>(length)); }

}  // namespace

std::unique_ptr<Sink> CreateDeviceSink(std::string_view, bool) { return std::make_unique<DeviceSink>(); }

bool ProbeDevice(std::string* why) {
    std::lock_guard lock(SdlMutex());
    if (openDevices > 0) return true;  // an output holds it: it is there
    const SdlCalls* sdl = InitAudio(why);
    if (!sdl) return false;
    const SDL_AudioDeviceID device = OpenDefault(*sdl, RequestFor(*sdl), &Silence, nullptr);
    if (device) {
        sdl->CloseAudioDevice(device);
    } else {
        *why = SdlReason(*sdl, "SDL cannot open the default audio device");
    }
    QuitAudio(*sdl);
    return device != 0;
}

}  // namespace tonwerk::audio::detail
