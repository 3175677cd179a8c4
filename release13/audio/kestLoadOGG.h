// The Ogg Vorbis loader: decodes a whole file through libvorbisfile into 16-bit PCM.
#pragma once

#include "platform/audio/xaudio2.h"
#include "release13/kest/kestEntityPath.h"

namespace release13 {

// Decodes the file into format and buffer (both zero-filled by the caller). The sample array
// in buffer.pAudioData is allocated with new[] and belongs to the caller (delete[]).
// Throws kestExceptionDynamic with the title "Failed to open an OGG file", or the allocation
// exception. The file is closed when the call returns or throws.
void kestLoadOGG(const kest::Entity::Path& path, tonwerk::audio::XAUDIO2_BUFFER& buffer,
                 tonwerk::audio::WAVEFORMATEX& format);

}  // namespace release13
