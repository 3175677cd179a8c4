// "device": the default device through FAudio over SDL2. One FAudio engine and mastering
// voice serve the whole output; each source voice is an FAudio source voice, and FAudio does
// the mixing and resampling.
//
// Every FAudio call is made under one mutex, never under the core's lock: FAudio reports ends
// from its mixer thread while it holds its own locks, and the end then takes the core's lock.
// FAudio refuses a second engine while one is open (measured under SDL's dummy driver), so a
// new output waits until the previous one has let go of the device.
#include <FAudio.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "platform/audio/backend.h"

namespace tonwerk::audio::detail {
namespace {

std::mutex& DeviceMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}
std::condition_variable& DeviceFree() {
    static auto* free = new std::condition_variable();
    return *free;
}
bool engineOpen = false;  // some FAudio engine exists in the process; DeviceMutex

class DeviceBackend;

class FaudioVoice final : public DeviceVoice {
public:
    FaudioVoice(DeviceBackend* backend, std::function<void()> onEnd) : backend(backend), onEnd(std::move(onEnd)) {
        callback.owner = this;
        callback.OnBufferEnd = [](FAudioVoiceCallback*, void*) {};
        callback.OnBufferStart = [](FAudioVoiceCallback*, void*) {};
        callback.OnLoopEnd = [](FAudioVoiceCallback*, void*) {};
        callback.OnStreamEnd = [](FAudioVoiceCallback* self) { reinterpret_cast<Callback*>(self)->owner->onEnd(); };
        callback.OnVoiceError = [](FAudioVoiceCallback*, void*, uint32_t) {};
        callback.OnVoiceProcessingPassEnd = [](FAudioVoiceCallback*) {};
        callback.OnVoiceProcessingPassStart = [](FAudioVoiceCallback*, uint32_t) {};
    }
    ~FaudioVoice() override;

    HRESULT Submit(const XAUDIO2_BUFFER& buffer) override {
        std::lock_guard lock(DeviceMutex());
        if (!voice) return XAUDIO2_E_DEVICE_INVALIDATED;
        FAudioBuffer b{};
        b.Flags = buffer.Flags | FAUDIO_END_OF_STREAM;  // one whole buffer: always the stream's last
        b.AudioBytes = buffer.AudioBytes;
        b.pAudioData = buffer.pAudioData;
        b.pContext = buffer.pContext;
        return static_cast<HRESULT>(FAudioSourceVoice_SubmitSourceBuffer(voice, &b, nullptr));
    }
    HRESULT Start() override {
        std::lock_guard lock(DeviceMutex());
        if (!voice) return XAUDIO2_E_DEVICE_INVALIDATED;
        return static_cast<HRESULT>(FAudioSourceVoice_Start(voice, 0, FAUDIO_COMMIT_NOW));
    }
    std::uint64_t SamplesPlayed() override {
        std::lock_guard lock(DeviceMutex());
        if (!voice) return lastSamples;
        FAudioVoiceState state{};
        FAudioSourceVoice_GetState(voice, &state, 0);
        return lastSamples = state.SamplesPlayed;
    }

    // FAudio hands the callback pointer back; the voice is found next to it.
    struct Callback : FAudioVoiceCallback {
        FaudioVoice* owner;
    } callback{};
    DeviceBackend* backend;
    std::function<void()> onEnd;
    FAudioSourceVoice* voice = nullptr;  // null once the output has closed
    std::uint64_t lastSamples = 0;
};

class DeviceBackend final : public Backend {
public:
    HRESULT OpenMastering() override {
        std::unique_lock lock(DeviceMutex());
        if (audio) return S_OK;
        if (closed) return XAUDIO2_E_DEVICE_INVALIDATED;
        DeviceFree().wait(lock, [] { return !engineOpen; });
        std::uint32_t result = FAudioCreate(&audio, 0, FAUDIO_DEFAULT_PROCESSOR);
        if (result) {
            audio = nullptr;
            return static_cast<HRESULT>(result);
        }
        result = FAudio_CreateMasteringVoice(audio, &master, FAUDIO_DEFAULT_CHANNELS, FAUDIO_DEFAULT_SAMPLERATE, 0, 0,
                                             nullptr);
        if (result) {
            FAudio_Release(audio);
            audio = nullptr;
            master = nullptr;
            return static_cast<HRESULT>(result);
        }
        engineOpen = true;
        return S_OK;
    }

