// Release 1.3's reader of the chunks after the data chunk, on the input as the rest of a file;
// it must never throw and never read outside the data.
#include "fuzz/fuzz_support.h"
#include "release13/audio/kestLoadWAV.h"
#include "release13/kest/kestEntityFileReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tonwerk::fuzz::EnterScratchFolder();
    kest::Entity::FileReader file;
    file.OpenMemory(data, size, "chunks", false);
    release13::WaveChunkLists lists;
    // The reader stops at 1000 further chunks; one more shows that a call after the end is safe.
    for (int chunk = 0; chunk <= 1000 && release13::ReadChunk(lists, file); ++chunk) {
    }
    release13::ReadChunk(lists, file);
    return 0;
}
