/*
 * Serves bounds-checked reads at a moving position, from bytes held in memory or from a file seen
 * through a window. Open and OpenMemory put the whole content in data and leave file empty;
 * OpenWindowed keeps file and uses data as its window. Size, Read and Uncompress choose their way
 * by whether file is set. ReadU32, ReadString and Uncompress build on Read and share its position.
 * Uncompress turns a snappy block into a new in-memory reader with a position of its own.
 */
#include "release13/kest/kestEntityFileReader.h"

#include <snappy.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/platform.h"
#include "release13/kest/kestException.h"
#include "release13/kest/kestText.h"

namespace kest::Entity {

namespace {

constexpr const char* kFile = "kestEntityFileReader";
constexpr std::uint64_t kViewSize = 131072;
// The storage counts in 32 bits.
constexpr std::uint64_t kMaxSize = std::numeric_limits<std::uint32_t>::max();
// A length taken from the data must not make us allocate without bound.
constexpr std::size_t kMaxUncompressed = std::size_t{1} << 30;

// The line comes from the caller, so the exception tells which check failed instead of pointing
// here.
[[noreturn]] void ThrowOpenFailure(const Path& path, std::int32_t line) {
    throw kestExceptionDynamic(kFile, "kest::Entity::FileReader::Open", line, "Can not open file",
                               "Failed to open the file \"" + kestToNarrow(path.FileName()) +
                                   "\". Does the file exist and have you enough access rights?");
}

[[noreturn]] void ThrowUncompressFailure(const Path& path, std::int32_t line) {
    throw kestExceptionDynamic(kFile, "kest::Entity::FileReader::Uncompress", line, "Uncompression failed",
                               "Failed to uncompress data from \"" + kestToNarrow(path.FileName()) + "\".");
}

}  // namespace

FileReader::FileReader(const Path& path) { Open(path); }

FileReader::~FileReader() {
    position = 0;
    path.Clear();
    data.reset();
}

std::shared_ptr<tonwerk::platform::MappedFile> FileReader::OpenFile(const Path& newPath) {
    // Stored before the checks because ThrowOpenFailure quotes the file name from path.
    path = newPath;
    // Kept without effect: every path this release opens has folders, so throwing on a
    // non-bare name would refuse them all.
    kestArgumentException check(path.IsBareFileName(), "FileName", "a path to a file", kFile,
                                "kest::Entity::FileReader::Open", __LINE__, true);
    (void)check;

    std::shared_ptr<tonwerk::platform::MappedFile> opened =
        tonwerk::platform::MappedFile::Open(tonwerk::platform::Utf16ToUtf8(path.FullPath()));
    if (!opened) ThrowOpenFailure(path, __LINE__);
    // Both open methods narrow sizes to 32 bits, so this limit must come first: 4294967295 bytes
    // still pass, one more fails.
    if (opened->Size() > kMaxSize) ThrowOpenFailure(path, __LINE__);
    return opened;
}

void FileReader::Open(const Path& newPath) {
    const std::shared_ptr<tonwerk::platform::MappedFile> opened = OpenFile(newPath);
    const std::uint64_t size = opened->Size();

    // Not zeroed: every byte is read over, or the open fails.
    data = std::make_shared<kestStorage<std::uint8_t>>(static_cast<std::uint32_t>(size),
                                                       kestStorage<std::uint8_t>::Uninitialised{});
    // An empty file marks the reader as unwindowed, so Size and Read go to data even if the reader
    // was windowed before.
    file.reset();
    windowStart = 0;
    if (!opened->CreateMapping()) ThrowOpenFailure(path, __LINE__);

    // Window by window, straight into the storage; a window the file no longer holds is the
    // view that cannot be made.
    std::uint8_t* target = data->Data();
    // A file of 300000 bytes is read as 131072, 131072 and 37856; an empty file skips the loop and
    // leaves empty storage.
    for (std::uint64_t offset = 0; offset < size;) {
        const auto chunk = static_cast<std::size_t>(std::min(kViewSize, size - offset));
        const bool read = opened->Read(offset, target + offset, chunk);
        kestPointerException(read ? target : nullptr, "rawBuffer", kFile, "kest::Entity::FileReader::Open", __LINE__);
        offset += chunk;
    }
    // The file closes with `opened`, on failure as well.
}

void FileReader::OpenWindowed(const Path& newPath) {
    std::shared_ptr<tonwerk::platform::MappedFile> opened = OpenFile(newPath);
    if (!opened->CreateMapping()) ThrowOpenFailure(path, __LINE__);
    const auto window = static_cast<std::uint32_t>(std::min(kViewSize, opened->Size()));
    data = std::make_shared<kestStorage<std::uint8_t>>(window, kestStorage<std::uint8_t>::Uninitialised{});
    // With a count of 0 the first read finds nothing held, so CopyFromFile fetches from the file.
    data->SetCount(0);  // nothing read yet
    windowStart = 0;
    file = std::move(opened);
}

// Relies on Read having checked that length bytes remain after position, and leaves advancing the
// position to Read.
void FileReader::CopyFromFile(void* destination, std::uint64_t length) {
    const std::uint64_t held = data->Count();
    // The tests run in this order so that neither unsigned subtraction can wrap. With windowStart
    // 1000, 131072 bytes held and position 132000, the offset is 131000 and 72 bytes are left: a
    // read of 72 is served here, one of 73 goes to the file.
    if (position >= windowStart && position - windowStart <= held && length <= held - (position - windowStart)) {
        std::memcpy(destination, data->Data() + (position - windowStart), static_cast<std::size_t>(length));
        return;
    }
    bool read;
    if (length >= kViewSize) {
        // The window is bypassed and keeps its bytes and start, so later reads inside it still
        // hit.
        read = file->Read(position, destination, static_cast<std::size_t>(length));
    } else {
        // The window moves to the position and takes as much as fits.
        const auto window = static_cast<std::uint32_t>(std::min(kViewSize, file->Size() - position));
        // Emptied before the read: if that fails, the count stays 0 and half-replaced bytes are
        // never served under the old windowStart.
        data->SetCount(0);
        read = file->Read(position, data->Data(), window);
        if (read) {
            data->SetCount(window);
            windowStart = position;
            std::memcpy(destination, data->Data(), static_cast<std::size_t>(length));
        }
    }
    kestPointerException(read ? destination : nullptr, "rawBuffer", kFile, "kest::Entity::FileReader::Open", __LINE__);
}

std::optional<tonwerk::platform::FileIdentity> FileReader::Identity() const {
    if (!file) return std::nullopt;
    return file->Identity();
}

void FileReader::OpenMemory(const void* bytes, std::uint64_t length, const std::string& name, bool copy) {
    if (length > kMaxSize) {
        throw kestArgumentException("length", "a length below 4 GiB", kFile, "kest::Entity::FileReader::OpenMemory",
                                    __LINE__, true);
    }
    if (length > 0) kestPointerException(bytes, "bytes", kFile, "kest::Entity::FileReader::OpenMemory", __LINE__);
    const auto count = static_cast<std::uint32_t>(length);
    if (copy) {
        auto storage = std::make_shared<kestStorage<std::uint8_t>>(count);
        // A length of 0 may come with a null pointer, which memcpy must not be given even for no
        // bytes.
        if (count > 0) std::memcpy(storage->Data(), bytes, count);
        data = std::move(storage);
    } else {
        data = std::make_shared<kestStorage<std::uint8_t>>(static_cast<std::uint8_t*>(const_cast<void*>(bytes)), count);
    }
    file.reset();
    windowStart = 0;
    position = 0;
    // An empty name leaves the path as it was.
    if (!name.empty()) path.Set(name);
}

std::uint64_t FileReader::Size() const {
    // The file is asked first because in a windowed reader data counts only the window.
    if (file) return file->Size();
    return data ? data->Count() : 0;
}

bool FileReader::IsOpen() const { return data != nullptr; }

bool FileReader::IsEOF() const { return position == Size(); }

// Not checked against the size: a position past the end is accepted here, and Read then refuses to
// read from it.
bool FileReader::SetPosition(std::uint64_t value) {
    position = value;
    return true;
}

bool FileReader::Skip(std::int64_t count) {
    if (count < 0) {
        // Before the start there is no position to be at.
        const std::uint64_t back = 0 - static_cast<std::uint64_t>(count);
        if (back > position) return false;
        position -= back;
        return true;
    }
    const auto forward = static_cast<std::uint64_t>(count);
    // Stops at the highest value, because a wrapped sum would land on a small position that looks
    // valid.
    position = forward > std::numeric_limits<std::uint64_t>::max() - position
                   ? std::numeric_limits<std::uint64_t>::max()
                   : position + forward;
    return true;
}

bool FileReader::Read(void* destination, std::uint64_t length) {
    if (length == 0) return true;
    const std::uint64_t size = Size();
    // All or nothing: at position 90 of 100, 10 bytes are read and 11 are refused with the
    // position unmoved. Comparing with the rest avoids position + length, which could wrap.
    if (!destination || position > size || length > size - position) return false;
    if (file)
        CopyFromFile(destination, length);
    else
        std::memcpy(destination, data->Data() + position, static_cast<std::size_t>(length));
    // Moved only after the copy, so a window failure thrown by CopyFromFile leaves the position in
    // place.
    position += length;
    return true;
}

std::uint32_t FileReader::ReadU32() {
    std::uint8_t bytes[4];
    if (!Read(bytes, sizeof bytes)) return 0;
    // Lowest byte first whatever the host's byte order: 01 02 00 00 gives 513. A failed read also
    // gives 0.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::string FileReader::ReadString(std::uint64_t length) {
    // Checked before anything is allocated: the length usually comes from the data.
    const std::uint64_t size = Size();
    if (length == 0 || position > size || length > size - position) return std::string();
    std::string text(static_cast<std::size_t>(length), '\0');
    Read(text.data(), length);
    // The position has still moved by the full length, so a four-byte field holding "ab" and two
    // zeros gives "ab" and the next read starts behind the field.
    text.resize(std::strlen(text.c_str()));  // up to the first zero byte
    return text;
}

void FileReader::Uncompress(std::shared_ptr<FileReader>& out, std::uint32_t compressedSize) {
    // A size of 0 means that the block is preceded by its own size, and reading it moves the
    // position to the block.
    if (compressedSize == 0) compressedSize = ReadU32();

    // A block that claims more than is left would be read past the end.
    const std::uint64_t size = Size();
    if (!data || position > size || compressedSize > size - position) ThrowUncompressFailure(path, __LINE__);
    std::unique_ptr<char[]> copy;
    const char* block;
    // Snappy needs the block in one piece, which a window may not hold, so a windowed reader
    // copies it out; otherwise it is used in place. Both ways leave the position behind the block,
    // even if decompression then fails.
    if (file) {
        copy.reset(new char[compressedSize == 0 ? 1 : compressedSize]);
        Read(copy.get(), compressedSize);
        block = copy.get();
    } else {
        block = reinterpret_cast<const char*>(data->Data() + position);
        position += compressedSize;
    }

    std::size_t length = 0;
    if (!snappy::GetUncompressedLength(block, compressedSize, &length) || length > kMaxUncompressed)
        ThrowUncompressFailure(path, __LINE__);

    auto reader = std::make_shared<FileReader>();
    // Earlier failures leave the caller's out untouched; from here on it holds the new reader,
    // still without data if the validity check throws.
    out = reader;
    reader->position = 0;
    reader->path.Set(std::string("Internal Stream"));
    // The length in the block's first bytes is believed only once the whole block has been
    // checked to decompress to it: eleven bytes may claim a gigabyte.
    if (!snappy::IsValidCompressedBuffer(block, compressedSize)) ThrowUncompressFailure(path, __LINE__);
    reader->data = std::make_shared<kestStorage<std::uint8_t>>(static_cast<std::uint32_t>(length),
                                                               kestStorage<std::uint8_t>::Uninitialised{});
    if (!snappy::RawUncompress(block, compressedSize, reinterpret_cast<char*>(reader->data->Data())))
        ThrowUncompressFailure(path, __LINE__);
    reader->data->SetCount(static_cast<std::uint32_t>(length));
}

}  // namespace kest::Entity
