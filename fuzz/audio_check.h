// What every loader target checks of a delivered sound: the records agree with each other and
// the sample array holds all the bytes it claims (reading each one lets AddressSanitizer see
// an array shorter than AudioBytes).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/audio/xaudio2.h"
#include "platform/shared_samples.h"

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

// Whether a loader may report exhausted memory with std::bad_alloc (release 1.4), or must turn
// it into its own exception (release 1.3), so that a bad_alloc is a fault.
enum class BadAlloc { IsFault, IsRefusal };

// Runs load(buffer, format, samples) on fresh records and checks what it delivers; a load that
// throws Refusal has refused the file and delivered nothing. The samples go either way.
template <typename Refusal, typename Load>
void CheckLoad(Load load, BadAlloc badAlloc) {
    tonwerk::audio::XAUDIO2_BUFFER buffer{};
    tonwerk::audio::WAVEFORMATEX format{};
    tonwerk::platform::SharedSamples samples;
    try {
        load(buffer, format, samples);
        CheckDelivered(buffer, format);
    } catch (const Refusal&) {
    } catch (const std::bad_alloc&) {
        if (badAlloc == BadAlloc::IsFault) throw;
    }
}

}  // namespace tonwerk::fuzz
