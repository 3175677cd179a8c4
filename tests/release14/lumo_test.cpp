// lumo::Array, lumo::StreamImpl and lumo::MemoryFile over real files.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "release14/lumo/Array.h"
#include "release14/lumo/MemoryFile.h"
#include "release14/lumo/StreamImpl.h"
#include "tests/support/files.h"
#include "tests/support/memory.h"
#include "tests/support/temp_dir.h"

namespace {

using lumo::Array;
using lumo::MemoryFile;
using lumo::StreamImpl;
using tonwerk::testing::ReadFile;
using tonwerk::testing::TempDir;

std::wstring Wide(const std::string& path) { return tonwerk::platform::MultiByteToWide(path); }

// Bytes that differ at every offset within a window, so a window copied to the wrong place shows.
std::string Pattern(std::size_t size) {
    // The factor 7 is odd, so i * 7 alone repeats only after 256 bytes. The term i / 251 breaks
    // that period: offset 0 gives 0, while offset 256 gives 1792 + 1, which is 1 in the low byte.
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// ---------------------------------------------------------------- Array

struct SetCase {
    // One call of Array::Set. Count and offset have 64 bits although the array size has 32, so a
    // case can pass values whose sum overflows.
    const char* name;
    std::uint32_t arraySize;
    std::uint64_t byteCount;
    std::uint64_t offset;
    bool fits;
};

class ArraySet : public ::testing::TestWithParam<SetCase> {};

TEST_P(ArraySet, CopiesWhenTheBytesFitAndThrowsOtherwise) {
    const SetCase& c = GetParam();
    // The checks below rely on a new array being filled with zeros: whatever Set does not write
    // must still read as 0.
    Array<unsigned char> array(c.arraySize);
    // Never read when the bytes do not fit, so a short source serves for huge counts.
    const std::vector<unsigned char> source(c.fits ? c.byteCount : 16, 0xAB);
    if (c.fits) {
        array.Set(source.data(), c.byteCount, c.offset);
        // Checks the bytes around the copy as well. With 3 bytes at offset 5, indexes 5 to 7 must
        // hold 0xAB and indexes 0 to 4 must still be 0.
        for (std::uint32_t i = 0; i < c.arraySize; ++i)
            EXPECT_EQ(array.Data()[i], (i >= c.offset && i < c.offset + c.byteCount) ? 0xAB : 0) << i;
        return;
    }
    try {
        array.Set(source.data(), c.byteCount, c.offset);
        FAIL() << "Set did not throw";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(),
                     "Memory Leak during buffer set: Number of values is greater than the object can keep.");
    }
    // A refused Set must not copy even the part that would have fitted.
    for (std::uint32_t i = 0; i < c.arraySize; ++i) EXPECT_EQ(array.Data()[i], 0) << "copied byte " << i;
}

// An offset past the end is refused even for zero bytes. In the last case 0xFFFFFFFFFFFFFFF8 + 16
// wraps to 8 in 64 bits, which equals the array size, so a check on the plain sum would let it
// through.
INSTANTIATE_TEST_SUITE_P(Cases, ArraySet,
                         ::testing::Values(SetCase{"WholeArray", 8, 8, 0, true},
                                           SetCase{"OnePastTheEnd", 8, 8, 1, false},
                                           SetCase{"TailAtOffset", 8, 3, 5, true},
                                           SetCase{"OffsetBeyond", 8, 0, 9, false},
                                           SetCase{"HugeCountDoesNotWrap", 8, 0xFFFFFFFFFFFFFFF8ull, 16, false}),
                         [](const auto& info) { return info.param.name; });

TEST(ArrayTest, SingleAndManyElementsAreFreedInTheirOwnForm) {
    // The sanitizer build reports a new/delete[] mismatch here.
    for (std::uint32_t n : {0u, 1u, 2u}) {
        // The counts stand for three situations: no memory at all, a single object and a real
        // array. An array of zero elements has a null pointer, not an empty allocation.
        Array<char> array(n);
        EXPECT_EQ(array.Count(), n);
        EXPECT_EQ(array.ByteSize(), n);
        EXPECT_EQ(array.Data() == nullptr, n == 0);
        // The destructor still runs at the end of the loop body, so a released array must be left
        // in a state that is not freed a second time.
        EXPECT_NO_THROW(array.Release());
        EXPECT_EQ(array.Data(), nullptr);
        EXPECT_EQ(array.Count(), 0u);
    }
    Array<wchar_t> wide(3);
    // A wider element type tells ByteSize from Count, which are equal for char.
    EXPECT_EQ(wide.ByteSize(), 3 * sizeof(wchar_t));
}

TEST(ArrayTest, ReleaseOfZeroElementsWithMemoryThrowsAndFreesNothing) {
    char outside[4] = {'a', 'b', 'c', 'd'};
    // A pointer with a count of zero is the contradictory state that Release refuses. The memory
    // is on the stack, so freeing it would be an error. The array then leaves scope in this same
    // state, which its destructor has to bear too.
    Array<char> array(outside, 0);
    try {
        array.Release();
        FAIL() << "Release did not throw";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(),
                     "Memory Leak during deallocation: Number of objects is zero but object is not nullptr.");
    }
    EXPECT_EQ(array.Data(), outside);
}

