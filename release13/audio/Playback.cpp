/*
 * Plays the phases of a job on a detached thread and tells content checks why a file would be
 * refused. RunPlayJob owns the job and the engine and takes each slot through PreparePhase,
 * StartPhase, AnnouncePhase and FinishPhase, holding the playing phase while the next one is
 * loaded. PreparePhase joins the path and calls PrepareVoice, which loads through LoadSound;
 * WhyNotPlayable calls the same LoadSound without an engine, so both refuse a file for the same
 * reasons. Voices depend on the engine, so phases are let go of before it is released.
 */
#include "release13/audio/Playback.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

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

// Includes the terminating zero, which is why kPathTooLong says 4095: the two must change
// together.
constexpr std::size_t kJoinBufferSize = 4096;
constexpr const char* kPathTooLong = "joined path is longer than 4095 characters";

std::string Utf8(const kest::Entity::Path& path) { return tonwerk::platform::Utf16ToUtf8(path.FullPath()); }

// The cast gives %X the unsigned value it expects, so E_FAIL after "Start" reads "Start failed
// (0x80004005)". The longest operation name used here, SubmitSourceBuffer, makes 38 characters,
// well inside the 64.
std::string Failed(const char* operation, HRESULT result) {
    char text[64];
    std::snprintf(text, sizeof text, "%s failed (0x%08X)", operation, static_cast<unsigned>(result));
    return text;
}

// Looks at the queue before each wait, so a voice that has already run dry returns at once. A
// wake-up alone does not count as the end; only an empty queue does.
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
    // Comes before the thread exists, so that the ThreadEnded at the end of RunPlayJob cannot
    // overtake it.
    tonwerk::playback::ThreadStarting();
    try {
        std::thread(RunPlayJob, copy.get()).detach();
        // The thread may already have deleted the job here; release() only gives up the pointer
        // and does not touch what it points to. Had the thread constructor thrown, copy would
        // still own the job and free it.
        copy.release();  // the thread owns it now
    } catch (...) {
        // No thread runs RunPlayJob in this case, so its closing call is made here to keep the
        // pair balanced.
        tonwerk::playback::ThreadEnded();
    }
    // On an offline output the pause runs on the output's clock, so a render does not wait for it.
    tonwerk::audio::PauseOnOutputClock(50);
}

bool CreateAudioOutput(AudioOutput& output) {
    using namespace tonwerk::com;
    // Stays set when a later step fails, because RunPlayJob balances it on every way out. A failed
    // call must not be balanced by CoUninitialize.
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
    // Filled in only once both objects exist: after a failure output.engine is still null, and
    // RunPlayJob does not release the engine a second time.
    output.engine = engine;
    output.masteringVoice = mastering;
    return true;
}

std::uint32_t RunPlayJob(PlayJob* job) {
    std::unique_ptr<PlayJob> owned(job);
    AudioOutput output;
    try {
        if (CreateAudioOutput(output)) {
            std::optional<PreparedPhase> playing;
            try {
                for (std::size_t slot = 0; slot < kPhaseCount; ++slot) {
                    // Loaded while the phase before plays, and started on the frame after it.
                    // Release 1.4 has the same look-ahead in its own play loop: the releases are
                    // separate products, and their phases fail in their own ways.
                    std::optional<PreparedPhase> next = PreparePhase(*owned, slot, output);
                    // A slot without a playable file leaves playing untouched, so the next good
                    // file joins the last one that started. With Pre, Main and Post set and Main
                    // unreadable, Post is scheduled after Pre.
                    if (!next || !StartPhase(*next, playing ? &*playing : nullptr)) continue;
                    // Waits only after next has been scheduled: StartAfter needs the voice of
                    // playing, which FinishPhase destroys.
                    if (playing) FinishPhase(*playing);
                    playing = std::move(next);
                    AnnouncePhase(*playing);
                }
            } catch (...) {
                // The phase that plays is heard to its end; the remaining ones are not played.
                if (playing) FinishPhase(*playing);
                throw;
            }
            if (playing) FinishPhase(*playing);
            output.masteringVoice->DestroyVoice();
            output.masteringVoice = nullptr;
        }
    } catch (...) {
        // An escaped exception ends the sequence; the engine goes below all the same.
    }
    if (output.engine != nullptr) output.engine->Release();
    owned.reset();
    // Comes after the engine's release, since COM objects must be gone before COM is closed on the
    // thread.
    if (output.comInitialised) tonwerk::com::CoUninitialize();
    tonwerk::playback::ThreadEnded();
    return 0;
}

