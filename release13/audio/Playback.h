// The playback thread of release 1.3: one engine and mastering voice per job, the job's
// phases played one after the other, each file whole from one buffer. While a phase plays, the
// next one is loaded and scheduled to start on the frame after its last, so phases join
// without a gap; at most these two are held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/audio/xaudio2.h"
#include "platform/shared_samples.h"
#include "release13/audio/PlayJob.h"
#include "release13/kest/kestEntityPath.h"

namespace release13 {

// One per playback thread, never shared.
struct AudioOutput {
    tonwerk::audio::IXAudio2* engine = nullptr;  // the thread's one reference
    tonwerk::audio::IXAudio2MasteringVoice* masteringVoice = nullptr;
    bool comInitialised = false;  // CoInitializeEx succeeded: balanced when the thread ends
};

// The thread procedure: takes ownership of job and plays it; always 0.
std::uint32_t RunPlayJob(PlayJob* job);

// Initialises COM, creates and initialises the engine and its mastering voice. True when both
// exist; on false nothing is left to release.
bool CreateAudioOutput(AudioOutput& output);

// A phase whose whole file is in a stopped source voice, ready to start. It owns the voice and
// the samples and lets go of them (voice first) when it goes.
class PreparedPhase {
public:
    PreparedPhase() = default;
    PreparedPhase(PreparedPhase&& other) noexcept;
    PreparedPhase& operator=(PreparedPhase&& other) noexcept;
    ~PreparedPhase();

    std::string name;  // the path as the playback observer is told it
    tonwerk::audio::IXAudio2SourceVoice* voice = nullptr;
    tonwerk::platform::SharedSamples samples;  // what buffer points into, held until the voice is gone
    tonwerk::audio::XAUDIO2_BUFFER buffer{};
    tonwerk::audio::WAVEFORMATEX format{};
    bool started = false;

    // Destroys the voice, then lets go of the samples; the phase is empty afterwards.
    void Release();
};

// Loads the file of one slot into a voice. Nothing for an empty slot or a file that is skipped
// (the observer has been told why). Throws only what escapes outside the file's handling (the
// join), which ends the job's sequence.
std::optional<PreparedPhase> PreparePhase(const PlayJob& job, std::size_t slot, AudioOutput& output);

// Starts phase on the frame after previous's last one, or at once without previous. False when
// the start fails: the phase is skipped and let go of.
bool StartPhase(PreparedPhase& phase, const PreparedPhase* previous);

// Tells the observer that the phase plays now (its predecessor has ended).
void AnnouncePhase(const PreparedPhase& phase);

// Waits until the phase has played (or the output stops consuming it), tells the observer and
// lets go of it. Never throws.
void FinishPhase(PreparedPhase& phase);

// "%s%s" of folder and file name into a 4096-byte buffer. Nothing when the joined text would
// not fit in 4095 characters: the phase is then skipped rather than played from a cut path.
std::optional<kest::Entity::Path> JoinPlayPath(const std::string& folder, const std::string& fileName);

// Plays one file to its end (or until the output stops consuming it); never throws.
void PlayFile(const kest::Entity::Path& path, AudioOutput& output);

// Loads the file by its extension ("wav" or "ogg", letter case matters) and creates a stopped
// source voice holding the whole file. On true, voice, buffer and samples are filled and the
// caller destroys the voice, then lets go of samples (which buffer.pAudioData points into). On
// false nothing is left to free, and the reason has been reported to the playback observer.
bool PrepareVoice(const kest::Entity::Path& path, tonwerk::audio::IXAudio2* engine,
                  tonwerk::audio::IXAudio2SourceVoice*& voice, tonwerk::audio::XAUDIO2_BUFFER& buffer,
                  tonwerk::audio::WAVEFORMATEX& format, tonwerk::platform::SharedSamples& samples);

// The loading half of PrepareVoice: extension test and loader. Nothing when the records hold
// samples (held by samples, shared with every other load of the same file while it is held),
// else why the file is not played.
std::optional<std::string> LoadSound(const kest::Entity::Path& path, tonwerk::audio::XAUDIO2_BUFFER& buffer,
                                     tonwerk::audio::WAVEFORMATEX& format, tonwerk::platform::SharedSamples& samples);

}  // namespace release13
