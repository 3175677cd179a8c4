// lumo streams: lumo::Interface and lumo::Stream are the abstract bases, lumo::StreamImpl the
// one concrete stream, a growable in-memory byte stream made of fixed-size blocks that can
// load a whole file through mapped windows and save itself to a file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com.h"
#include "release14/lumo/Array.h"

namespace lumo {

using Guid = tonwerk::com::GUID;
using ByteArray = Array<unsigned char>;

class Interface {
public:
    virtual ~Interface() = default;
    virtual Guid TypeId() const = 0;
};

class Stream : public Interface {
public:
    virtual std::shared_ptr<ByteArray> ToArray() const = 0;
    virtual void Clear() = 0;
    virtual std::int64_t Tell() const = 0;
    virtual void Seek(std::int64_t position) = 0;
    virtual void Skip(std::int64_t distance) = 0;
    virtual std::uint64_t Size() const = 0;
    virtual bool IsEnd() const = 0;
    virtual bool HasMore() const = 0;
    virtual bool IsAtLastByte() const = 0;
    virtual bool IsAtDistanceFromEnd(std::uint64_t distance) const = 0;
    virtual bool IsEmpty() const = 0;
    virtual bool HasContent() const = 0;
    virtual bool IsClosed() const = 0;
    virtual bool IsOpen() const = 0;
    virtual bool IsSingleBlock() const = 0;
    virtual void MakeSingleBlock() = 0;
    virtual bool SaveToFile(const std::wstring& path) const = 0;
    virtual bool GetArray(std::shared_ptr<ByteArray>& out) const = 0;
    virtual bool LoadFromFile(const std::wstring& path) = 0;
    virtual bool SetArray(std::shared_ptr<ByteArray> array) = 0;
    virtual bool SetData(const void* source, std::uint32_t byteCount, bool copy) = 0;
    // Copies n bytes at the position and moves past them. Fails, copying nothing and leaving
    // the position, when the n bytes do not all lie within the content.
    virtual bool Read(void* destination, std::uint64_t n) = 0;
    virtual void Write(const void* source, std::uint64_t n) = 0;
};

// {D0984875-1E06-4470-AFA5-2F20AAB4B637}
constexpr Guid kStreamImplTypeId = {0xD0984875, 0x1E06, 0x4470, {0xAF, 0xA5, 0x2F, 0x20, 0xAA, 0xB4, 0xB6, 0x37}};

class StreamImpl final : public Stream {
public:
    static constexpr std::uint64_t kDefaultBlockSize = 0x40000;
    // Files are copied in views of at most this size, so little address space is needed.
    static constexpr std::uint64_t kLoadWindowSize = 0x20000;

    StreamImpl() = default;

    Guid TypeId() const override { return kStreamImplTypeId; }
    // One block: that block, shared, when it is full; otherwise a copy of the content.
    std::shared_ptr<ByteArray> ToArray() const override;
    void Clear() override;
    std::int64_t Tell() const override { return position; }
    void Seek(std::int64_t p) override;
    void Skip(std::int64_t d) override;
    std::uint64_t Size() const override;
    bool IsEnd() const override;
    bool HasMore() const override;
    bool IsAtLastByte() const override;
    bool IsAtDistanceFromEnd(std::uint64_t n) const override;
    bool IsEmpty() const override { return blocks.empty(); }
    bool HasContent() const override { return !blocks.empty(); }
    bool IsClosed() const override { return IsEmpty(); }
    bool IsOpen() const override { return HasContent(); }
    bool IsSingleBlock() const override { return blocks.size() == 1 && Size() > 0; }
    void MakeSingleBlock() override;
    // False when the file cannot be opened or not all of the content was written.
    bool SaveToFile(const std::wstring& path) const override;
    // True when out holds the content.
    bool GetArray(std::shared_ptr<ByteArray>& out) const override;
    // The whole file as the only block; false (and the stream empty) when it cannot be
    // opened, is empty, is 4 GiB or more, or cannot be mapped.
    bool LoadFromFile(const std::wstring& path) override;
    bool SetArray(std::shared_ptr<ByteArray> array) override;
    // copy false: the caller's memory becomes the block and must outlive the stream.
    bool SetData(const void* source, std::uint32_t byteCount, bool copy) override;
    bool Read(void* destination, std::uint64_t n) override;
    // Appends at the end of the content; the first write to an empty stream makes its first block.
    void Write(const void* source, std::uint64_t n) override;

    std::uint64_t BlockCount() const { return blockCount; }
    std::int64_t CurrentBlock() const { return currentBlock; }
    std::uint64_t BlockSize() const { return blockSize; }
    std::uint64_t LastBlockUsed() const { return lastBlockUsed; }

private:
    void AdoptSingleBlock(std::shared_ptr<ByteArray> array);
    void UpdateCurrentBlock();

    std::vector<std::shared_ptr<ByteArray>> blocks;
    std::uint64_t blockCount = 0;
    std::int64_t currentBlock = -1;
    std::uint64_t blockSize = kDefaultBlockSize;
    std::uint64_t lastBlockUsed = 0;
    std::int64_t position = 0;
};

}  // namespace lumo
