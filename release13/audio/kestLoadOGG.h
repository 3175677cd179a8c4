// The Ogg Vorbis loader: decodes a whole file through libvorbisfile into 16-bit PCM.
#pragma once

#include "platform/audio/xaudio2.h"
#include "platform/shared_samples.h"
#include "release13/kest/kestEntityPath.h"

namespace release13 {

// Decodes the file into format and buffer (both zero-filled by the caller). buffer.pAudioData
// points into samples, which the caller holds for as long as anything reads them; the same
// file, while its samples are held, is not decoded again but shared.
// Throws kestExceptionDynamic with the title "Failed to open an OGG file", or the allocation
// exception (also, with its own description, for a load past the budget of all samples). The
// file is closed when the call returns or throws.
void kestLoadOGG(const kest::Entity::Path& path, tonwerk::audio::XAUDIO2_BUFFER& buffer,
                 tonwerk::audio::WAVEFORMATEX& format, tonwerk::platform::SharedSamples& samples);

}  // namespace release13
