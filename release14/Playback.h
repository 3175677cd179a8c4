// Playback of release 1.4: the output is created on the requesting thread; a detached
// playback thread then plays the job's phases one after the other on that output.
#pragma once

#include <future>
#include <string>

#include "platform/audio/xaudio2.h"
#include "release14/PlayJob.h"

namespace release14 {

using tonwerk::audio::IXAudio2;
using tonwerk::audio::IXAudio2MasteringVoice;

// What a request hands to its playback thread.
struct PlayContext {
    PlayJob job;
    IXAudio2* engine = nullptr;  // one counted reference, when set
    IXAudio2MasteringVoice* masteringVoice = nullptr;
};

// Creates the output; when that works, starts a detached playback thread for a copy of the job,
// pauses 50 ms, waits until the thread holds its copies (it has long since) and returns. When
// the output cannot be created it logs that and returns at once, without a thread.
void StartPlayback(const PlayJob& job);

// Fills the context's engine and mastering voice; false (and logged) when either fails.
bool CreateAudioOutput(PlayContext& context);

// The thread procedure: copies the job and takes its own engine reference, gives the hand-off
// signal (after which the context may be gone), plays the phases, then lets go of the engine.
void RunPlayJob(const PlayContext& context, std::promise<void> handOff);

// Plays one file to its end, or logs "Loading failed." when it cannot be loaded (also when a
// file that a configuration names lies outside the Assets folder).
void PlayFile(const std::wstring& path, IXAudio2* engine, bool fromConfiguration = false);

}  // namespace release14
