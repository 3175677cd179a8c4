#include "release13/audio/Playback.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

#include "platform/com.h"
#include "platform/platform.h"
#include "platform/playback_monitor.h"
#include "release13/audio/AssetTree.h"
#include "release13/audio/Playability.h"
#include "release13/audio/kestLoadOGG.h"
#include "release13/audio/kestLoadWAV.h"
#include "release13/kest/kestException.h"
#include "release13/kest/kestMemory.h"

namespace release13 {

using namespace tonwerk::audio;

namespace {

constexpr std::size_t kJoinBufferSize = 4096;
constexpr const char* kPathTooLong = "joined path is longer than 4095 characters";

std::string Utf8(const kest::Entity::Path& path) { return tonwerk::platform::Utf16ToUtf8(path.FullPath()); }

std::string Failed(const char* operation, HRESULT result) {
    char text[64];
    std::snprintf(text, sizeof text, "%s failed (0x%08X)", operation, static_cast<unsigned>(result));
    return text;
}

void WaitForEnd(IXAudio2SourceVoice* voice) {
    for (;;) {
        XAUDIO2_VOICE_STATE state{};
        voice->GetState(&state);
        if (state.BuffersQueued == 0) return;
        // A stalled output ends the wait instead of holding the thread for ever.
        if (!voice->WaitForBufferEnd()) return;
    }
}

}  // namespace

void StartPlayback(const PlayJob& job) {
    auto copy = std::make_unique<PlayJob>(job);
    tonwerk::playback::ThreadStarting();
    try {
        std::thread(RunPlayJob, copy.get()).detach();
        copy.release();  // the thread owns it now
    } catch (...) {
        tonwerk::playback::ThreadEnded();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

bool CreateAudioOutput(AudioOutput& output) {
    using namespace tonwerk::com;
    output.comInitialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));

    IXAudio2* engine = nullptr;
    if (FAILED(CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2,
                                reinterpret_cast<void**>(&engine))) ||
        engine == nullptr)
        return false;
    if (FAILED(engine->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR))) {
        engine->Release();
        return false;
    }
    IXAudio2MasteringVoice* mastering = nullptr;
    if (FAILED(engine->CreateMasteringVoice(&mastering, 0, 0, 0, 0, nullptr)) || mastering == nullptr) {
        engine->Release();
        return false;
    }
    output.engine = engine;
    output.masteringVoice = mastering;
    return true;
}

std::uint32_t RunPlayJob(PlayJob* job) {
    std::unique_ptr<PlayJob> owned(job);
    AudioOutput output;
    try {
        if (CreateAudioOutput(output)) {
            for (std::size_t slot = 0; slot < PhaseCount; ++slot) PlayPhase(*owned, slot, output);
            output.masteringVoice->DestroyVoice();
            output.masteringVoice = nullptr;
        }
    } catch (...) {
        // An escaped exception ends the sequence; the engine goes below all the same.
    }
    if (output.engine != nullptr) output.engine->Release();
    owned.reset();
    if (output.comInitialised) tonwerk::com::CoUninitialize();
    tonwerk::playback::ThreadEnded();
    return 0;
}

void PlayPhase(const PlayJob& job, std::size_t slot, AudioOutput& output) {
    if (slot >= PhaseCount || job.phaseFiles[slot].empty()) return;
    const std::optional<kest::Entity::Path> path = JoinPlayPath(job.folder, job.phaseFiles[slot]);
    if (!path) {
        tonwerk::playback::NotifyFileSkipped(job.folder + job.phaseFiles[slot], kPathTooLong);
        return;
    }
    if (job.fromConfiguration && !InAssetTree(*path)) {
        tonwerk::playback::NotifyFileSkipped(Utf8(*path), OutsideAssetTree);
        return;
    }
    PlayFile(*path, output);
}

std::optional<kest::Entity::Path> JoinPlayPath(const std::string& folder, const std::string& fileName) {
    char* text = nullptr;
    kestAllocateObject(text, kJoinBufferSize);
    struct Free {
        char* text;
        ~Free() { kestFreeObject(text, kJoinBufferSize); }
    } freeText{text};
    const int length = std::snprintf(text, kJoinBufferSize, "%s%s", folder.c_str(), fileName.c_str());
    if (length < 0 || static_cast<std::size_t>(length) >= kJoinBufferSize) return std::nullopt;
    return kest::Entity::Path(text);
}

