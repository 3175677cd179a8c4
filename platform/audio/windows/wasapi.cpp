// WASAPI in shared mode, event-driven: the device thread waits for the device's event and
// fills what the device has room for, so the device's consumption moves the output's clock.
//
// Everything COM is made and used on the device thread, in the multithreaded apartment, so no
// thread of the host's is asked to initialize COM in any way.
//
// A default device that changes (a headset plugged in) is reported by the enumerator's
// notifications; one that goes away shows as AUDCLNT_E_DEVICE_INVALIDATED, or, on some
// systems, as a device that stops taking frames. Either way the stream reopens on the default
// that is there then, and without one it keeps asking for frames in real time, so voices go
// on and end and no playback thread waits on a clock that stands still.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include "platform/audio/windows/wasapi.h"

#include <windows.h>
// windows.h first: these need its types.
#include <audioclient.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace tonwerk::audio::wasapi {
namespace {

using Clock = std::chrono::steady_clock;

constexpr REFERENCE_TIME kBufferDuration = 1000000;             // 100 ms, in 100 ns: room for a busy start
constexpr auto kStalledAfter = std::chrono::milliseconds(400);  // a device that takes nothing for this long is gone
constexpr auto kRetryEvery = std::chrono::milliseconds(250);    // looking for a default while there is none
constexpr auto kLookEvery = std::chrono::milliseconds(500);     // at the default, where no notice comes
constexpr auto kDrainAtMost = std::chrono::seconds(1);
constexpr DWORD kTick = 10;  // ms: the wait between checks, and the step of the clock without a device

#ifndef AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM
#define AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM 0x80000000
#endif
#ifndef AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY
#define AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY 0x08000000
#endif

template <typename T>
void Release(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// The result in words: the audio client's codes have no system text, so they have their own.
std::string ResultText(HRESULT result) {
    const char* text = nullptr;
    switch (static_cast<std::uint32_t>(result)) {
    case 0x88890004u:
        text = "the audio device has been removed or disabled";
        break;  // DEVICE_INVALIDATED
    case 0x88890008u:
        text = "the audio device does not take this format";
        break;  // UNSUPPORTED_FORMAT
    case 0x8889000Au:
        text = "the audio device is in use by another program";
        break;  // DEVICE_IN_USE
    case 0x88890010u:
        text = "the Windows audio service is not running";
        break;  // SERVICE_NOT_RUNNING
    case 0x88890017u:
        text = "the audio device refuses this buffer size";
        break;  // BUFFER_SIZE_ERROR
    default:
        break;
    }
    std::string words;
    if (text) {
        words = text;
    } else {
        char* buffer = nullptr;
        const DWORD length = ::FormatMessageA(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
            static_cast<DWORD>(result), 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
        if (length > 0 && buffer) words.assign(buffer, length);
        if (buffer) ::LocalFree(buffer);
        while (!words.empty() &&
               (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.'))
            words.pop_back();
        if (words.empty()) words = "no text for this code";
    }
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    return words + " (" + code + ")";
}

// How the mixed frames reach the device's buffer.
enum class Layout { Pcm16Stereo, Float, Pcm16 };

// One opened device: the client, its render service and the format it was opened with.
struct Endpoint {
    IMMDevice* device = nullptr;
    IAudioClient* client = nullptr;
    IAudioRenderClient* render = nullptr;
    std::wstring id;
    UINT32 bufferFrames = 0;
    Layout layout = Layout::Pcm16Stereo;
    WORD channels = 2;

    void Close() {
        if (client) client->Stop();
        Release(render);
        Release(client);
        Release(device);
        id.clear();
    }
};

WAVEFORMATEX Pcm16Stereo(std::int32_t frameRate) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = static_cast<DWORD>(frameRate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    return format;
}

// The sub-format of an extensible format is a wave format tag in a fixed GUID.
WORD FormatTag(const WAVEFORMATEX& format) {
    if (format.wFormatTag != WAVE_FORMAT_EXTENSIBLE || format.cbSize < 22) return format.wFormatTag;
    const GUID& sub = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format).SubFormat;
    static constexpr unsigned char kTail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    const bool wave = sub.Data1 <= 0xFFFF && sub.Data2 == 0x0000 && sub.Data3 == 0x0010 &&
                      std::memcmp(sub.Data4, kTail, sizeof kTail) == 0;
    return wave ? static_cast<WORD>(sub.Data1) : 0;
}

bool IsFloat(const WAVEFORMATEX& format) { return FormatTag(format) == WAVE_FORMAT_IEEE_FLOAT; }
bool IsPcm(const WAVEFORMATEX& format) { return FormatTag(format) == WAVE_FORMAT_PCM; }

// Initializes the client with the output's own format, which the system converts to the
// device's; where the system will not convert, with the device's mix format when it runs at
// the output's rate (the frames are then converted here).
HRESULT InitializeClient(IAudioClient* client, std::int32_t frameRate, Endpoint* endpoint, std::string* step) {
    const DWORD events = AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
    WAVEFORMATEX own = Pcm16Stereo(frameRate);
    HRESULT result = client->Initialize(
        AUDCLNT_SHAREMODE_SHARED, events | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY,
        kBufferDuration, 0, &own, nullptr);
    if (SUCCEEDED(result)) return result;
    result = client->Initialize(AUDCLNT_SHAREMODE_SHARED, events, kBufferDuration, 0, &own, nullptr);
    if (SUCCEEDED(result)) return result;
    WAVEFORMATEX* mix = nullptr;
    if (FAILED(client->GetMixFormat(&mix)) || !mix) {
        *step = "the audio device takes 16-bit stereo at 48 kHz in no way";
        return result;
    }
    const bool usable = static_cast<std::int32_t>(mix->nSamplesPerSec) == frameRate && mix->nChannels >= 1 &&
                        ((IsFloat(*mix) && mix->wBitsPerSample == 32) || (IsPcm(*mix) && mix->wBitsPerSample == 16));
    if (usable) {
        endpoint->layout = IsFloat(*mix) ? Layout::Float : Layout::Pcm16;
        endpoint->channels = mix->nChannels;
        result = client->Initialize(AUDCLNT_SHAREMODE_SHARED, events, kBufferDuration, 0, mix, nullptr);
    }
    if (!usable || FAILED(result)) *step = "the audio device takes 16-bit stereo at 48 kHz in no way";
    ::CoTaskMemFree(mix);
    return result;
}

// Opens the default render device on this thread; false with *why when it cannot.
bool OpenEndpoint(IMMDeviceEnumerator* enumerator, HANDLE event, std::int32_t frameRate, Endpoint* endpoint,
                  std::string* why) {
    std::string step = "there is no default audio device";
    HRESULT result = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &endpoint->device);
    wchar_t* id = nullptr;
    if (SUCCEEDED(result)) {
        step = "the default audio device cannot be used";
        result = endpoint->device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                            reinterpret_cast<void**>(&endpoint->client));
    }
    if (SUCCEEDED(result)) {
        step = "the default audio device cannot be opened";
        endpoint->layout = Layout::Pcm16Stereo;
        endpoint->channels = 2;
        result = InitializeClient(endpoint->client, frameRate, endpoint, &step);
    }
    if (SUCCEEDED(result)) result = endpoint->client->SetEventHandle(event);
    if (SUCCEEDED(result)) result = endpoint->client->GetBufferSize(&endpoint->bufferFrames);
    if (SUCCEEDED(result))
        result =
            endpoint->client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&endpoint->render));
    if (SUCCEEDED(result) && SUCCEEDED(endpoint->device->GetId(&id)) && id) {
        endpoint->id = id;
        ::CoTaskMemFree(id);
    }
    if (FAILED(result)) {
        *why = step + ": " + ResultText(result);
        endpoint->Close();
        return false;
    }
    return true;
}

