// Release 1.4's Ogg Vorbis loader on a file that holds the input.
#include "fuzz/audio_check.h"
#include "fuzz/fuzz_support.h"
#include "release14/SoundLoading.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tonwerk::fuzz::WriteScratchFile("Assets/fuzz/input.ogg", data, size);
    tonwerk::fuzz::CheckLoad<release14::LoadFailure>(
        [](auto& buffer, auto& format, auto& samples) {
            release14::LoadOgg(L"Assets/fuzz/input.ogg", buffer, format, samples);
        },
        tonwerk::fuzz::BadAlloc::IsRefusal);
    return 0;
}
