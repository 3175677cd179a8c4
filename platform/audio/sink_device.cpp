// "device": the default device through SDL2's audio. SDL pulls the mix from its own thread
// (the callback), so the device's consumption is the output's clock.
//
// SDL's init, open and close are made under one mutex: the subsystem is counted process-wide
// and its calls are not safe from several threads at once. The callback takes the core's lock,
// so a device is never closed with that lock held.
#include <SDL2/SDL.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/audio/sink.h"

namespace tonwerk::audio::detail {
namespace {

std::mutex& SdlMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}
int openDevices = 0;  // SdlMutex

std::string SdlReason(const char* what) {
    std::string reason = what;
    const char* error = SDL_GetError();
    if (error && *error) reason += std::string(": ") + error;
    return reason;
}

// Lock held. Ends SDL's audio subsystem, and SDL itself when nothing else of it is in use, so
// that its hints and error texts are freed too.
void QuitAudio() {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

// Lock held. Starts SDL's audio subsystem without the signal handlers it would otherwise
// install, which would keep Ctrl-C from reaching the host.
bool InitAudio(std::string* why) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        *why = SdlReason("SDL cannot start its audio");
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
        return false;
    }
    return true;
}

SDL_AudioSpec WantedSpec(SDL_AudioCallback callback, void* user) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(kOutputRate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 2048;  // 43 ms: room for a busy machine without an underrun
    want.callback = callback;
    want.userdata = user;
    return want;
}

class DeviceSink final : public Sink {
public:
    HRESULT Open(FrameSource* source, std::string* why) override {
        std::lock_guard lock(SdlMutex());
        if (device) return S_OK;
        if (!InitAudio(why)) return XAUDIO2_E_DEVICE_INVALIDATED;
        this->source = source;
        // SDL converts to what the device takes, so the clock stays at the output rate.
        SDL_AudioSpec want = WantedSpec(&DeviceSink::Callback, this), have{};
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (!device) {
            *why = SdlReason("SDL cannot open the default audio device");
            if (const char* driver = SDL_GetCurrentAudioDriver())
                *why += std::string(" (driver ") + driver + ")";
            QuitAudio();
            return XAUDIO2_E_DEVICE_INVALIDATED;
        }
        const char* name = SDL_GetCurrentAudioDriver();
        driver = name ? name : "";
        ++openDevices;
        SDL_PauseAudioDevice(device, 0);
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
        {
            std::unique_lock drainLock(drainMutex);
            drainFrames = 0;
            draining = true;
            drained.wait_for(drainLock, std::chrono::seconds(1), [this] { return drainFrames >= kDrainFrames; });
            draining = false;
        }
        SDL_CloseAudioDevice(device);  // waits for a callback that runs
        device = 0;
        --openDevices;
        QuitAudio();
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
        std::lock_guard lock(self->drainMutex);
        if (!self->draining) return;
        self->drainFrames += frames;
        if (self->drainFrames >= kDrainFrames) self->drained.notify_all();
    }

    static constexpr std::size_t kDrainFrames = 6144;  // SDL's buffers and the server's
    std::mutex drainMutex;
    std::condition_variable drained;
    bool draining = false;
    std::size_t drainFrames = 0;

    FrameSource* source = nullptr;
    SDL_AudioDeviceID device = 0;
    std::string driver;
};

void Silence(void*, Uint8* stream, int length) { SDL_memset(stream, 0, static_cast<std::size_t>(length)); }

}  // namespace

std::unique_ptr<Sink> CreateDeviceSink(std::string_view, bool) { return std::make_unique<DeviceSink>(); }

bool ProbeDevice(std::string* why) {
    std::lock_guard lock(SdlMutex());
    if (openDevices > 0) return true;  // an output holds it: it is there
    if (!InitAudio(why)) return false;
    SDL_AudioSpec want = WantedSpec(&Silence, nullptr), have{};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device) {
        SDL_CloseAudioDevice(device);
    } else {
        *why = SdlReason("SDL cannot open the default audio device");
    }
    QuitAudio();
    return device != 0;
}

}  // namespace tonwerk::audio::detail
