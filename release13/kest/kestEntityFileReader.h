// kest::Entity::FileReader: reads a whole file into memory, then serves reads from the copy;
// or, opened windowed, serves the same reads from one window of the file at a time, so that a
// loader can read a large block straight into memory of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "release13/kest/kestEntityPath.h"
#include "release13/kest/kestStorage.h"

namespace kest::Entity {

class FileReader {
public:
    FileReader() = default;
    explicit FileReader(const Path& path);
    ~FileReader();

    // Throws kestExceptionDynamic / kestPointerException; files of 4 GiB or more fail to open.
    // A file that ends before the size it had at the open fails as a window that cannot be
    // mapped does (kestPointerException "rawBuffer").
    void Open(const Path& path);
    // The same failures as Open, but only the file is opened: `data` holds one window of at
    // most 128 KiB at a time, and a read of at least a window's length goes straight from the
    // file to the destination. Reads behave as after Open, except that a file that has ended
    // early throws the window failure of Open from the read that finds it.
    void OpenWindowed(const Path& path);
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
    // The identity of the file that a windowed reader reads; nothing for the other kinds.
    std::optional<tonwerk::platform::FileIdentity> Identity() const;

    // A block that reaches beyond the data, or that claims more than 1 GiB uncompressed,
    // throws the uncompress failure like any block snappy refuses.
    void Uncompress(std::shared_ptr<FileReader>& out, std::uint32_t compressedSize);

    Path path;
    std::shared_ptr<kestStorage<std::uint8_t>> data;
    std::uint64_t position = 0;

private:
    std::shared_ptr<tonwerk::platform::MappedFile> OpenFile(const Path& newPath);
    // Copies length bytes at position from the file (windowed readers only).
    void CopyFromFile(void* destination, std::uint64_t length);

    std::shared_ptr<tonwerk::platform::MappedFile> file;  // windowed readers only
    std::uint64_t windowStart = 0;                        // file offset of data's first byte
};

}  // namespace kest::Entity
