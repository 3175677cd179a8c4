#include "release14/Playback.h"

#include <optional>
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

// A file loaded into a stopped voice, ready to start. It owns the voice and the samples and
// lets go of them (the voice first, since it reads the samples) when it goes.
struct PreparedFile {
    PreparedFile() = default;
    PreparedFile(PreparedFile&& other) noexcept { *this = std::move(other); }
    PreparedFile& operator=(PreparedFile&& other) noexcept {
        if (this != &other) {
            Release();
            name = std::move(other.name);
            voice = std::exchange(other.voice, nullptr);
            samples = std::move(other.samples);
            buffer = std::exchange(other.buffer, XAUDIO2_BUFFER{});
            format = other.format;
        }
        return *this;
    }
    ~PreparedFile() { Release(); }
    void Release() {
        if (voice) voice->DestroyVoice();
        voice = nullptr;
        buffer.pAudioData = nullptr;
        samples.reset();
    }

    std::string name;
    IXAudio2SourceVoice* voice = nullptr;
    SharedSamples samples;  // what buffer points into, held until the voice is gone
    XAUDIO2_BUFFER buffer{};
    WAVEFORMATEX format{};
};

// Loads the file into a voice; nothing when it is skipped ("Loading failed." is logged when the
// loader fails; the voice's own failures are not logged).
std::optional<PreparedFile> PrepareFile(const std::wstring& path, IXAudio2* engine, bool fromConfiguration) {
    PreparedFile file;
    file.name = tonwerk::platform::WideToUtf8(path);
    std::string failure;
    const bool loaded = LoadSoundFile(path, file.buffer, file.format, file.samples, &failure, fromConfiguration);
    tonwerk::platform::ReturnFreedMemory();
    if (!loaded) {
        WriteDebugLog(L"Loading failed.");
        tonwerk::playback::NotifyFileSkipped(file.name, "Loading failed. " + failure);
        return std::nullopt;
    }
    if (file.buffer.AudioBytes == 0) {
        tonwerk::playback::NotifyFileSkipped(file.name, "The file holds no sound data to play.");
        return std::nullopt;
    }
    if (FAILED(engine->CreateSourceVoice(&file.voice, &file.format, 0, tonwerk::audio::XAUDIO2_DEFAULT_FREQ_RATIO,
                                         nullptr, nullptr, nullptr))) {
        file.voice = nullptr;
        tonwerk::playback::NotifyFileSkipped(file.name, "The source voice cannot be created.");
        return std::nullopt;
    }
    if (FAILED(file.voice->SubmitSourceBuffer(&file.buffer, nullptr))) {
        tonwerk::playback::NotifyFileSkipped(file.name, "The buffer cannot be submitted.");
        return std::nullopt;
    }
    return file;
}

// Starts the file on the frame after previous's last one, or at once; false (and let go of)
// when the start fails.
bool StartFile(PreparedFile& file, const PreparedFile* previous) {
    const HRESULT started = previous ? file.voice->StartAfter(previous->voice) : file.voice->Start(0, 0);
    if (FAILED(started)) {
        tonwerk::playback::NotifyFileSkipped(file.name, "The voice cannot be started.");
        file.Release();
        return false;
    }
    return true;
}

// The file plays now: its predecessor has ended.
void AnnounceFile(const PreparedFile& file) {
    const double seconds =
        file.format.nAvgBytesPerSec ? static_cast<double>(file.buffer.AudioBytes) / file.format.nAvgBytesPerSec : 0.0;
    tonwerk::playback::NotifyFileStarted(file.name, seconds);
}

// Blocks in the output until the file has played (a stalled output ends the wait), then lets
// go of it. Never throws: it also runs after the loop's handler, where nothing would catch.
void FinishFile(PreparedFile& file) {
    if (file.voice) {
        try {
            for (;;) {
                XAUDIO2_VOICE_STATE state{};
                file.voice->GetState(&state);
                if (state.BuffersQueued == 0) break;
                if (!file.voice->WaitForBufferEnd()) break;
            }
            tonwerk::playback::NotifyFileEnded(file.name);
        } catch (...) {
            // Only the observer is not told; the file is let go all the same.
        }
    }
    file.Release();
}

}  // namespace

bool CreateAudioOutput(PlayContext& context) {
    void* object = nullptr;
    HRESULT result = tonwerk::com::CoCreateInstance(
        tonwerk::com::CLSID_XAudio2, nullptr, tonwerk::com::CLSCTX_INPROC_SERVER, tonwerk::com::IID_IXAudio2, &object);
    if (FAILED(result) || !object)
        return LogResult(L"Create XAudio Device", FAILED(result) ? result : tonwerk::audio::E_POINTER);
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
    // The pause runs while the new thread takes its copies; only the release below must wait
    // for them. Waiting first would add the thread's start-up to every call. On an offline
    // output the pause runs on the output's clock, so a render does not wait for it.
    tonwerk::audio::PauseOnOutputClock(50);
    if (started) handedOver.wait();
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
        std::optional<PreparedFile> playing;
        try {
            for (const std::wstring& file : job.phaseFiles) {
                if (file.empty()) continue;
                // Loaded while the file before plays, and started on the frame after it. Release
                // 1.3 has the same look-ahead in its own play loop; each release keeps its own.
                std::optional<PreparedFile> next = PrepareFile(job.folder + file, engine, job.fromConfiguration);
                if (!next || !StartFile(*next, playing ? &*playing : nullptr)) continue;
                if (playing) FinishFile(*playing);
                playing = std::move(next);
                AnnounceFile(*playing);
            }
        } catch (...) {
            // The remaining phases are not played; the one that plays is heard to its end.
        }
        if (playing) FinishFile(*playing);
    }
    engine->Release();
    job = PlayJob();
    tonwerk::playback::ThreadEnded();
}

void PlayFile(const std::wstring& path, IXAudio2* engine, bool fromConfiguration) {
    std::optional<PreparedFile> file = PrepareFile(path, engine, fromConfiguration);
    if (!file || !StartFile(*file, nullptr)) return;
    AnnounceFile(*file);
    FinishFile(*file);
}

}  // namespace release14
