#include "release14/Playback.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/com.h"
#include "platform/platform.h"
#include "platform/playback_monitor.h"
#include "release14/DebugLog.h"
#include "release14/SoundLoading.h"

namespace release14 {

using tonwerk::audio::FAILED;
using tonwerk::audio::HRESULT;
using tonwerk::audio::IXAudio2SourceVoice;
using tonwerk::audio::XAUDIO2_VOICE_STATE;

namespace {

// Frees the samples and destroys the voice whichever way PlayFile leaves.
struct FileResources {
    XAUDIO2_BUFFER& buffer;
    IXAudio2SourceVoice* voice = nullptr;
    ~FileResources() {
        if (voice) voice->DestroyVoice();
        delete[] buffer.pAudioData;
        buffer.pAudioData = nullptr;
    }
};

}  // namespace

bool CreateAudioOutput(PlayContext& context) {
    void* object = nullptr;
    HRESULT result = tonwerk::com::CoCreateInstance(tonwerk::com::CLSID_XAudio2, nullptr,
                                                    tonwerk::com::CLSCTX_INPROC_SERVER,
                                                    tonwerk::com::IID_IXAudio2, &object);
    if (FAILED(result) || !object) return LogResult(L"Create XAudio Device", FAILED(result) ? result : tonwerk::audio::E_POINTER);
    IXAudio2* engine = static_cast<IXAudio2*>(object);

    result = engine->Initialize(0, tonwerk::audio::XAUDIO2_DEFAULT_PROCESSOR);
    if (FAILED(result)) {
        engine->Release();
        return LogResult(L"Create XAudio Device", result);
    }

    IXAudio2MasteringVoice* mastering = nullptr;
    result = engine->CreateMasteringVoice(&mastering, 0, 0, 0, 0, nullptr);
    if (FAILED(result)) {
        LogResult(L"Create Mastering Voice", result);
        engine->Release();
        return false;
    }

    context.engine = engine;
    context.masteringVoice = mastering;
    return true;
}

void StartPlayback(const PlayJob& job) {
    PlayContext context;
    context.job = job;
    if (!CreateAudioOutput(context)) {
        WriteDebugLog(L"Failed to initialize the Tonwerk.");
        return;
    }

    std::promise<void> handOff;
    std::future<void> handedOver = handOff.get_future();
    tonwerk::playback::ThreadStarting();
    bool started = false;
    try {
        std::thread thread(RunPlayJob, std::cref(context), std::move(handOff));
        thread.detach();
        started = true;
    } catch (const std::system_error&) {
        tonwerk::playback::ThreadEnded();
    }
    if (started) handedOver.wait();

    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    context.engine->Release();
}

void RunPlayJob(const PlayContext& context, std::promise<void> handOff) {
    PlayJob job;
    bool copied = false;
    try {
        job = context.job;
        copied = true;
    } catch (...) {
        // Without its job the thread has nothing to play, but it must still let the request go.
    }
    IXAudio2* engine = context.engine;
    engine->AddRef();
    handOff.set_value();  // from here on the context belongs to the request alone

    if (copied) {
        try {
            for (const std::wstring& file : job.phaseFiles) {
                if (file.empty()) continue;
                PlayFile(job.folder + file, engine, job.fromConfiguration);
            }
        } catch (...) {
            // The remaining phases are not played.
        }
    }
    engine->Release();
    job = PlayJob();
    tonwerk::playback::ThreadEnded();
}

void PlayFile(const std::wstring& path, IXAudio2* engine, bool fromConfiguration) {
    XAUDIO2_BUFFER buffer{};
    WAVEFORMATEX format{};
    const std::string name = tonwerk::platform::WideToUtf8(path);

    std::string failure;
    if (!LoadSoundFile(path, buffer, format, &failure, fromConfiguration)) {
        WriteDebugLog(L"Loading failed.");
        tonwerk::playback::NotifyFileSkipped(name, "Loading failed. " + failure);
        return;
    }
    FileResources resources{buffer};
    if (buffer.AudioBytes == 0) {
        tonwerk::playback::NotifyFileSkipped(name, "The file holds no sound data to play.");
        return;
    }
    if (FAILED(engine->CreateSourceVoice(&resources.voice, &format, 0, tonwerk::audio::XAUDIO2_DEFAULT_FREQ_RATIO,
                                         nullptr, nullptr, nullptr))) {
        resources.voice = nullptr;
        tonwerk::playback::NotifyFileSkipped(name, "The source voice cannot be created.");
        return;
    }
    if (FAILED(resources.voice->SubmitSourceBuffer(&buffer, nullptr))) {
        tonwerk::playback::NotifyFileSkipped(name, "The buffer cannot be submitted.");
        return;
    }
    if (FAILED(resources.voice->Start(0, 0))) {
        tonwerk::playback::NotifyFileSkipped(name, "The voice cannot be started.");
        return;
    }
    const double seconds =
        format.nAvgBytesPerSec ? static_cast<double>(buffer.AudioBytes) / format.nAvgBytesPerSec : 0.0;
    tonwerk::playback::NotifyFileStarted(name, seconds);

    // Blocks in the output instead of polling; a stalled output ends the wait.
    for (;;) {
        XAUDIO2_VOICE_STATE state{};
        resources.voice->GetState(&state);
        if (state.BuffersQueued == 0) break;
        if (!resources.voice->WaitForBufferEnd()) break;
    }
    tonwerk::playback::NotifyFileEnded(name);
}

}  // namespace release14