TEST(ArrayTest, BorrowedMemoryIsNeverFreedAndReleasedArraysTakeNoBytes) {
    std::vector<char> memory(16, 'x');
    {
        Array<char> borrowed(memory.data(), 16);
        EXPECT_TRUE(borrowed.IsBorrowed());
        borrowed.Release();  // must not free the vector's memory
        // After Release the array has no room, so even one byte is refused instead of being
        // written to the memory it borrowed before.
        EXPECT_THROW(borrowed.Set("y", 1, 0), std::exception);
    }
    EXPECT_EQ(memory[0], 'x');
}

// ---------------------------------------------------------------- StreamImpl: files

TEST(StreamLoad, FileOfTwoAndAHalfWindowsArrivesWholeInOneBlock) {
    TempDir dir;
    // Two full windows and a half one, so the load has to repeat and also handle a last, shorter
    // window.
    const std::size_t size = StreamImpl::kLoadWindowSize * 5 / 2;
    const std::string bytes = Pattern(size);
    const std::string path = dir.Write("Sounds/big.bin", bytes);

    StreamImpl stream;
    ASSERT_TRUE(stream.LoadFromFile(Wide(path)));
    EXPECT_EQ(stream.Size(), size);
    EXPECT_EQ(stream.Tell(), 0);
    EXPECT_TRUE(stream.IsSingleBlock());
    // The block has exactly the size of the file, not the default size, and is full. Loading in
    // windows must therefore not show in the block structure.
    EXPECT_EQ(stream.BlockSize(), size);
    EXPECT_EQ(stream.LastBlockUsed(), size);
    EXPECT_EQ(stream.CurrentBlock(), 0);
    std::string read(size, '\0');
    ASSERT_TRUE(stream.Read(read.data(), size));
    // Compared through EXPECT_TRUE so that a failure does not print both contents.
    EXPECT_TRUE(read == bytes) << "content differs from the file";
    EXPECT_TRUE(stream.IsEnd());
}

TEST(StreamLoad, WindowsStylePathsAndLetterCaseResolve) {
    TempDir dir;
    dir.Write("Assets/Files/Horn.bin", "abc");
    StreamImpl stream;
    // The path has backslashes and lower-case names, while the file was written as
    // Assets/Files/Horn.bin. It must be found even where the file system tells letter cases apart.
    ASSERT_TRUE(stream.LoadFromFile(Wide(dir.Path() + "\\assets\\files\\horn.bin")));
    EXPECT_EQ(stream.Size(), 3u);
}

TEST(StreamLoad, MissingEmptyOrFolderFailsAndLeavesTheStreamEmpty) {
    TempDir dir;
    const std::string empty = dir.Write("empty.bin", "");
    dir.MakeDir("folder.bin");
    for (const std::string& path : {dir / "missing.bin", empty, dir / "folder.bin"}) {
        StreamImpl stream;
        // The stream starts with content, so the checks show that a failed load drops the old
        // bytes and does not merely leave a new stream empty.
        stream.SetData("old", 3, true);
        EXPECT_FALSE(stream.LoadFromFile(Wide(path))) << path;
        EXPECT_TRUE(stream.IsEmpty()) << path;
        EXPECT_EQ(stream.Size(), 0u);
        EXPECT_EQ(stream.CurrentBlock(), -1);
    }
}

TEST(StreamSave, EmptyStreamWritesAnEmptyFileAndAMissingFolderFails) {
    TempDir dir;
    StreamImpl stream;
    ASSERT_TRUE(stream.SaveToFile(Wide(dir / "empty.bin")));
    EXPECT_EQ(ReadFile(dir / "empty.bin"), "");
    // Saving does not create missing folders; it reports failure.
    EXPECT_FALSE(stream.SaveToFile(Wide(dir / "no/such/folder.bin")));
}

// ---------------------------------------------------------------- StreamImpl: memory

