// The file reader's Uncompress on the input: once with the 32-bit length in front of the
// block (compressed size 0), once with the whole input as the block. A block that is refused
// is the uncompress failure; one that is taken must give a reader of exactly its length.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "release13/kest/kestEntityFileReader.h"
#include "release13/kest/kestException.h"

namespace {

void ReadAll(kest::Entity::FileReader& reader) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(reader.Size()));
    if (!reader.Read(bytes.data(), bytes.size()) || !reader.IsEOF()) {
        std::fprintf(stderr, "fuzz: an uncompressed stream cannot be read to its end\n");
        std::abort();
    }
}

void Uncompress(const std::uint8_t* data, std::size_t size, bool lengthInFront) {
    kest::Entity::FileReader reader;
    reader.OpenMemory(data, size, "fuzz", false);
    std::shared_ptr<kest::Entity::FileReader> out;
    try {
        reader.Uncompress(out, lengthInFront ? 0 : static_cast<std::uint32_t>(size));
    } catch (const kestException&) {
        return;
    }
    if (out == nullptr) {
        std::fprintf(stderr, "fuzz: Uncompress returned without a reader\n");
        std::abort();
    }
    ReadAll(*out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tonwerk::fuzz::EnterScratchFolder();
    Uncompress(data, size, true);
    Uncompress(data, size, false);
    return 0;
}
