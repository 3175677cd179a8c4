/*
 * Keeps a byte stream as a list of equally large blocks, all full except perhaps the last, so that
 * a division turns a position into a block and an offset. Content arrives in two ways: Write
 * appends and adds blocks as needed, while LoadFromFile, SetArray and SetData replace everything
 * with one block through AdoptSingleBlock. That block's size then becomes the block size for later
 * appends. Size, Read, ToArray and SaveToFile all rely on blockCount, blockSize and lastBlockUsed
 * agreeing with the list.
 */
#include "release14/lumo/StreamImpl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace lumo {

std::shared_ptr<ByteArray> StreamImpl::ToArray() const {
    const std::uint64_t size = Size();
    // The result is the stream's own block, so a change made through it shows in the stream.
    if (blocks.size() == 1 && blocks.front()->ByteSize() == size) return blocks.front();
    // A partly used block is copied, so that the result never shows bytes beyond the content.
    auto whole = std::make_shared<ByteArray>(static_cast<std::uint32_t>(size), ByteArray::Uninitialised{});
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // With two blocks of 262144 bytes and lastBlockUsed 100, this copies 262144 bytes to
        // offset 0 and 100 to offset 262144.
        const std::uint64_t used = (i + 1 == blocks.size()) ? lastBlockUsed : blockSize;
        whole->Set(blocks[i]->Data(), used, offset);
        offset += used;
    }
    return whole;
}

void StreamImpl::Clear() {
    blocks.clear();
    blockCount = 0;
    currentBlock = -1;
    // AdoptSingleBlock may have set another size, even 0, so the default must be restored before
    // Write makes a new first block.
    blockSize = kDefaultBlockSize;
    lastBlockUsed = 0;
    position = 0;
}

// The index can lie one past the last block: position 262144 in one full default block gives 1.
// Read works out its own index and does not use this one.
void StreamImpl::UpdateCurrentBlock() {
    if (blocks.empty())
        currentBlock = -1;
    else if (blockSize != 0)
        currentBlock = position / static_cast<std::int64_t>(blockSize);
    else
        currentBlock = 0;
}

// Takes any position, even a negative one or one past the end; Read then fails until the position
// is back within the content.
void StreamImpl::Seek(std::int64_t p) {
    position = p;
    UpdateCurrentBlock();
}

void StreamImpl::Skip(std::int64_t d) {
    position += d;
    UpdateCurrentBlock();
}

std::uint64_t StreamImpl::Size() const {
    // Without this, blockCount - 1 would wrap around for an empty stream.
    if (blockCount == 0) return 0;
    return (blockCount - 1) * blockSize + lastBlockUsed;
}

// The sign is tested first because a negative position, cast to unsigned, would look far past the
// end.
bool StreamImpl::IsEnd() const { return position >= 0 && static_cast<std::uint64_t>(position) >= Size(); }

bool StreamImpl::HasMore() const { return !IsEnd(); }

bool StreamImpl::IsAtLastByte() const {
    // Size() > 0 keeps Size() - 1 from wrapping on an empty stream.
    return position >= 0 && Size() > 0 && static_cast<std::uint64_t>(position) == Size() - 1;
}

bool StreamImpl::IsAtDistanceFromEnd(std::uint64_t n) const {
    return position >= 0 && n <= Size() && static_cast<std::uint64_t>(position) == Size() - n;
}

// A single block with content stays as it is, position included. Otherwise the content is joined
// and the position returns to 0. An empty stream gains a block of size 0 and no longer counts as
// empty.
void StreamImpl::MakeSingleBlock() {
    if (IsSingleBlock()) return;
    AdoptSingleBlock(ToArray());
}

void StreamImpl::AdoptSingleBlock(std::shared_ptr<ByteArray> array) {
    blocks.clear();
    // The size is read before the array is moved into the list. The block counts as full, so a
    // later Write adds a new block after it.
    blockSize = array->ByteSize();
    lastBlockUsed = blockSize;
    blocks.push_back(std::move(array));
    blockCount = 1;
    position = 0;
    currentBlock = 0;
}