    bool PlaysVoices() const override { return true; }
    bool OnDevice() const override { return true; }

    std::unique_ptr<DeviceVoice> CreateVoice(const WAVEFORMATEX& format, std::function<void()> onEnd,
                                             HRESULT* result) override {
        auto created = std::make_unique<FaudioVoice>(this, std::move(onEnd));
        std::lock_guard lock(DeviceMutex());
        if (!audio) {
            *result = XAUDIO2_E_DEVICE_INVALIDATED;
            return nullptr;
        }
        FAudioWaveFormatEx f{};
        f.wFormatTag = format.wFormatTag;
        f.nChannels = format.nChannels;
        f.nSamplesPerSec = format.nSamplesPerSec;
        f.nAvgBytesPerSec = format.nAvgBytesPerSec;
        f.nBlockAlign = format.nBlockAlign;
        f.wBitsPerSample = format.wBitsPerSample;
        f.cbSize = 0;  // plain PCM; a loader's cbSize would make FAudio look for extra bytes
        *result = static_cast<HRESULT>(FAudio_CreateSourceVoice(audio, &created->voice, &f, 0,
                                                                FAUDIO_DEFAULT_FREQ_RATIO, &created->callback,
                                                                nullptr, nullptr));
        if (FAILED(*result) || !created->voice) {
            created->voice = nullptr;
            if (SUCCEEDED(*result)) *result = E_FAIL;
            return nullptr;
        }
        voices.insert(created.get());
        return created;
    }

    void Close() override {
        std::lock_guard lock(DeviceMutex());
        closed = true;
        for (FaudioVoice* voice : voices) {
            FAudioVoice_DestroyVoice(voice->voice);
            voice->voice = nullptr;
        }
        voices.clear();
        if (!audio) return;
        FAudioVoice_DestroyVoice(master);
        FAudio_Release(audio);  // closes the device: blocks for a while, off every caller's thread
        audio = nullptr;
        master = nullptr;
        engineOpen = false;
        DeviceFree().notify_all();
    }

    ~DeviceBackend() override { Close(); }

    FAudio* audio = nullptr;
    FAudioMasteringVoice* master = nullptr;
    bool closed = false;
    std::set<FaudioVoice*> voices;  // DeviceMutex
};

FaudioVoice::~FaudioVoice() {
    std::lock_guard lock(DeviceMutex());
    if (!voice) return;
    FAudioVoice_DestroyVoice(voice);
    backend->voices.erase(this);
}

}  // namespace

std::unique_ptr<Backend> CreateDeviceBackend(std::string_view) { return std::make_unique<DeviceBackend>(); }

bool ProbeDevice() {
    std::unique_lock lock(DeviceMutex());
    // An engine of an output (or one that is closing) holds the device: it is there.
    if (engineOpen) return true;
    FAudio* audio = nullptr;
    if (FAudioCreate(&audio, 0, FAUDIO_DEFAULT_PROCESSOR)) return false;
    FAudioMasteringVoice* master = nullptr;
    bool available = FAudio_CreateMasteringVoice(audio, &master, FAUDIO_DEFAULT_CHANNELS,
                                                 FAUDIO_DEFAULT_SAMPLERATE, 0, 0, nullptr) == 0;
    if (available) FAudioVoice_DestroyVoice(master);
    FAudio_Release(audio);
    return available;
}

}  // namespace tonwerk::audio::detail
