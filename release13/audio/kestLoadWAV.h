// The WAV reader: a strict RIFF/WAVE layout of integer PCM (8 or 16 bits, 1 or 2 channels) read
// whole into one buffer for the audio output.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/xaudio2.h"
#include "platform/shared_samples.h"
#include "release13/kest/kestEntityFileReader.h"
#include "release13/kest/kestEntityPath.h"

namespace release13 {

// A chunk header after the data chunk; id is the text of its bytes up to the first zero,
// trimmed and lower-cased ("cue " and "CUE " both become "cue").
struct ChunkHeader {
    std::string id;
    std::uint32_t size = 0;
};

// What the chunks after the data chunk hold; collected, used only to decide on labelled texts.
struct WaveChunkLists {
    std::vector<std::array<std::uint8_t, 24>> cuePoints;
    std::vector<std::array<std::uint8_t, 12>> playlist;
    std::vector<std::pair<std::string, std::string>> labels;  // ("Label" or "Note", text)
    std::vector<std::array<std::uint8_t, 20>> labeledTexts;
    std::vector<std::string> pmxTexts;
};

// Reads the file into format and buffer (both zero-filled by the caller). buffer.pAudioData
// points into samples, which the caller holds for as long as anything reads them (a voice until
// it is destroyed); the same file, while its samples are held, is not read again but shared.
// A file with labelled texts returns with neither record filled. Shows the "Setting audio
// data..." and "Finished audio data..." message boxes, also for a shared file. Throws the kest
// family; a load past the budget of all samples fails as one that finds no memory.
void kestLoadWAV(const kest::Entity::Path& path, tonwerk::audio::XAUDIO2_BUFFER& buffer,
                 tonwerk::audio::WAVEFORMATEX& format, tonwerk::platform::SharedSamples& samples);

// Reads one chunk after the data chunk into lists. False when no further chunk can be read
// (end of file, a chunk reaching beyond it, an unknown id); never throws.
bool ReadChunk(WaveChunkLists& lists, kest::Entity::FileReader& file);

// Reads 4 id bytes and a 32-bit size.
ChunkHeader ReadChunkHeader(kest::Entity::FileReader& file);

}  // namespace release13
