// The default render device through WASAPI in shared mode, event-driven: a thread of its own
// waits for the device's event and pulls the mix for the room the device has.
//
// When the default device changes or the one in use goes away, the thread closes its client
// and opens the new default within a few hundred milliseconds; without any device it tries
// again every quarter second, and the clock stands meanwhile (waits then end by their stall).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// The COM headers after windows.h.
#include <audioclient.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/wasapi.h"

namespace tonwerk::platform::wasapi {
namespace {

constexpr std::uint32_t kOutputRate = 48000;

constexpr REFERENCE_TIME kBufferTime = 1000000;  // 100 ms in 100 ns units; less drops out under Wine
constexpr DWORD kRetryMilliseconds = 250;        // between tries to open a device
constexpr DWORD kWaitMilliseconds = 100;         // the longest wait for the device's event

template <typename Interface>
void Release(Interface*& object) {
    if (object) object->Release();
    object = nullptr;
}

std::string Reason(const char* what, HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    return std::string(what) + " (" + code + ")";
}

// Told by Windows when the default render device changes (also when it is removed); it only
// raises a flag and wakes the device's thread, which does the work.
class DeviceWatch final : public IMMNotificationClient {
public:
    explicit DeviceWatch(HANDLE wake) : wake(wake) {}

    std::atomic<bool> changed{false};

    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }  // owned by the sink
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (id == __uuidof(IUnknown) || id == __uuidof(IMMNotificationClient)) {
            *object = static_cast<IMMNotificationClient*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
        if (flow == eRender && role == eConsole) Raise();
        return S_OK;
    }
    // A device that goes away while it plays shows as a failed call of its client; one that
    // comes or goes elsewhere changes nothing here.
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

private:
    void Raise() {
        changed.store(true);
        SetEvent(wake);
    }
    HANDLE wake;
    std::atomic<ULONG> references{1};
};

// How the mix reaches the device's buffer: as it is (16-bit stereo at the output rate, which
// the system converts), or converted here to the shared format when the system will not.
enum class Conversion { None, ToFloat };

// One opened client on the default device. All on the sink's thread.
struct Client {
    IMMDevice* device = nullptr;
    IAudioClient* audio = nullptr;
    IAudioRenderClient* render = nullptr;
    UINT32 bufferFrames = 0;
    Conversion conversion = Conversion::None;

    void Close() {
        if (audio) audio->Stop();
        Release(render);
        Release(audio);
        Release(device);
    }
};

WAVEFORMATEX MixFormat() {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = kOutputRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = kOutputRate * 4;
    return format;
}

// Whether the device's own shared format is 32-bit float stereo at the output rate.
bool IsFloatStereoAtOutputRate(const WAVEFORMATEX* format) {
    if (format->nChannels != 2 || format->nSamplesPerSec != kOutputRate || format->wBitsPerSample != 32) return false;
    if (format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return true;
    if (format->wFormatTag != WAVE_FORMAT_EXTENSIBLE || format->cbSize < 22) return false;
    const auto* extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format);
    static const GUID kFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    return IsEqualGUID(extensible->SubFormat, kFloat);
}

HRESULT OpenClient(IMMDeviceEnumerator* enumerator, HANDLE event, Client* client, std::string* why) {
    HRESULT result = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &client->device);
    if (FAILED(result)) {
        *why = Reason("there is no default audio device", result);
        return result;
    }
    result =
        client->device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client->audio));
    if (FAILED(result)) {
        *why = Reason("the default audio device cannot be used", result);
        client->Close();
        return result;
    }
    const WAVEFORMATEX wanted = MixFormat();
    const DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                        AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
    result = client->audio->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, kBufferTime, 0, &wanted, nullptr);
    client->conversion = Conversion::None;
    if (FAILED(result)) {
        // A system without the conversion: its own format, when that is float stereo at 48 kHz.
        WAVEFORMATEX* own = nullptr;
        if (SUCCEEDED(client->audio->GetMixFormat(&own)) && own && IsFloatStereoAtOutputRate(own)) {
            Release(client->audio);
            result = client->device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                              reinterpret_cast<void**>(&client->audio));
            if (SUCCEEDED(result))
                result = client->audio->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                                                   kBufferTime, 0, own, nullptr);
            client->conversion = Conversion::ToFloat;
        }
        if (own) CoTaskMemFree(own);
    }
    if (SUCCEEDED(result)) result = client->audio->SetEventHandle(event);
    if (SUCCEEDED(result)) result = client->audio->GetBufferSize(&client->bufferFrames);
    if (SUCCEEDED(result))
        result = client->audio->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&client->render));
    if (FAILED(result)) {
        *why = Reason("the default audio device does not take 48 kHz stereo", result);
        client->Close();
        return result;
    }
    return S_OK;
}

}  // namespace

class Output::Thread {
public:
    ~Thread() { Close(); }

    bool Open(PullFunction pull, void* user, std::string* why) {
        std::lock_guard lock(mutex);
        if (thread.joinable()) return true;
        this->pull = pull;
        this->user = user;
        stopping.store(false);
        draining.store(false);
        drainWaits = 0;
        wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!wake) {
            *why = Reason("the audio device's thread cannot be made", HRESULT_FROM_WIN32(GetLastError()));
            return false;
        }
        std::promise<std::pair<HRESULT, std::string>> opened;
        std::future<std::pair<HRESULT, std::string>> result = opened.get_future();
        thread = std::thread([this, &opened] { Run(opened); });
        const auto [code, reason] = result.get();
        if (FAILED(code)) {
            thread.join();
            CloseWake();
            *why = reason;
            return false;
        }
        return true;
    }

    void Close() {
        std::lock_guard lock(mutex);
        if (!thread.joinable()) return;
        // What was rendered last is still in the device's buffer: the thread asks for nothing
        // more and waits until the device has played it (2 s at most).
        draining.store(true);
        stopping.store(true);
        SetEvent(wake);
        thread.join();
        CloseWake();
    }