PreparedPhase::PreparedPhase(PreparedPhase&& other) noexcept { *this = std::move(other); }

PreparedPhase& PreparedPhase::operator=(PreparedPhase&& other) noexcept {
    if (this != &other) {
        Release();
        name = std::move(other.name);
        // Taking the voice away from other keeps its destructor from destroying a voice that now
        // belongs here. other.started keeps its value, but FinishPhase also tests the voice and so
        // does not wait on a moved-from phase.
        voice = std::exchange(other.voice, nullptr);
        samples = std::move(other.samples);
        buffer = std::exchange(other.buffer, XAUDIO2_BUFFER{});
        format = other.format;
        started = other.started;
    }
    return *this;
}

PreparedPhase::~PreparedPhase() { Release(); }

// May be called repeatedly: the second call finds no voice, as when the destructor follows
// FinishPhase.
void PreparedPhase::Release() {
    // The voice reads the samples until it is destroyed, so they go last.
    if (voice != nullptr) voice->DestroyVoice();
    voice = nullptr;
    buffer.pAudioData = nullptr;
    samples.reset();
    started = false;
}

std::optional<PreparedPhase> PreparePhase(const PlayJob& job, std::size_t slot, AudioOutput& output) {
    if (slot >= kPhaseCount || job.phaseFiles[slot].empty()) return std::nullopt;
    const std::optional<kest::Entity::Path> path = JoinPlayPath(job.folder, job.phaseFiles[slot]);
    if (!path) {
        tonwerk::playback::NotifyFileSkipped(job.folder + job.phaseFiles[slot], kPathTooLong);
        return std::nullopt;
    }
    // Tests the joined path, so a ".." counts whether it came from the folder or from the file
    // name.
    if (job.fromConfiguration && !InAssetTree(*path)) {
        tonwerk::playback::NotifyFileSkipped(Utf8(*path), kOutsideAssetTree);
        return std::nullopt;
    }
    // Declared outside the try block: on each early return its destructor lets go of whatever
    // PrepareVoice had already stored in it.
    PreparedPhase phase;
    try {
        phase.name = Utf8(*path);
        const bool prepared =
            PrepareVoice(*path, output.engine, phase.voice, phase.buffer, phase.format, phase.samples);
        tonwerk::platform::ReturnFreedMemory();
        if (!prepared) return std::nullopt;
    } catch (...) {
        // Ends the handling of this file only; the next phase follows.
        return std::nullopt;
    }
    return phase;
}

bool StartPhase(PreparedPhase& phase, const PreparedPhase* previous) {
    const HRESULT started = previous != nullptr ? phase.voice->StartAfter(previous->voice) : phase.voice->Start(0, 0);
    if (FAILED(started)) {
        tonwerk::playback::NotifyFileSkipped(phase.name, Failed("Start", started));
        phase.Release();
        return false;
    }
    phase.started = true;
    return true;
}

void AnnouncePhase(const PreparedPhase& phase) {
    // 352800 bytes at 176400 bytes per second (16-bit stereo at 44100 Hz) give 2.0 seconds. A WAV
    // header with a sample rate of 0 leads to a byte rate of 0, which is reported as 0.0 instead
    // of being divided by.
    const double seconds = phase.format.nAvgBytesPerSec != 0
                               ? static_cast<double>(phase.buffer.AudioBytes) / phase.format.nAvgBytesPerSec
                               : 0.0;
    try {
        tonwerk::playback::NotifyFileStarted(phase.name, seconds);
    } catch (...) {
        // Only the observer is not told.
    }
}

void FinishPhase(PreparedPhase& phase) {
    // A voice that was never started would not use up its buffer, so such a phase is released
    // without a wait.
    if (phase.voice != nullptr && phase.started) {
        try {
            WaitForEnd(phase.voice);
            tonwerk::playback::NotifyFileEnded(phase.name);
        } catch (...) {
            // A failure here ends this file only.
        }
    }
    // Stands outside the try block, so the voice goes even when the wait or the observer throws.
    phase.Release();
}