TEST(StreamWrite, WriteAfterSetDataFillsNewBlocksOfTheSameSize) {
    TempDir dir;
    const std::string first = Pattern(100);
    std::string more(250, '\0');
    for (std::size_t i = 0; i < more.size(); ++i) more[i] = static_cast<char>(200 - i % 200);

    StreamImpl stream;
    ASSERT_TRUE(stream.SetData(first.data(), 100, true));
    // SetData leaves the position at 0, but Write appends behind the existing content and moves
    // the position to the new end. It does not overwrite from the current position.
    stream.Write(more.data(), more.size());

    // The block size follows the first 100 bytes. The 250 new ones fill two more blocks and half
    // of a fourth, which makes 350 bytes in all with 50 used in the last block.
    EXPECT_EQ(stream.BlockCount(), 4u);
    EXPECT_EQ(stream.BlockSize(), 100u);
    EXPECT_EQ(stream.LastBlockUsed(), 50u);
    EXPECT_EQ(stream.Size(), 350u);
    EXPECT_EQ(stream.Tell(), 350);
    EXPECT_FALSE(stream.IsSingleBlock());

    const std::string expected = first + more;
    // The blocks are joined into one array that is as long as the content, 350 bytes, not the 400
    // that the four blocks can hold.
    auto whole = stream.ToArray();
    ASSERT_EQ(whole->ByteSize(), 350u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(whole->Data()), 350), expected);

    ASSERT_TRUE(stream.SaveToFile(Wide(dir / "out.bin")));
    EXPECT_EQ(ReadFile(dir / "out.bin"), expected);

    // Reading back across the block seams.
    stream.Seek(95);
    // From offset 95, 110 bytes take the last 5 of the first block, all 100 of the second and the
    // first 5 of the third, so one read crosses two seams.
    std::string seam(110, '\0');
    ASSERT_TRUE(stream.Read(seam.data(), seam.size()));
    EXPECT_EQ(seam, expected.substr(95, 110));

    // Joining the blocks keeps the content size but sets the position back to 0, from 205 after
    // the read. A caller that needs its place has to save it first.
    stream.MakeSingleBlock();
    EXPECT_TRUE(stream.IsSingleBlock());
    EXPECT_EQ(stream.Size(), 350u);
    EXPECT_EQ(stream.Tell(), 0);
}

TEST(StreamWrite, FirstWriteToAnEmptyStreamCreatesItsFirstBlock) {
    StreamImpl stream;
    stream.Write("hello", 5);
    EXPECT_EQ(stream.BlockCount(), 1u);
    EXPECT_EQ(stream.BlockSize(), StreamImpl::kDefaultBlockSize);
    EXPECT_EQ(stream.Size(), 5u);
    EXPECT_EQ(stream.Tell(), 5);
    // A partly used block is not handed out as if all of it were content.
    auto whole = stream.ToArray();
    ASSERT_EQ(whole->ByteSize(), 5u);
    EXPECT_EQ(std::memcmp(whole->Data(), "hello", 5), 0);

    // An adopted empty array has no room to grow from; writing still works.
    StreamImpl adopted;
    adopted.SetArray(std::make_shared<lumo::ByteArray>(0));
    adopted.Write("ab", 2);
    EXPECT_EQ(adopted.Size(), 2u);
}

TEST(StreamWrite, SingleFullBlockIsSharedNotCopied) {
    StreamImpl stream;
    auto array = std::make_shared<lumo::ByteArray>(8);
    stream.SetArray(array);
    // With one completely used block both getters return the stream's own array, so changes made
    // through it affect the stream. A partly used block or several blocks give a separate array
    // instead.
    EXPECT_EQ(stream.ToArray(), array);
    std::shared_ptr<lumo::ByteArray> out;
    EXPECT_TRUE(stream.GetArray(out));
    EXPECT_EQ(out, array);
}

