// What every loader target checks of a delivered sound: the records agree with each other and
// the sample array holds all the bytes it claims (reading each one lets AddressSanitizer see
// an array shorter than AudioBytes).
#pragma once

#include <cstdio>
#include <cstdlib>

#include "platform/audio/xaudio2.h"

namespace tonwerk::fuzz {

inline void CheckDelivered(const tonwerk::audio::XAUDIO2_BUFFER& buffer, const tonwerk::audio::WAVEFORMATEX& format) {
    if (buffer.pAudioData == nullptr) {
        if (buffer.AudioBytes != 0) {
            std::fprintf(stderr, "fuzz: %u audio bytes claimed without an array\n", buffer.AudioBytes);
            std::abort();
        }
        return;
    }
    if (format.nChannels == 0 || format.nBlockAlign != format.nChannels * format.wBitsPerSample / 8) {
        std::fprintf(stderr, "fuzz: delivered format is inconsistent (%u channels, %u bits, block %u)\n",
                     format.nChannels, format.wBitsPerSample, format.nBlockAlign);
        std::abort();
    }
    volatile unsigned sum = 0;
    for (unsigned i = 0; i < buffer.AudioBytes; ++i) sum = sum + buffer.pAudioData[i];
    (void)sum;
}

}  // namespace tonwerk::fuzz
