/*
 * Exercises the reader from opening to decompression on files in a temporary directory. Opening
 * copies a file, or with OpenWindowed reads it piece by piece, and the reads then move one shared
 * position through the bytes. Failed reads return false, zero or an empty string and leave the
 * position alone, while failures to open or uncompress throw. OpenMemory reads from a block in
 * memory, and Uncompress turns a snappy block at the current position into a new reader of its
 * own. The tests also pin down what a reader holds after a failure, because path, data and
 * position do not change together.
 */
#include "release13/kest/kestEntityFileReader.h"

#include <gtest/gtest.h>
#include <snappy.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "release13/kest/kestException.h"
#include "release13/kest/kestText.h"
#include "tests/support/memory.h"
#include "tests/support/temp_dir.h"

namespace {

using kest::Entity::FileReader;
using kest::Entity::Path;
using tonwerk::testing::ScopedCurrentDirectory;
using tonwerk::testing::TempDir;

// Bytes that differ from one position to the next, so a misplaced view shows.
std::string Pattern(std::size_t size, unsigned seed = 7) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed;
    for (auto& byte : bytes) {
        // The product wraps modulo 2^32, which unsigned arithmetic guarantees, so a seed gives the
        // same bytes on every run.
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after a short
        // cycle. The lowest byte would recur every 256 positions, and a view misplaced by a
        // multiple of 256 would go unnoticed.
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Lowest byte first, whatever the byte order of the machine: 0x11223344 becomes 44 33 22 11.
std::string Le32(std::uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

// A reader that was never opened has no data object, so that is checked before the pointer is
// used. The result is an empty string, the same as for an open reader without bytes.
std::string Contents(const FileReader& reader) {
    if (!reader.data) return {};
    return std::string(reinterpret_cast<const char*>(reader.data->Data()), reader.Size());
}

// Paths are relative to the current directory, as every path of the library is.
class FileReaderTest : public ::testing::Test {
protected:
    // dir has to come before cwd, whose initialiser uses its path. In reverse order, the process
    // leaves the directory before dir is destroyed.
    TempDir dir;
    ScopedCurrentDirectory cwd{dir.Path()};

    // Writes the file under its slash form and opens it under the backslash form, so each test
    // that uses this also goes through the path conversion. The position of the returned reader is
    // 0.
    FileReader OpenBytes(const std::string& bytes, const std::string& relative = "Sounds/Files/data.bin") {
        dir.Write(relative, bytes);
        FileReader reader;
        reader.Open(Path(WindowsPath(relative).c_str()));
        return reader;
    }

    static std::string WindowsPath(std::string text) {
        for (auto& c : text)
            if (c == '/') c = '\\';
        return text;
    }
};

// The message names only the last path component, so callers pass the bare file name.
std::string OpenFailure(const std::string& fileName) {
    return "Failed to open the file \"" + fileName + "\". Does the file exist and have you enough access rights?";
}

// ------------------------------------------------------------ Open

class FileReaderSizes : public FileReaderTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(FileReaderSizes, CopiesTheWholeFileAcrossViewBoundaries) {
    const std::string bytes = Pattern(GetParam());
    dir.Write("Sounds/Files/tone.wav", bytes);
    FileReader reader(Path("Sounds\\Files\\tone.wav"));
    EXPECT_TRUE(reader.IsOpen());
    EXPECT_EQ(reader.Size(), bytes.size());
    EXPECT_EQ(reader.Position(), 0u);
    // Comparing inside EXPECT_TRUE keeps a failure from printing hundreds of thousands of raw
    // bytes.
    EXPECT_TRUE(Contents(reader) == bytes) << "data differ from the file";
}

// A view covers 131072 bytes. The sizes are one byte, one less than a view, exactly one view, one
// more, and two full views with 5 bytes left over.
INSTANTIATE_TEST_SUITE_P(AroundTheViewSize, FileReaderSizes,
                         ::testing::Values(1, 131071, 131072, 131073, 2 * 131072 + 5));

TEST_F(FileReaderTest, MissingFileThrowsTheOpenFailureNamingOnlyTheFile) {
    FileReader reader;
    try {
        reader.Open(Path("Sounds\\Files\\missing.wav"));
        FAIL() << "no exception";
    } catch (const kestExceptionDynamic& e) {
        EXPECT_EQ(e.title, "Can not open file");
        EXPECT_EQ(e.description, OpenFailure("missing.wav"));
        EXPECT_EQ(e.functionName, "kest::Entity::FileReader::Open");
        EXPECT_EQ(e.fileName, "kestEntityFileReader");
    }
    EXPECT_FALSE(reader.IsOpen());
    // Open stores the path before it tries the file, so a failed reader already carries the new
    // name.
    EXPECT_EQ(reader.path.FileName(), u"missing.wav");
}

TEST_F(FileReaderTest, FailedOpenKeepsThePreviousDataAndPosition) {
    FileReader reader = OpenBytes("abcdef");
    reader.SetPosition(3);
    // After the failure the reader mixes old and new: path names gone.ogg, while data and position
    // still belong to the first file. Code that catches this exception cannot conclude from path
    // which bytes are loaded.
    EXPECT_THROW(reader.Open(Path("Sounds\\gone.ogg")), kestExceptionDynamic);
    EXPECT_EQ(Contents(reader), "abcdef");
    EXPECT_EQ(reader.Position(), 3u);
    EXPECT_EQ(reader.path.FileName(), u"gone.ogg");
}

TEST_F(FileReaderTest, OpenDoesNotMoveThePosition) {
    FileReader reader = OpenBytes("first");
    reader.SetPosition(2);
    dir.Write("Sounds/other.bin", "second file");
    reader.Open(Path("Sounds\\other.bin"));
    EXPECT_EQ(Contents(reader), "second file");
    // The position carries over, so the next read would start at the third byte of the new file. A
    // caller who reuses a reader and wants the beginning has to set the position to 0.
    EXPECT_EQ(reader.Position(), 2u);
}

TEST_F(FileReaderTest, UnopenableEntriesThrowTheOpenFailure) {
    // An empty file cannot be mapped; a folder cannot be opened as a file.
    dir.Write("Sounds/empty.wav", "");
    dir.MakeDir("Sounds/folder.wav");
    for (const char* name : {"empty.wav", "folder.wav"}) {
        // Both entries share the same checks, so the trace adds the name to any failure message.
        SCOPED_TRACE(name);
        FileReader reader;
        try {
            reader.Open(Path(("Sounds\\" + std::string(name)).c_str()));
            FAIL() << "no exception";
        } catch (const kestExceptionDynamic& e) {
            EXPECT_EQ(e.title, "Can not open file");
            EXPECT_EQ(e.description, OpenFailure(name));
        }
    }
}

TEST_F(FileReaderTest, FilesOf4GiBAndMoreAreRefused) {
    // The storage counts in 32 bits; a sparse file costs no disk space.
    const std::string file = dir.Write("Sounds/huge.wav", "");
    std::error_code error;
    // 2^32 bytes is one more than a 32-bit count can express, the smallest size that has to be
    // refused.
    std::filesystem::resize_file(file, std::uintmax_t{1} << 32, error);
    if (error) GTEST_SKIP() << "no sparse files here";
    FileReader reader;
    try {
        reader.Open(Path("Sounds\\huge.wav"));
        FAIL() << "no exception";
    } catch (const kestExceptionDynamic& e) {
        EXPECT_EQ(e.description, OpenFailure("huge.wav"));
    }
    EXPECT_FALSE(reader.IsOpen());
}

TEST_F(FileReaderTest, EmptyFileLeavesAnOpenReaderWithNoBytes) {
    dir.Write("empty.bin", "");
    FileReader reader;
    EXPECT_THROW(reader.Open(Path("empty.bin")), kestExceptionDynamic);
    // Unlike a missing file, an empty one leaves the reader open after the exception, with size 0.
    // IsOpen alone therefore does not tell whether Open succeeded.
    EXPECT_TRUE(reader.IsOpen());
    EXPECT_EQ(reader.Size(), 0u);
}

TEST_F(FileReaderTest, BareFileNameAndForwardSlashesOpen) {
    dir.Write("bare.wav", "bare");
    dir.Write("A/B/c.wav", "nested");
    // A path without a folder is looked up in the current directory, and forward slashes work as
    // well as backslashes.
    EXPECT_EQ(Contents(FileReader(Path("bare.wav"))), "bare");
    EXPECT_EQ(Contents(FileReader(Path("A/B/c.wav"))), "nested");
}

// ------------------------------------------------------------ reads

TEST_F(FileReaderTest, ReadU32IsLittleEndianAndAdvances) {
    // The first value has four different bytes, which exposes a wrong byte order. The second has
    // its top bit set, which exposes sign extension while the bytes are put together.
    FileReader reader = OpenBytes(Le32(0x11223344) + Le32(0xFFFFFFFE));
    EXPECT_EQ(reader.ReadU32(), 0x11223344u);
    EXPECT_EQ(reader.Position(), 4u);
    EXPECT_EQ(reader.ReadU32(), 0xFFFFFFFEu);
    EXPECT_TRUE(reader.IsEOF());
}

TEST_F(FileReaderTest, ReadsBeyondTheEndFailWithoutMoving) {
    FileReader reader = OpenBytes("0123456789");
    // Two of the ten bytes are left, too few for each of the reads that follow.
    reader.SetPosition(8);
    // Zero is also a possible stored value, so only the unmoved position shows that the read
    // failed.
    EXPECT_EQ(reader.ReadU32(), 0u);
    EXPECT_EQ(reader.Position(), 8u);

    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_FALSE(reader.Read(buffer, 3));
    EXPECT_EQ(buffer[0], 'x') << "a failed read copied bytes";
    EXPECT_EQ(reader.Position(), 8u);
    EXPECT_EQ(reader.ReadString(3), "");
    EXPECT_EQ(reader.Position(), 8u);

    // Lengths near the top of the range must not wrap around the size check.
    EXPECT_FALSE(reader.Read(buffer, UINT64_MAX));
    // From position 8, adding UINT64_MAX - 7 gives 0 after wrapping, and adding UINT64_MAX gives
    // 7. Both would pass a naive comparison of the sum with the size of 10.
    EXPECT_FALSE(reader.Read(buffer, UINT64_MAX - 7));
    EXPECT_EQ(reader.ReadString(UINT64_MAX), "");

    EXPECT_TRUE(reader.Read(buffer, 2));
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_TRUE(reader.IsEOF());
    // A read of no bytes succeeds even at the end.
    EXPECT_TRUE(reader.Read(buffer, 0));
}

TEST_F(FileReaderTest, SkipAndSetPositionMayGoPastTheEndThenReadsFail) {
    FileReader reader = OpenBytes("abcd");
    EXPECT_TRUE(reader.Skip(10));
    EXPECT_EQ(reader.Position(), 10u);
    // IsEOF holds only when the position equals the size. At 10 of 4 bytes it is false, so a loop
    // that tests IsEOF alone would not stop once a skip has jumped over the end.
    EXPECT_FALSE(reader.IsEOF());
    char byte;
    EXPECT_FALSE(reader.Read(&byte, 1));

    EXPECT_TRUE(reader.SetPosition(UINT64_MAX));
    EXPECT_TRUE(reader.Skip(5));  // stays past the end instead of wrapping to the start
    EXPECT_FALSE(reader.Read(&byte, 1));

    EXPECT_TRUE(reader.SetPosition(4));
    EXPECT_TRUE(reader.IsEOF());
}

TEST_F(FileReaderTest, SkipBackwardsRereadsAndRefusesToGoBeforeTheStart) {
    FileReader reader = OpenBytes("fmt data");
    EXPECT_EQ(reader.ReadString(4), "fmt ");
    EXPECT_TRUE(reader.Skip(-2));
    // From 4, a skip of -2 leads to 2, so the last two characters of "fmt " are read again.
    EXPECT_EQ(reader.Position(), 2u);
    EXPECT_EQ(reader.ReadString(2), "t ");
    // From 4, a skip of -5 would end at -1. It is refused and the position stays, while the skip
    // of -4 further down lands exactly on the start and is allowed.
    EXPECT_FALSE(reader.Skip(-5));
    EXPECT_EQ(reader.Position(), 4u);
    EXPECT_TRUE(reader.Skip(-4));
    EXPECT_EQ(reader.Position(), 0u);
}

TEST_F(FileReaderTest, ReadStringStopsAtTheFirstZeroButConsumesTheLength) {
    // The length is given because the literal contains zeros, at which the string constructor
    // would otherwise stop.
    FileReader reader = OpenBytes(std::string("RIFF\0\0xyWAVE", 12));
    EXPECT_EQ(reader.ReadString(4), "RIFF");
    // An empty result is not a failure here: the four bytes begin with a zero, and the position
    // still moves from 4 to 8.
    EXPECT_EQ(reader.ReadString(4), "");
    EXPECT_EQ(reader.Position(), 8u);
    EXPECT_EQ(reader.ReadString(4), "WAVE");
    EXPECT_EQ(reader.ReadString(0), "");
}

TEST(FileReaderClosed, EveryReadFails) {
    FileReader reader;
    char byte;
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(reader.Size(), 0u);
    // Size and position are both 0 without a file, so a closed reader counts as being at its end.
    EXPECT_TRUE(reader.IsEOF());
    EXPECT_FALSE(reader.Read(&byte, 1));
    EXPECT_EQ(reader.ReadU32(), 0u);
    EXPECT_EQ(reader.ReadString(1), "");
    std::shared_ptr<FileReader> out;
    // A size of 0 asks for a length prefix and 4 gives the size directly. Both ways have to fail
    // without data.
    EXPECT_THROW(reader.Uncompress(out, 0), kestExceptionDynamic);
    EXPECT_THROW(reader.Uncompress(out, 4), kestExceptionDynamic);
}

// ------------------------------------------------------------ OpenMemory

TEST(FileReaderMemory, CopyOwnsItsBytesWhileBorrowingSeesTheBlock) {
    for (bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "copy" : "borrow");
        std::string block = "memory";
        FileReader reader;
        // With copy set to false the reader points into the caller's block, which therefore has to
        // outlive it. The name only fills path, and no file of that name is opened.
        reader.OpenMemory(block.data(), block.size(), "Streams\\mem.bin", copy);
        // Changing the block after opening tells the two modes apart: only the borrowing reader
        // sees the capital letter.
        block[0] = 'M';
        EXPECT_EQ(Contents(reader), copy ? "memory" : "Memory");
        EXPECT_EQ(reader.path.FileName(), u"mem.bin");
        EXPECT_EQ(reader.Position(), 0u);
    }
}

TEST(FileReaderMemory, EmptyNameKeepsThePath) {
    FileReader reader;
    reader.OpenMemory("ab", 2, "first.bin", true);
    reader.SetPosition(1);
    // An empty name leaves the earlier path in place, while the bytes are replaced. The position
    // returns from 1 to 0, in contrast to Open, which keeps it.
    reader.OpenMemory("xyz", 3, "", true);
    EXPECT_EQ(reader.path.FileName(), u"first.bin");
    EXPECT_EQ(reader.Position(), 0u);
    EXPECT_EQ(reader.Size(), 3u);
}

// ------------------------------------------------------------ Uncompress

std::string Compress(const std::string& input) {
    // The raw snappy format begins with the uncompressed length as a varint, which the tests on
    // broken blocks alter or invent.
    std::string output;
    snappy::Compress(input.data(), input.size(), &output);
    return output;
}

TEST_F(FileReaderTest, UncompressWithLengthPrefixMakesAnInternalStream) {
    // The mixed bytes hardly compress and the long run compresses strongly, so the block exercises
    // both ways of coding. The payload is 1000 + 200000 + 4 = 201004 bytes.
    const std::string payload = Pattern(1000) + std::string(200000, 'a') + "tail";
    const std::string block = Compress(payload);
    FileReader reader =
        OpenBytes("HEAD" + Le32(static_cast<std::uint32_t>(block.size())) + block + "after", "Packs/sound.pak");
    // Skips "HEAD", so that the position stands on the length prefix, which Uncompress reads when
    // its size argument is 0.
    reader.SetPosition(4);

    auto previous = std::make_shared<FileReader>();
    std::shared_ptr<FileReader> out = previous;
    reader.Uncompress(out, 0);

    ASSERT_TRUE(out);
    // Uncompress puts a new reader into the pointer and does not refill the old one, which other
    // owners may still hold.
    EXPECT_NE(out, previous);
    EXPECT_EQ(out->path.FileName(), u"Internal Stream.");
    EXPECT_EQ(out->Size(), payload.size());
    EXPECT_EQ(out->Position(), 0u);
    EXPECT_TRUE(Contents(*out) == payload);
    // Four bytes of "HEAD", four of prefix and the block itself are behind the position, so the
    // source can go on reading what follows.
    EXPECT_EQ(reader.Position(), 8u + block.size());
    EXPECT_EQ(reader.ReadString(5), "after");
}

TEST_F(FileReaderTest, UncompressWithAGivenSizeReadsNoPrefix) {
    const std::string block = Compress("hello, hello, hello");
    FileReader reader = OpenBytes(block + "!");
    std::shared_ptr<FileReader> out;
    // A size other than 0 is taken as the length of the block, and decoding starts right at the
    // current position.
    reader.Uncompress(out, static_cast<std::uint32_t>(block.size()));
    EXPECT_EQ(Contents(*out), "hello, hello, hello");
    EXPECT_EQ(reader.Position(), block.size());
    EXPECT_EQ(out->ReadString(5), "hello");
}

// A file whose block has to be refused. The size is passed on as it stands, so 0 means that the
// first four bytes are the length prefix.
struct BadBlock {
    const char* label;
    std::string bytes;   // the whole file
    std::uint32_t size;  // the argument
};

class FileReaderBadBlocks : public FileReaderTest, public ::testing::WithParamInterface<BadBlock> {};

TEST_P(FileReaderBadBlocks, ThrowTheUncompressFailure) {
    FileReader reader = OpenBytes(GetParam().bytes, "Packs/broken.pak");
    std::shared_ptr<FileReader> out;
    try {
        reader.Uncompress(out, GetParam().size);
        FAIL() << "no exception";
    } catch (const kestExceptionDynamic& e) {
        EXPECT_EQ(e.title, "Uncompression failed");
        // The message names the file the block came from, not the internal stream that was to
        // receive the data.
        EXPECT_EQ(e.description, "Failed to uncompress data from \"broken.pak\".");
        EXPECT_EQ(e.functionName, "kest::Entity::FileReader::Uncompress");
    }
}

// The payload is 5003 bytes long, so the varint at the front takes two bytes: 0x8B 0x27.
const std::string kValid = Compress(std::string(5000, 'z') + "end");

// A valid header (a varint length) with a body that does not decode to it.
std::string CorruptBody() {
    std::string block = kValid;
    // Starting at 2 spares the two header bytes. The length stays believable, and the failure has
    // to come from decoding the body.
    for (std::size_t i = 2; i < block.size(); ++i) block[i] = static_cast<char>(0xFF);
    return block;
}

// The rows fail at different stages: the prefix cannot be read or is zero, the claimed size
// exceeds the bytes at hand, the header is not a valid length, or the body does not decode. "ab"
// has only two of the four prefix bytes, and ten bytes of 0xFF form a varint that does not end
// within its permitted length.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileReaderBadBlocks,
    ::testing::Values(BadBlock{"Garbage", Le32(10) + std::string(10, '\xFF'), 0},
                      BadBlock{"CorruptBody", Le32(static_cast<std::uint32_t>(kValid.size())) + CorruptBody(), 0},
                      // Claims more than the file holds: must not read past the end.
                      BadBlock{"PrefixBeyondTheData", Le32(static_cast<std::uint32_t>(kValid.size()) + 1) + kValid, 0},
                      BadBlock{"SizeBeyondTheData", kValid, static_cast<std::uint32_t>(kValid.size()) + 1},
                      BadBlock{"HugeSize", kValid, 0xFFFFFFFFu},
                      // A header length of 2^31 over a few bytes: refused, not allocated.
                      BadBlock{"AbsurdLength", std::string("\x80\x80\x80\x80\x08\x00\x01\x02", 8), 8},
                      BadBlock{"NoPrefixLeft", "ab", 0}, BadBlock{"EmptyBlock", Le32(0) + kValid, 0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(FileReaderTest, CorruptBodyStillHandsOutTheNewReader) {
    FileReader reader = OpenBytes(CorruptBody());
    auto previous = std::make_shared<FileReader>();
    std::shared_ptr<FileReader> out = previous;
    // The pointer is replaced before the body is decoded, so it changes even though the call
    // throws. A caller must go by the exception and not take a non-null pointer as a sign of
    // usable data.
    EXPECT_THROW(reader.Uncompress(out, static_cast<std::uint32_t>(kValid.size())), kestExceptionDynamic);
    ASSERT_TRUE(out);
    EXPECT_NE(out, previous);
    EXPECT_EQ(out->path.FileName(), u"Internal Stream.");
}

TEST_F(FileReaderTest, UncompressedDataOutliveTheSourceReader) {
    std::shared_ptr<FileReader> out;
    {
        const std::string block = Compress("kept");
        FileReader reader = OpenBytes(Le32(static_cast<std::uint32_t>(block.size())) + block);
        // The source reader is destroyed at the end of this block, so the result has to own its
        // bytes.
        reader.Uncompress(out, 0);
    }
    EXPECT_EQ(Contents(*out), "kept");
}

// Eleven bytes whose length prefix claims just under a gigabyte: refused before the claim is
// believed, so nothing near that size is allocated.
TEST_F(FileReaderTest, UncompressOfElevenBytesClaimingAGigabyteAllocatesNothing) {
    std::string block = "\xFF\xFF\xFF\xFF\x03";  // varint 0x3FFFFFFF
    // The zero and the letters are appended separately. Written straight after \x03, the letters
    // would be read as further digits of the hexadecimal escape, and a zero inside the literal
    // would end it early.
    block += '\0';
    block += "abcde";
    ASSERT_EQ(block.size(), 11u);
    FileReader reader = OpenBytes(block);
    std::shared_ptr<FileReader> out;
    const std::uint64_t before = tonwerk::testing::PeakResidentKiB();
    EXPECT_THROW(reader.Uncompress(out, static_cast<std::uint32_t>(block.size())), kestExceptionDynamic);
    // A peak can only rise, so the difference is what the call newly touched. The limit of 64 MiB
    // leaves room for ordinary allocations and lies far below the claimed gigabyte.
    EXPECT_LT(tonwerk::testing::PeakResidentKiB() - before, 64u * 1024) << "KiB touched";
}

// ------------------------------------------------------------ OpenWindowed

// The same reads through a window as from the whole copy: small reads across window
// boundaries, a large read straight into the caller's memory, texts, and reads past the end.
TEST_F(FileReaderTest, WindowedReadsGiveWhatWholeReadsGive) {
    // Three full windows and 77 more bytes, so that the last window is a partial one.
    const std::string bytes = Pattern(3 * 131072 + 77);
    dir.Write("Sounds/Files/long.wav", bytes);
    FileReader whole(Path("Sounds\\Files\\long.wav"));
    FileReader windowed;
    windowed.OpenWindowed(Path("Sounds\\Files\\long.wav"));
    ASSERT_TRUE(windowed.IsOpen());
    ASSERT_EQ(windowed.Size(), bytes.size());

    // A start and a length, used in turn for Read and ReadString, and the start alone for ReadU32.
    struct Step {
        std::uint64_t position;
        std::uint64_t length;
    };
    // With a boundary at 131072, the read of 4 at 131070 takes two bytes from either side, and
    // 131071 is the last byte of the first window. The 200000 bytes from 5 are more than a window
    // holds, and 262140 lies four bytes before the second boundary. The last five rows end exactly
    // at the end, one byte beyond it, start at or past it, or ask for nothing.
    const Step steps[] = {{0, 4},
                          {131070, 4},
                          {131072 - 1, 1},
                          {5, 200000},
                          {262140, 131072},
                          {bytes.size() - 4, 4},
                          {bytes.size() - 3, 4},
                          {bytes.size(), 1},
                          {bytes.size() + 10, 1},
                          {100, 0}};
    for (const Step& step : steps) {
        // Both buffers start out as zeros, so they also have to agree after a read that fails and
        // copies nothing.
        std::string a(static_cast<std::size_t>(step.length), '\0'), b = a;
        whole.SetPosition(step.position);
        windowed.SetPosition(step.position);
        const bool readWhole = whole.Read(a.data(), step.length);
        EXPECT_EQ(windowed.Read(b.data(), step.length), readWhole) << step.position << "+" << step.length;
        EXPECT_TRUE(a == b) << step.position << "+" << step.length;
        EXPECT_EQ(windowed.Position(), whole.Position());
        // The read before has moved both positions, so they are set back for each kind of read to
        // start from the same place.
        whole.SetPosition(step.position);
        windowed.SetPosition(step.position);
        EXPECT_EQ(windowed.ReadU32(), whole.ReadU32()) << step.position;
        whole.SetPosition(step.position);
        windowed.SetPosition(step.position);
        EXPECT_EQ(windowed.ReadString(step.length), whole.ReadString(step.length)) << step.position;
    }
}

// A file that another process shortens: a failed read with the reader's own failure, never a
// signal, whether it is cut before the whole-file copy or between windowed reads.
TEST_F(FileReaderTest, FileShortenedWhileItIsReadFailsWithTheWindowFailure) {
    const std::string bytes = Pattern(300000);
    dir.Write("Sounds/Files/cut.wav", bytes);
    FileReader windowed;
    windowed.OpenWindowed(Path("Sounds\\Files\\cut.wav"));
    std::string head(8, '\0');
    // A small first read succeeds while the file still has its full length, so the failure below
    // comes from a reader that was already working.
    ASSERT_TRUE(windowed.Read(head.data(), head.size()));
#ifdef _WIN32
    // Windows opens content for reading with FILE_SHARE_READ: a second request may load the
    // same file at the same time, but nobody may shorten or write it while it loads.
    FileReader second;
    second.OpenWindowed(Path("Sounds\\Files\\cut.wav"));
    EXPECT_TRUE(second.IsOpen());
    EXPECT_NE(truncate("Sounds/Files/cut.wav", 1000), 0);
    EXPECT_EQ(std::fopen("Sounds/Files/cut.wav", "r+b"), nullptr);
    std::string rest(200000, '\0');
    ASSERT_TRUE(windowed.Read(rest.data(), rest.size()));
    // The first 8 bytes were consumed before, so the rest continues at offset 8 of the pattern.
    EXPECT_EQ(rest, bytes.substr(8, rest.size()));
    // So no file shrinks under a reader here, and the seam below that stands for it on Linux
    // has nothing to stand for.
#else
    ASSERT_EQ(truncate("Sounds/Files/cut.wav", 1000), 0);
    // These bytes run from 8 to 200008, far beyond the 1000 that are left.
    std::string rest(200000, '\0');
    try {
        windowed.Read(rest.data(), rest.size());
        ADD_FAILURE() << "a read beyond the shortened file succeeded";
    } catch (const kestPointerException& e) {
        // The exception names Open although it was Read that failed, so the function name does not
        // show which call was made.
        EXPECT_EQ(e.functionName, "kest::Entity::FileReader::Open");
    }

    // The file gets its full length back, since the second half needs an intact file to begin
    // with.
    dir.Write("Sounds/Files/cut.wav", bytes);
    // 150000 lies between 131072 and 262144, within the second view, so the shortening takes
    // effect after the copy has passed the first one.
    setenv("TONWERK_TEST_SHRINK_AT", "150000", 1);
    FileReader whole;
    // The class differs from the ordinary failure to open: a missing file gives
    // kestExceptionDynamic, a file cut during the copy gives kestPointerException.
    EXPECT_THROW(whole.Open(Path("Sounds\\Files\\cut.wav")), kestPointerException);
    // The variable belongs to the whole process and would otherwise affect tests that run later.
    unsetenv("TONWERK_TEST_SHRINK_AT");
#endif
}

}  // namespace