std::optional<std::string> LoadSound(const kest::Entity::Path& path, XAUDIO2_BUFFER& buffer, WAVEFORMATEX& format) {
    const std::u16string extension = path.Extension();
    try {
        if (extension == u"wav")
            kestLoadWAV(path, buffer, format);
        else if (extension == u"ogg")
            kestLoadOGG(path, buffer, format);
        else
            return std::string("extension is not wav or ogg (letter case matters)");
    } catch (const kestException& failure) {
        return failure.title + ": " + failure.description;
    } catch (const std::exception& failure) {
        return std::string(failure.what());
    } catch (...) {
        return std::string("the loader failed");
    }
    if (buffer.AudioBytes == 0) {
        // An empty data chunk still comes with its (empty) array.
        delete[] buffer.pAudioData;
        buffer.pAudioData = nullptr;
        return std::string("no sample data");
    }
    return std::nullopt;
}

bool PrepareVoice(const kest::Entity::Path& path, IXAudio2* engine, IXAudio2SourceVoice*& voice,
                  XAUDIO2_BUFFER& buffer, WAVEFORMATEX& format) {
    voice = nullptr;
    if (const std::optional<std::string> reason = LoadSound(path, buffer, format)) {
        tonwerk::playback::NotifyFileSkipped(Utf8(path), *reason);
        return false;
    }
    auto dropSamples = [&buffer] {
        delete[] buffer.pAudioData;
        buffer.pAudioData = nullptr;
    };
    const HRESULT created = engine->CreateSourceVoice(&voice, &format, 0, XAUDIO2_DEFAULT_FREQ_RATIO,
                                                      nullptr, nullptr, nullptr);
    if (FAILED(created) || voice == nullptr) {
        voice = nullptr;
        dropSamples();
        tonwerk::playback::NotifyFileSkipped(Utf8(path), Failed("CreateSourceVoice", created));
        return false;
    }
    const HRESULT submitted = voice->SubmitSourceBuffer(&buffer, nullptr);
    if (FAILED(submitted)) {
        // The voice may hold on to the samples until it is gone.
        voice->DestroyVoice();
        voice = nullptr;
        dropSamples();
        tonwerk::playback::NotifyFileSkipped(Utf8(path), Failed("SubmitSourceBuffer", submitted));
        return false;
    }
    return true;
}

void PlayFile(const kest::Entity::Path& path, AudioOutput& output) {
    XAUDIO2_BUFFER buffer{};
    WAVEFORMATEX format{};
    IXAudio2SourceVoice* voice = nullptr;
    try {
        if (!PrepareVoice(path, output.engine, voice, buffer, format)) return;
        const std::string name = Utf8(path);
        const HRESULT started = voice->Start(0, 0);
        if (SUCCEEDED(started)) {
            const double seconds =
                format.nAvgBytesPerSec != 0 ? static_cast<double>(buffer.AudioBytes) / format.nAvgBytesPerSec : 0.0;
            tonwerk::playback::NotifyFileStarted(name, seconds);
            WaitForEnd(voice);
            tonwerk::playback::NotifyFileEnded(name);
        } else {
            tonwerk::playback::NotifyFileSkipped(name, Failed("Start", started));
        }
    } catch (...) {
        // Ends this file only; the next phase follows.
    }
    // The voice reads the samples until it is destroyed, so they go last.
    if (voice != nullptr) voice->DestroyVoice();
    delete[] buffer.pAudioData;
}

std::optional<std::string> WhyNotPlayable(const std::string& joinedPath, bool fromConfiguration) {
    if (joinedPath.size() >= kJoinBufferSize) return std::string(kPathTooLong);
    try {
        const kest::Entity::Path path(joinedPath.c_str());
        if (fromConfiguration && !InAssetTree(path)) return std::string(OutsideAssetTree);
        XAUDIO2_BUFFER buffer{};
        WAVEFORMATEX format{};
        std::optional<std::string> reason = LoadSound(path, buffer, format);
        delete[] buffer.pAudioData;
        return reason;
    } catch (const kestException& failure) {
        return failure.title + ": " + failure.description;
    } catch (...) {
        return std::string("the path cannot be read");
    }
}

}  // namespace release13
