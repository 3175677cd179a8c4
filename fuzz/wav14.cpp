// Release 1.4's WAV reader on a file that holds the input, directly and through the loader
// choice that playback uses.
#include "fuzz/audio_check.h"
#include "fuzz/fuzz_support.h"
#include "release14/SoundLoading.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tonwerk::fuzz::WriteScratchFile("Assets/fuzz/input.wav", data, size);
    tonwerk::fuzz::CheckLoad<release14::LoadFailure>(
        [](auto& buffer, auto& format, auto& samples) {
            release14::LoadWav(L"Assets/fuzz/input.wav", buffer, format, samples);
        },
        tonwerk::fuzz::BadAlloc::IsRefusal);

    tonwerk::audio::XAUDIO2_BUFFER buffer{};
    tonwerk::audio::WAVEFORMATEX format{};
    tonwerk::platform::SharedSamples samples;
    if (release14::LoadSoundFile(L"Assets/fuzz/input.WAV ", buffer, format, samples))
        tonwerk::fuzz::CheckDelivered(buffer, format);
    return 0;
}