std::optional<kest::Entity::Path> JoinPlayPath(const std::string& folder, const std::string& fileName) {
    char* text = nullptr;
    kestAllocateObject(text, kJoinBufferSize);
    struct Free {
        char* text;
        ~Free() { kestFreeObject(text, kJoinBufferSize); }
    } freeText{text};
    // No separator is added: "snd" and "a.wav" give "snda.wav", so the folder has to end in its
    // own slash.
    const int length = std::snprintf(text, kJoinBufferSize, "%s%s", folder.c_str(), fileName.c_str());
    // snprintf returns the length the whole text needs, even when it was cut: 4095 fits, 4096 is
    // refused.
    if (length < 0 || static_cast<std::size_t>(length) >= kJoinBufferSize) return std::nullopt;
    return kest::Entity::Path(text);
}

std::optional<std::string> LoadSound(const kest::Entity::Path& path, XAUDIO2_BUFFER& buffer, WAVEFORMATEX& format,
                                     tonwerk::platform::SharedSamples& samples) {
    const std::u16string extension = path.Extension();
    try {
        if (extension == u"wav")
            kestLoadWAV(path, buffer, format, samples);
        else if (extension == u"ogg")
            kestLoadOGG(path, buffer, format, samples);
        else
            return std::string("extension is not wav or ogg (letter case matters)");
    } catch (const kestException& failure) {
        return failure.title + ": " + failure.description;
    } catch (const std::exception& failure) {
        return std::string(failure.what());
    } catch (...) {
        return std::string("the loader failed");
    }
    // A loader can return normally without delivering samples: kestLoadWAV leaves the records
    // untouched when a list chunk holds an "ltxt" entry. The test therefore relies on the caller
    // passing a zero-filled buffer.
    if (buffer.AudioBytes == 0) {
        buffer.pAudioData = nullptr;
        samples.reset();
        return std::string("no sample data");
    }
    return std::nullopt;
}

bool PrepareVoice(const kest::Entity::Path& path, IXAudio2* engine, IXAudio2SourceVoice*& voice, XAUDIO2_BUFFER& buffer,
                  WAVEFORMATEX& format, tonwerk::platform::SharedSamples& samples) {
    voice = nullptr;
    if (const std::optional<std::string> reason = LoadSound(path, buffer, format, samples)) {
        tonwerk::playback::NotifyFileSkipped(Utf8(path), *reason);
        return false;
    }
    // Clears the pointer together with the samples it points into, so buffer does not outlive its
    // memory.
    auto dropSamples = [&buffer, &samples] {
        buffer.pAudioData = nullptr;
        samples.reset();
    };
    const HRESULT created =
        engine->CreateSourceVoice(&voice, &format, 0, XAUDIO2_DEFAULT_FREQ_RATIO, nullptr, nullptr, nullptr);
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

// Takes one phase through the same steps without look-ahead. The output must already hold an
// engine, and any Assets folder check is the caller's.
void PlayFile(const kest::Entity::Path& path, AudioOutput& output) {
    PreparedPhase phase;
    try {
        phase.name = Utf8(path);
        if (!PrepareVoice(path, output.engine, phase.voice, phase.buffer, phase.format, phase.samples)) return;
    } catch (...) {
        return;  // ends this file only
    }
    if (!StartPhase(phase, nullptr)) return;
    AnnouncePhase(phase);
    FinishPhase(phase);
}

std::optional<std::string> WhyNotPlayable(const std::string& joinedPath, bool fromConfiguration) {
    // Same limit as in JoinPlayPath: 4095 characters pass, 4096 do not.
    if (joinedPath.size() >= kJoinBufferSize) return std::string(kPathTooLong);
    try {
        const kest::Entity::Path path(joinedPath.c_str());
        if (fromConfiguration && !InAssetTree(path)) return std::string(kOutsideAssetTree);
        XAUDIO2_BUFFER buffer{};
        WAVEFORMATEX format{};
        tonwerk::platform::SharedSamples samples;
        // The samples are let go of on return; only the reason is kept. No voice is created, so a
        // refusal by the engine itself is not part of the answer.
        return LoadSound(path, buffer, format, samples);
    } catch (const kestException& failure) {
        return failure.title + ": " + failure.description;
    } catch (...) {
        // LoadSound turns loader exceptions into reasons itself, so what arrives here comes mainly
        // from building the path or from the tree check.
        return std::string("the path cannot be read");
    }
}

}  // namespace release13
