// Helpers for the release 1.3 audio and host tests: a loader run and an independent Ogg decode.
#pragma once

#include <vorbis/vorbisfile.h>

#include <string>
#include <vector>

#include "platform/shared_samples.h"
#include "release13/kest/kestEntityPath.h"
#include "release13/kest/kestException.h"
#include "tools/soundgen/soundgen.h"

namespace tonwerk::testing {

// Runs a loader (kestLoadWAV, kestLoadOGG) on path into result's buffer and format, keeping
// what it threw; the samples it delivered are copied to result.samples and let go of.
template <class Result, class Loader>
void RunLoader(Loader load, const std::string& path, Result& result) {
    tonwerk::platform::SharedSamples held;
    try {
        load(kest::Entity::Path(path.c_str()), result.buffer, result.format, held);
    } catch (const kestException& e) {
        result.threw = true;
        result.failure = e;
    }
    if (result.buffer.pAudioData != nullptr) {
        result.samples.assign(result.buffer.pAudioData, result.buffer.pAudioData + result.buffer.AudioBytes);
        result.buffer.pAudioData = nullptr;
    }
}

// The PCM that libvorbisfile gives for a file, decoded here without the loader.
inline std::vector<std::uint8_t> DecodeOgg(const std::string& file) {
    std::vector<std::uint8_t> pcm;
    OggVorbis_File stream;
    if (ov_fopen(file.c_str(), &stream) != 0) return pcm;
    char block[4096];
    int section = 0;
    long got;
    while ((got = ov_read(&stream, block, sizeof block, 0, 2, 1, &section)) > 0)
        pcm.insert(pcm.end(), block, block + got);
    ov_clear(&stream);
    return pcm;
}

}  // namespace tonwerk::testing
