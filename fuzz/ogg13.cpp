// Release 1.3's Ogg Vorbis loader on a file that holds the input.
#include "fuzz/audio_check.h"
#include "fuzz/fuzz_support.h"
#include "release13/audio/kestLoadOGG.h"
#include "release13/kest/kestEntityPath.h"
#include "release13/kest/kestException.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The path comes back relative and resolves because the write made the scratch folder the
    // current directory.
    const std::string path = tonwerk::fuzz::WriteScratchFile("Assets/fuzz/input.ogg", data, size);
    tonwerk::fuzz::CheckLoad<kestException>(
        [&](auto& buffer, auto& format, auto& samples) {
            // The path is captured by reference, so the text behind c_str stays alive throughout
            // the load.
            release13::kestLoadOGG(kest::Entity::Path(path.c_str()), buffer, format, samples);
        },
        tonwerk::fuzz::BadAlloc::IsFault);
    return 0;
}
