// kest::Entity::FileReader: reads a whole file into memory, then serves reads from the copy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "release13/kest/kestEntityPath.h"
#include "release13/kest/kestStorage.h"

namespace kest::Entity {

class FileReader {
public:
    FileReader() = default;
    explicit FileReader(const Path& path);
    ~FileReader();

    // Throws kestExceptionDynamic / kestPointerException; files of 4 GiB or more fail to open.
    void Open(const Path& path);
    void OpenMemory(const void* bytes, std::uint64_t length, const std::string& name, bool copy);

    bool Read(void* destination, std::uint64_t length);
    std::uint32_t ReadU32();
    std::string ReadString(std::uint64_t length);

    std::uint64_t Size() const;
    std::uint64_t Position() const { return position; }
    bool SetPosition(std::uint64_t value);
    bool Skip(std::int64_t count);  // relative move, also backwards; false (unmoved) before the start
    bool IsOpen() const;
    bool IsEOF() const;

    // A block that reaches beyond the data, or that claims more than 1 GiB uncompressed,
    // throws the uncompress failure like any block snappy refuses.
    void Uncompress(std::shared_ptr<FileReader>& out, std::uint32_t compressedSize);

    Path path;
    std::shared_ptr<kestStorage<std::uint8_t>> data;
    std::uint64_t position = 0;
};

}  // namespace kest::Entity