TEST(StreamRead, ReadBeyondTheEndFailsWithoutTouchingAnything) {
    const char content[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
    StreamImpl stream;
    stream.SetData(content, 6, false);  // borrowed: any read past it would leave the array
    stream.Seek(4);
    char out[8];
    std::memset(out, '#', sizeof out);
    // Two bytes are left at position 4 and three are asked for. A read is all or nothing: it
    // neither delivers the two nor moves the position, so the smaller read afterwards still works.
    EXPECT_FALSE(stream.Read(out, 3));
    EXPECT_EQ(std::string(out, 8), "########");
    EXPECT_EQ(stream.Tell(), 4);
    ASSERT_TRUE(stream.Read(out, 2));
    EXPECT_EQ(std::string(out, 2), "ef");
    EXPECT_TRUE(stream.IsEnd());

    stream.Seek(-1);
    EXPECT_FALSE(stream.Read(out, 1));
    stream.Seek(100);
    EXPECT_FALSE(stream.Read(out, 1));
}

TEST(StreamPosition, SkipMovesBothWaysAndTheEndQueriesFollow) {
    std::vector<unsigned char> content(30, 1);
    StreamImpl stream;
    stream.SetData(content.data(), 30, true);
    // The position goes from 20 back to 18, which is 12 before the end of 30, then to 29, the last
    // byte, and then to 30, the end. The last byte still counts as content; position 30 does not.
    stream.Seek(20);
    stream.Skip(-2);
    EXPECT_EQ(stream.Tell(), 18);
    EXPECT_TRUE(stream.HasMore());
    EXPECT_TRUE(stream.IsAtDistanceFromEnd(12));
    stream.Skip(11);
    EXPECT_TRUE(stream.IsAtLastByte());
    stream.Skip(1);
    EXPECT_TRUE(stream.IsEnd());
    EXPECT_FALSE(stream.HasMore());

    stream.Clear();
    EXPECT_TRUE(stream.IsEmpty());
    EXPECT_TRUE(stream.IsClosed());
    EXPECT_EQ(stream.CurrentBlock(), -1);
    // Clear also forgets the block size taken from the earlier content, so the next write starts
    // with default blocks.
    EXPECT_EQ(stream.BlockSize(), StreamImpl::kDefaultBlockSize);
    EXPECT_FALSE(stream.IsSingleBlock());
}

// ---------------------------------------------------------------- MemoryFile

struct ReadCase {
    const char* name;
    std::vector<unsigned char> bytes;
    std::uint32_t stringLength;  // 0: read a U32
    std::string text;
    std::uint32_t value;
    // A string moves the position by its full length even when a zero byte ends the text early:
    // "da" from four bytes leaves it at 4. A read that does not fit leaves it at 0.
    std::int64_t positionAfter;
};

class MemoryFileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(MemoryFileRead, ReadsTextsAndLittleEndianValues) {
    const ReadCase& c = GetParam();
    // The stream is shared with the MemoryFile, so the test can see on its own pointer how far the
    // reads moved it.
    auto stream = std::make_shared<StreamImpl>();
    stream->SetData(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), true);
    MemoryFile file(stream);
    if (c.stringLength != 0)
        EXPECT_EQ(file.ReadString(c.stringLength), c.text);
    else
        EXPECT_EQ(file.ReadU32(), c.value);
    EXPECT_EQ(stream->Tell(), c.positionAfter);
}

// The bytes 78 56 34 12 must give 0x12345678, lowest byte first. A U32 that does not fit gives 0,
// so only the position tells it from a stored zero.
INSTANTIATE_TEST_SUITE_P(Cases, MemoryFileRead,
                         ::testing::Values(ReadCase{"StringEndsAtZero", {'d', 'a', 0, 0}, 4, "da", 0, 4},
                                           ReadCase{"StringOfFour", {'f', 'm', 't', ' ', 9}, 4, "fmt ", 0, 4},
                                           ReadCase{"StringPastTheEnd", {'R', 'I'}, 4, "", 0, 0},
                                           ReadCase{"U32One", {1, 0, 0, 0}, 0, "", 1, 4},
                                           ReadCase{"U32LittleEndian", {0x78, 0x56, 0x34, 0x12}, 0, "", 0x12345678u, 4},
                                           ReadCase{"U32PastTheEnd", {1, 2, 3}, 0, "", 0, 0}),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

// A length from the data that the stream cannot back: nothing is allocated for it.
TEST(MemoryFileBounds, ReadStringBeyondTheStreamAllocatesNothing) {
    // An empty text marks a read that must be refused; the position check below relies on this.
    struct Case {
        std::uint32_t length;
        std::int64_t from;
        std::string text;
    };
    // 17 is one more than the stream holds. From position 8, 0xFFFFFFFF would wrap to 7 in a
    // 32-bit sum and seem to fit into 16 bytes. The last two cases end exactly at the end and must
    // succeed.
    const Case cases[] = {
        {0xFFFFFFF0u, 0, ""}, {17, 0, ""}, {0xFFFFFFFFu, 8, ""}, {16, 0, "0123456789abcdef"}, {8, 8, "89abcdef"}};
    for (const Case& c : cases) {
        auto stream = std::make_shared<StreamImpl>();
        ASSERT_TRUE(stream->SetData("0123456789abcdef", 16, true));
        stream->Seek(c.from);
        MemoryFile file(stream);
        // Taken after the stream is set up, so the difference shows what ReadString itself
        // touched. A buffer of the claimed length, almost 4 GiB, would far exceed the 64 MiB limit
        // once filled.
        const std::uint64_t before = tonwerk::testing::PeakResidentKiB();
        EXPECT_EQ(file.ReadString(c.length), c.text) << c.length;
        EXPECT_LT(tonwerk::testing::PeakResidentKiB() - before, 64u * 1024) << c.length << ": KiB touched";
        // A refused read leaves the position where it was.
        EXPECT_EQ(stream->Tell(), c.text.empty() ? c.from : c.from + static_cast<std::int64_t>(c.length));
    }
}

}  // namespace
