// What the fuzz targets share: a scratch folder that each input is written into, since the
// loaders and configuration layers read from disk, and a reader that splits an input into
// the small values a target needs besides its main bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tonwerk::fuzz {

// The process works in a fresh scratch folder from the first call on (release 1.3 opens
// only relative paths): it is created under TMPDIR with an empty folder Assets/fuzz, made the
// current directory, and removed when the process ends. Message boxes are dropped, so that a
// run is not flooded with them.
void EnterScratchFolder();

// Writes bytes to the relative path (folders are created) inside the scratch folder, replacing
// what was there, and returns the path. Aborts when it cannot be written: a target that reads
// a stale file would find nothing.
std::string WriteScratchFile(const std::string& relativePath, const std::uint8_t* data, std::size_t size);

// Takes values off the front of an input; when the input runs out, every value is 0 or empty.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    std::uint8_t Byte();
    std::uint32_t U32();
    // Up to the next zero byte (not included) or the end.
    std::string Text();
    // What is left.
    std::string_view Rest();
    bool Empty() const { return at >= size; }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

}  // namespace tonwerk::fuzz

// libFuzzer's entry, and the regression runner's.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