bool StreamImpl::SaveToFile(const std::wstring& path) const {
    std::FILE* file = tonwerk::platform::OpenFile(tonwerk::platform::WideToUtf8(path), "wb");
    if (!file) return false;
    bool written = true;
    for (std::size_t i = 0; i < blocks.size() && written; ++i) {
        const std::uint64_t used = (i + 1 == blocks.size()) ? lastBlockUsed : blockSize;
        if (used != 0) written = std::fwrite(blocks[i]->Data(), 1, used, file) == used;
    }
    // fclose writes out what is still buffered, so its failure also means lost content. It runs
    // even when a write has failed.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

bool StreamImpl::GetArray(std::shared_ptr<ByteArray>& out) const {
    out = ToArray();
    return out != nullptr;
}

bool StreamImpl::LoadFromFile(const std::wstring& path) {
    // Clearing first, and adopting the array only after the last window is read, leaves the stream
    // empty on each failure.
    if (!IsEmpty()) Clear();
    auto file = tonwerk::platform::MappedFile::Open(tonwerk::platform::WideToUtf8(path));
    if (!file) return false;
    const std::uint64_t size = file->Size();
    // The content is held in one array of 32-bit size.
    if (size == 0 || size > 0xFFFFFFFFull) return false;
    if (!file->CreateMapping()) return false;
    // Not zeroed: every byte is read over, or the load fails.
    auto array = std::make_shared<ByteArray>(static_cast<std::uint32_t>(size), ByteArray::Uninitialised{});
    // A file of 300000 bytes is read in windows of 131072, 131072 and 37856 bytes.
    for (std::uint64_t offset = 0; offset < size; offset += kLoadWindowSize) {
        const std::size_t length = static_cast<std::size_t>(std::min(kLoadWindowSize, size - offset));
        // Window by window straight into the array; a file that has ended early fails the load.
        if (!file->Read(offset, array->Data() + offset, length)) return false;
    }
    AdoptSingleBlock(std::move(array));
    return true;
}

bool StreamImpl::SetArray(std::shared_ptr<ByteArray> array) {
    if (!IsEmpty()) Clear();
    if (!array) return false;
    // The array stays shared with the caller; it is not copied.
    AdoptSingleBlock(std::move(array));
    return true;
}

bool StreamImpl::SetData(const void* source, std::uint32_t byteCount, bool copy) {
    // The old blocks are let go before source is read, so source must not point into them.
    if (!IsEmpty()) Clear();
    std::shared_ptr<ByteArray> array;
    if (copy) {
        array = std::make_shared<ByteArray>(byteCount, ByteArray::Uninitialised{});
        array->Set(source, byteCount, 0);
    } else {
        array = std::make_shared<ByteArray>(static_cast<unsigned char*>(const_cast<void*>(source)), byteCount);
    }
    AdoptSingleBlock(std::move(array));
    return true;
}

bool StreamImpl::Read(void* destination, std::uint64_t n) {
    const std::uint64_t size = Size();
    if (position < 0 || static_cast<std::uint64_t>(position) > size || n > size - position) return false;
    auto* out = static_cast<unsigned char*>(destination);
    std::uint64_t at = static_cast<std::uint64_t>(position);
    std::uint64_t left = n;
    // With block size 262144, position 262140 and n = 10, this takes 4 bytes from block 0 and 6
    // from block 1. A block size of 0 means no content, so n is 0 and the division is never
    // reached.
    while (left != 0) {
        const std::uint64_t index = at / blockSize;
        const std::uint64_t within = at % blockSize;
        const std::uint64_t take = std::min(left, blockSize - within);
        std::memcpy(out, blocks[index]->Data() + within, take);
        out += take;
        at += take;
        left -= take;
    }
    Skip(static_cast<std::int64_t>(n));
    return true;
}

void StreamImpl::Write(const void* source, std::uint64_t n) {
    if (n == 0) return;
    // A stream that holds only an empty block has no room to grow from.
    if (!blocks.empty() && blockSize == 0) Clear();
    const auto* in = static_cast<const unsigned char*>(source);
    if (blocks.empty()) {
        blocks.push_back(std::make_shared<ByteArray>(static_cast<std::uint32_t>(blockSize)));
        blockCount = 1;
        lastBlockUsed = 0;
    }
    ByteArray& last = *blocks.back();
    const std::uint64_t room = last.ByteSize() - lastBlockUsed;
    if (n <= room) {
        last.Set(in, n, lastBlockUsed);
        lastBlockUsed += n;
        position += static_cast<std::int64_t>(n);
        UpdateCurrentBlock();
        return;
    }
    // The last block is filled up before another follows, because Size and Read count every
    // earlier block as full.
    last.Set(in, room, lastBlockUsed);
    lastBlockUsed += room;
    in += room;
    std::uint64_t left = n - room;
    position = static_cast<std::int64_t>(Size());
    // Writing 600000 bytes to an empty stream fills a first block of 262144 above, then adds one
    // of 262144 and one holding 75712.
    while (left != 0) {
        const std::uint64_t take = std::min(left, blockSize);
        auto block = std::make_shared<ByteArray>(static_cast<std::uint32_t>(blockSize));
        block->Set(in, take, 0);
        blocks.push_back(std::move(block));
        ++blockCount;
        // Updated with each block, so Size stays right even if a later allocation throws.
        lastBlockUsed = take;
        in += take;
        left -= take;
        position += static_cast<std::int64_t>(take);
    }
    UpdateCurrentBlock();
}

}  // namespace lumo
