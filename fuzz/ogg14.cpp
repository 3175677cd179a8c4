// Release 1.4's Ogg Vorbis loader on a file that holds the input.
#include <new>

#include "fuzz/audio_check.h"
#include "fuzz/fuzz_support.h"
#include "release14/SoundLoading.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tonwerk::fuzz::WriteScratchFile("Assets/fuzz/input.ogg", data, size);
    tonwerk::audio::XAUDIO2_BUFFER buffer{};
    tonwerk::audio::WAVEFORMATEX format{};
    try {
        release14::LoadOgg(L"Assets/fuzz/input.ogg", buffer, format);
        tonwerk::fuzz::CheckDelivered(buffer, format);
    } catch (const release14::LoadFailure&) {
    } catch (const std::bad_alloc&) {
    }
    delete[] buffer.pAudioData;
    return 0;
}
