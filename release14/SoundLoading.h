// Loading one sound file completely into memory for the audio output: the choice of loader by
// the file's extension, the WAV reader and the Ogg Vorbis decoder.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "platform/audio/xaudio2.h"
#include "platform/shared_samples.h"

namespace release14 {

using tonwerk::audio::WAVEFORMATEX;
using tonwerk::audio::XAUDIO2_BUFFER;
using tonwerk::platform::SharedSamples;

// What the loaders throw. It carries no message; `step` only names, for the content check
// tool, what failed ("the file cannot be opened"), and is never logged.
class LoadFailure : public std::exception {
public:
    explicit LoadFailure(const char* step) : step(step) {}
    const char* Step() const { return step; }

private:
    const char* step;
};

// The text after the last dot of the path (the whole path without a dot), without surrounding
// characters of code 32 or less, with A to Z lower-cased.
std::wstring SoundFileExtension(const std::wstring& path);

// What failed when a file that a configuration names lies outside the Assets folder.
constexpr const char* kOutsideAssetTree =
    "The file lies outside the Assets folder, and a configuration may name only files inside it.";

// The name (UTF-8) that the loader of the path's extension opens: for "ogg" LoadOgg's narrow
// form, in which every character above 255 is '?'; for any other the path itself.
std::string OpenedName(const std::wstring& path);

// Picks the loader by extension ("wav", "ogg") and fills both records, or leaves them empty when
// a WAV file delivers no data. False when the file cannot be loaded; never throws. When
// failure is given, it receives what failed. A file that a configuration names
// (fromConfiguration) cannot be loaded when what its loader would open lies outside the
// Assets folder of the current directory. buffer.pAudioData points into samples, which the
// caller holds for as long as anything reads them (a voice until it is destroyed).
bool LoadSoundFile(const std::wstring& path, XAUDIO2_BUFFER& buffer, WAVEFORMATEX& format, SharedSamples& samples,
                   std::string* failure = nullptr, bool fromConfiguration = false);

// The loaders: fill both records (the samples in samples, shared with every other load of the
// same file while anyone holds them), or return without filling them (LoadWav, a file with
// labelled texts), or throw LoadFailure (also for a load past the budget of all samples) or
// the allocation exception.
void LoadWav(const std::wstring& path, XAUDIO2_BUFFER& buffer, WAVEFORMATEX& format, SharedSamples& samples);
void LoadOgg(const std::wstring& path, XAUDIO2_BUFFER& buffer, WAVEFORMATEX& format, SharedSamples& samples);

// Makes load's array at least bytes long; LoadFailure past the budget of all samples, the
// allocation exception when memory runs out.
void ReserveSamples(tonwerk::platform::SampleLoad& load, std::uint64_t bytes);

// Fills the records from samples that a load made or found.
void FillRecords(const SharedSamples& samples, XAUDIO2_BUFFER& buffer, WAVEFORMATEX& format);

}  // namespace release14