private:
    // The sink's thread: COM of its own, the client, and the loop that feeds the device.
    void Run(std::promise<std::pair<HRESULT, std::string>>& opened) {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IMMDeviceEnumerator* enumerator = nullptr;
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        std::string why;
        HRESULT result = event ? S_OK : HRESULT_FROM_WIN32(GetLastError());
        if (SUCCEEDED(result))
            result = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                      reinterpret_cast<void**>(&enumerator));
        if (FAILED(result)) why = Reason("the system's audio devices cannot be listed", result);
        DeviceWatch watch(wake);
        const bool watching = SUCCEEDED(result) && SUCCEEDED(enumerator->RegisterEndpointNotificationCallback(&watch));
        Client client;
        if (SUCCEEDED(result)) result = OpenClient(enumerator, event, &client, &why);
        if (SUCCEEDED(result)) result = Start(client);
        if (FAILED(result) && why.empty()) why = Reason("the default audio device does not start", result);
        opened.set_value({result, why});  // Open returns; opened is gone from here on

        if (SUCCEEDED(result)) Feed(enumerator, event, watch, client);

        client.Close();
        if (watching) enumerator->UnregisterEndpointNotificationCallback(&watch);
        Release(enumerator);
        if (event) CloseHandle(event);
        if (SUCCEEDED(com)) CoUninitialize();
    }

    void CloseWake() {
        CloseHandle(wake);
        wake = nullptr;
    }

    HRESULT Start(Client& client) {
        // The whole buffer first, so that the device starts with what the clock has reached.
        const HRESULT filled = Fill(client, client.bufferFrames);
        return FAILED(filled) ? filled : client.audio->Start();
    }

    void Feed(IMMDeviceEnumerator* enumerator, HANDLE event, DeviceWatch& watch, Client& client) {
        const HANDLE events[] = {event, wake};
        for (;;) {
            if (stopping.load() && (!draining.load() || !client.audio)) return;
            WaitForMultipleObjects(2, events, FALSE, kWaitMilliseconds);
            if (watch.changed.exchange(false)) client.Close();  // the default is another now
            if (!client.audio) {
                if (stopping.load()) return;
                std::string why;
                if (FAILED(OpenClient(enumerator, event, &client, &why)) || FAILED(Start(client))) {
                    client.Close();
                    WaitForSingleObject(wake, kRetryMilliseconds);
                }
                continue;
            }
            UINT32 padding = 0;
            HRESULT result = client.audio->GetCurrentPadding(&padding);
            if (SUCCEEDED(result) && stopping.load()) {
                if (padding == 0 || ++drainWaits > 20) return;  // at most 2 s of waiting
                continue;
            }
            if (SUCCEEDED(result)) result = Fill(client, client.bufferFrames - std::min(padding, client.bufferFrames));
            // AUDCLNT_E_DEVICE_INVALIDATED and the like: the device went away; find the next.
            if (FAILED(result)) client.Close();
        }
    }

    // Pulls frames of the mix into the device's buffer.
    HRESULT Fill(Client& client, UINT32 frames) {
        if (frames == 0) return S_OK;
        BYTE* data = nullptr;
        HRESULT result = client.render->GetBuffer(frames, &data);
        if (FAILED(result)) return result;
        if (client.conversion == Conversion::None) {
            pull(user, reinterpret_cast<std::int16_t*>(data), frames);
        } else {
            scratch.resize(static_cast<std::size_t>(frames) * 2);
            pull(user, scratch.data(), frames);
            auto* out = reinterpret_cast<float*>(data);
            for (std::size_t i = 0; i < scratch.size(); ++i) out[i] = static_cast<float>(scratch[i]) / 32768.0f;
        }
        return client.render->ReleaseBuffer(frames, 0);
    }

    std::mutex mutex;  // Open and Close
    std::thread thread;
    PullFunction pull = nullptr;
    void* user = nullptr;
    HANDLE wake = nullptr;  // wakes the thread: a device change, or Close
    std::atomic<bool> stopping{false};
    std::atomic<bool> draining{false};
    int drainWaits = 0;                 // the thread's
    std::vector<std::int16_t> scratch;  // the thread's
};

Output::Output() : thread(new Thread) {}
Output::~Output() = default;
bool Output::Open(PullFunction pull, void* user, std::string* why) { return thread->Open(pull, user, why); }
void Output::Close() { thread->Close(); }

bool ProbeDefaultDevice(std::string* why) {
    // On a thread of its own, so that the caller's COM apartment stays as the host made it.
    bool found = false;
    std::thread probe([&] {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IMMDeviceEnumerator* enumerator = nullptr;
        IMMDevice* device = nullptr;
        HRESULT result = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                          __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&enumerator));
        if (SUCCEEDED(result)) result = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device);
        found = SUCCEEDED(result);
        if (!found) *why = Reason("there is no default audio device", result);
        Release(device);
        Release(enumerator);
        if (SUCCEEDED(com)) CoUninitialize();
    });
    probe.join();
    return found;
}

}  // namespace tonwerk::platform::wasapi