// Whether the default render device is another than the one with this id.
bool DefaultDiffers(IMMDeviceEnumerator* enumerator, const std::wstring& id) {
    IMMDevice* device = nullptr;
    if (FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device)) || !device) return true;
    wchar_t* defaultId = nullptr;
    const bool differs = FAILED(device->GetId(&defaultId)) || !defaultId || id != defaultId;
    if (defaultId) ::CoTaskMemFree(defaultId);
    device->Release();
    return differs;
}

// The enumerator's notifications, on a thread of the system's: they only wake the device
// thread, which looks at the default itself.
class DeviceChanges final : public IMMNotificationClient {
public:
    explicit DeviceChanges(HANDLE changed) : changed(changed) {}

    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }  // owned by the stream
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IMMNotificationClient))) {
            *object = static_cast<IMMNotificationClient*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
        if (flow == eRender && role == eConsole) ::SetEvent(changed);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override {
        ::SetEvent(changed);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override {
        ::SetEvent(changed);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

private:
    HANDLE changed;
    std::atomic<ULONG> references{1};
};

class DefaultStream final : public Stream {
public:
    DefaultStream(Renderer* renderer, std::int32_t frameRate) : renderer(renderer), frameRate(frameRate) {}

    ~DefaultStream() override {
        Stop();
        for (HANDLE handle : {bufferEvent, changedEvent, stopEvent})
            if (handle) ::CloseHandle(handle);
    }

    // Starts the thread and waits for its first open; false with *why when it failed.
    bool Start(std::string* why) {
        bufferEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        changedEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        stopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!bufferEvent || !changedEvent || !stopEvent) {
            *why = "the audio device's events cannot be made: " + ResultText(HRESULT_FROM_WIN32(::GetLastError()));
            return false;
        }
        std::unique_lock lock(mutex);
        thread = std::thread(&DefaultStream::Run, this);
        opened.wait(lock, [this] { return firstOpenDone; });
        if (!firstOpenSucceeded) {
            lock.unlock();
            thread.join();
            *why = firstFailure;
            return false;
        }
        return true;
    }

    // A stream that only probes has nothing worth hearing to drain.
    void SkipDrain() { drainOnStop = false; }

    void Stop() override {
        if (!thread.joinable()) return;
        ::SetEvent(stopEvent);
        thread.join();
    }

    std::string Describe() const override {
        std::lock_guard lock(mutex);
        return description;
    }

private:
    void Run() {
        const HRESULT com = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
        IMMDeviceEnumerator* enumerator = nullptr;
        std::string why;
        HRESULT result = ::CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                            __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&enumerator));
        DeviceChanges changes(changedEvent);
        bool ok = SUCCEEDED(result);
        if (!ok) why = "the Windows audio devices cannot be listed: " + ResultText(result);
        if (ok) ok = OpenEndpoint(enumerator, bufferEvent, frameRate, &endpoint, &why);
        if (ok) ok = StartEndpoint(&why);
        {
            std::lock_guard lock(mutex);
            firstOpenDone = true;
            firstOpenSucceeded = ok;
            firstFailure = why;
            if (ok) description = DescribeEndpoint();
        }
        opened.notify_all();
        if (ok) {
            enumerator->RegisterEndpointNotificationCallback(&changes);
            Loop(enumerator);
            enumerator->UnregisterEndpointNotificationCallback(&changes);
        }
        endpoint.Close();
        Release(enumerator);
        if (SUCCEEDED(com)) ::CoUninitialize();
    }

    std::string DescribeEndpoint() const {
        return endpoint.client ? "the audio device (WASAPI)" : "no audio device now (WASAPI waits for one)";
    }

    // The buffer filled before the start, so that the first frames do not underrun.
    bool StartEndpoint(std::string* why) {
        Fill();
        const HRESULT result = endpoint.client->Start();
        if (FAILED(result)) {
            *why = "the default audio device cannot be started: " + ResultText(result);
            endpoint.Close();
            return false;
        }
        lastTaken = Clock::now();
        return true;
    }

    // Fills what the device has room for; false when the device is gone.
    bool Fill() {
        UINT32 padding = 0;
        if (FAILED(endpoint.client->GetCurrentPadding(&padding))) return false;
        const UINT32 room = endpoint.bufferFrames > padding ? endpoint.bufferFrames - padding : 0;
        if (room == 0) return true;
        BYTE* data = nullptr;
        if (FAILED(endpoint.render->GetBuffer(room, &data))) return false;
        if (endpoint.layout == Layout::Pcm16Stereo) {
            renderer->Render(reinterpret_cast<std::int16_t*>(data), room);
        } else {
            scratch.resize(static_cast<std::size_t>(room) * 2);
            renderer->Render(scratch.data(), room);
            Spread(data, room);
        }
        if (FAILED(endpoint.render->ReleaseBuffer(room, 0))) return false;
        lastTaken = Clock::now();
        return true;
    }

    // The stereo frames into the device's own layout: left and right on the first two
    // channels, the others silent (a mono device gets the mean).
    void Spread(BYTE* data, UINT32 frames) {
        const WORD channels = endpoint.channels;
        for (UINT32 i = 0; i < frames; ++i) {
            const float left = scratch[2 * i] / 32768.0f, right = scratch[2 * i + 1] / 32768.0f;
            for (WORD c = 0; c < channels; ++c) {
                const float value = channels == 1 ? (left + right) / 2 : c == 0 ? left : c == 1 ? right : 0.0f;
                const std::size_t at = static_cast<std::size_t>(i) * channels + c;
                if (endpoint.layout == Layout::Float) {
                    reinterpret_cast<float*>(data)[at] = value;
                } else {
                    reinterpret_cast<std::int16_t*>(data)[at] =
                        static_cast<std::int16_t>(std::clamp(value * 32768.0f, -32768.0f, 32767.0f));
                }
            }
        }
    }

    void Loop(IMMDeviceEnumerator* enumerator) {
        Clock::time_point lastTry = Clock::now(), idleSince = Clock::now(), lastLook = Clock::now();
        std::int64_t idleFrames = 0;
        for (;;) {
            const HANDLE handles[] = {stopEvent, changedEvent, bufferEvent};
            const DWORD woke = ::WaitForMultipleObjects(endpoint.client ? 3 : 2, handles, FALSE, kTick);
            if (woke == WAIT_OBJECT_0) break;
            bool lost = false;
            // Not every system tells of a new default (Wine does not): it is looked at now and then too.
            if (endpoint.client && (woke == WAIT_OBJECT_0 + 1 || Clock::now() - lastLook >= kLookEvery)) {
                lastLook = Clock::now();
                lost = DefaultDiffers(enumerator, endpoint.id);
            }
            if (endpoint.client && !lost) lost = !Fill() || Clock::now() - lastTaken > kStalledAfter;
            if (lost) {
                endpoint.Close();
                SetDescription();
                idleSince = Clock::now();
                idleFrames = 0;
                lastTry = Clock::time_point();
            }
            if (endpoint.client) continue;
            // No device: the clock moves on in real time, and the default is looked for again.
            const auto now = Clock::now();
            const std::int64_t due =
                std::chrono::duration_cast<std::chrono::microseconds>(now - idleSince).count() * frameRate / 1000000;
            if (due > idleFrames) {
                scratch.resize(static_cast<std::size_t>(due - idleFrames) * 2);
                renderer->Render(scratch.data(), static_cast<std::size_t>(due - idleFrames));
                idleFrames = due;
            }
            if (woke == WAIT_OBJECT_0 + 1 || now - lastTry >= kRetryEvery) {
                lastTry = now;
                std::string why;
                if (OpenEndpoint(enumerator, bufferEvent, frameRate, &endpoint, &why) && StartEndpoint(&why))
                    SetDescription();
            }
        }
        Drain();
    }

    void SetDescription() {
        std::lock_guard lock(mutex);
        description = DescribeEndpoint();
    }

    // What the device and the sound server behind it hold still plays: silence follows until
    // the device has taken twice its buffer and half a second more (a server such as Wine's
    // PulseAudio keeps a buffer of its own, dropped when the stream ends), or a second has passed.
    void Drain() {
        if (!endpoint.client || !drainOnStop) return;
        const auto until = Clock::now() + kDrainAtMost;
        const std::size_t enough = 2 * static_cast<std::size_t>(endpoint.bufferFrames) + frameRate / 2;
        std::size_t silent = 0;
        while (silent < enough && Clock::now() < until) {
            ::WaitForSingleObject(bufferEvent, kTick);
            UINT32 padding = 0;
            if (FAILED(endpoint.client->GetCurrentPadding(&padding))) return;
            const UINT32 room = endpoint.bufferFrames > padding ? endpoint.bufferFrames - padding : 0;
            BYTE* data = nullptr;
            if (room == 0 || FAILED(endpoint.render->GetBuffer(room, &data))) continue;
            if (FAILED(endpoint.render->ReleaseBuffer(room, AUDCLNT_BUFFERFLAGS_SILENT))) return;
            silent += room;
        }
    }

    Renderer* renderer;
    const std::int32_t frameRate;
    HANDLE bufferEvent = nullptr, changedEvent = nullptr, stopEvent = nullptr;
    std::thread thread;
    Endpoint endpoint;  // the device thread's
    std::vector<std::int16_t> scratch;
    Clock::time_point lastTaken;
    std::atomic<bool> drainOnStop{true};

    mutable std::mutex mutex;
    std::condition_variable opened;
    bool firstOpenDone = false, firstOpenSucceeded = false;
    std::string firstFailure, description;
};

class Discard final : public Renderer {
public:
    void Render(std::int16_t* frames, std::size_t count) override { std::memset(frames, 0, count * 4); }
};

}  // namespace

std::unique_ptr<Stream> OpenDefault(Renderer* renderer, std::int32_t frameRate, std::string* why) {
    auto stream = std::make_unique<DefaultStream>(renderer, frameRate);
    if (!stream->Start(why)) return nullptr;
    return stream;
}

bool ProbeDefault(std::int32_t frameRate, std::string* why) {
    Discard silence;
    DefaultStream stream(&silence, frameRate);
    stream.SkipDrain();
    if (!stream.Start(why)) return false;
    stream.Stop();
    return true;
}

}  // namespace tonwerk::audio::wasapi
