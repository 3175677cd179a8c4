// The WAV reader on files built chunk by chunk and written to a temporary folder.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "release13/audio/kestLoadWAV.h"
#include "release13/kest/kestException.h"
#include "tests/release13/audio/test_helpers.h"
#include "tests/support/message_boxes.h"
#include "tests/support/temp_dir.h"
#include "tools/soundgen/soundgen.h"

namespace {

using namespace tonwerk::soundgen;
using tonwerk::audio::WAVEFORMATEX;
using tonwerk::audio::XAUDIO2_BUFFER;

// Two channels of 16 bits make 4 bytes per frame, against 1 byte for kMono8. The two tones thus
// exercise both supported widths and different derived format values.
const Tone kStereo16{440.0, 0.05, 22050, 2, 16, 0.5};
const Tone kMono8{300.0, 0.05, 11025, 1, 8, 0.5};

// RunLoader fills threw, failure, format, buffer and samples by name, so these members must keep
// their names. It also clears buffer.pAudioData after copying, so tests look at samples for the
// content.
struct Loaded {
    bool threw = false;
    kestException failure;
    WAVEFORMATEX format{};
    XAUDIO2_BUFFER buffer{};
    std::vector<std::uint8_t> samples;
    std::vector<std::string> boxes;
};

// Writes the file as snd/<name> under a fresh folder and loads it from there.
class WavReader : public ::testing::Test {
protected:
    Loaded Load(const Bytes& file, const std::string& name = "t.wav") {
        // The loader gets a relative path, so its messages contain snd\t.wav and not the temporary
        // folder, whose name changes. The previous directory is restored on return.
        tonwerk::testing::ScopedCurrentDirectory cwd(dir.Path());
        dir.Write("snd/" + name, std::string(file.begin(), file.end()));
        // Created just before the load so that it records the boxes of this load alone; the texts
        // are copied out before it goes out of scope.
        tonwerk::testing::MessageBoxRecorder boxes;
        Loaded result;
        tonwerk::testing::RunLoader(release13::kestLoadWAV, "snd/" + name, result);
        result.boxes = boxes.Texts();
        return result;
    }

    tonwerk::testing::TempDir dir;
};

// The order matters: the first box belongs to the filling of the buffer, the second to the end of
// the load.
const std::vector<std::string> kBothBoxes = {"Setting audio data...", "Finished audio data..."};

// ---------------------------------------------------------------- accepted files

struct Accepted {
    // Becomes part of the googletest name, so it must be unique in the list and free of spaces and
    // punctuation.
    const char* name;
    Bytes file;
    Tone tone;  // what the data chunk holds
};

// Most cases add something after a good data chunk. Damage there, such as a count of 0x7FFFFFFF
// cue points or a size beyond the file, ends the reading of further chunks but does not cost the
// samples already found.
std::vector<Accepted> AcceptedCases() {
    const Chunk data16 = DataChunk(TonePcm(kStereo16));
    const Chunk fmt16 = FmtChunk(1, 2, 22050, 16);
    return {
        {"Stereo16Fmt16", RiffFile({fmt16, data16}), kStereo16},
        {"Mono8Fmt16", RiffFile({FmtChunk(1, 1, 11025, 8), DataChunk(TonePcm(kMono8))}), kMono8},
        {"Fmt18", RiffFile({FmtChunk(1, 2, 22050, 16, 18), data16}), kStereo16},
        {"Fmt40", RiffFile({FmtChunk(1, 2, 22050, 16, 40), data16}), kStereo16},
        {"FactBeforeData", RiffFile({fmt16, FactChunk(1102), data16}), kStereo16},
        {"ListInfoAfterData", RiffFile({fmt16, data16, ListChunk("INFO", {Chunk{"INAM", {'x', 0}, {}}})}), kStereo16},
        {"UnknownChunkAfterData", RiffFile({fmt16, data16, Chunk{"JUNK", Bytes(10, 0), {}}}), kStereo16},
        {"CueCountBeyondFile", RiffFile({fmt16, data16, CueChunk(1, 0x7FFFFFFF)}), kStereo16},
        {"PlstCountBeyondFile", RiffFile({fmt16, data16, PlstChunk(1, 0xFFFFFFFF)}), kStereo16},
        {"ListSizeBeyondFile", RiffFile({fmt16, data16, Chunk{"LIST", {'a', 'd', 't', 'l'}, 0xFFFFFFF0}}), kStereo16},
        {"TruncatedChunkHeader",
         [&] {
             Bytes f = RiffFile({fmt16, data16});
             // Appended after the RIFF file was built: five bytes of a chunk header that needs
             // eight, four for the id and four for the size.
             PutBytes(f, {'c', 'u', 'e', ' ', 1});
             return f;
         }(),
         kStereo16},
        {"ThousandFurtherChunks",
         [&] {
             std::vector<Chunk> chunks{fmt16, data16};
             // Exactly 1000 chunks after the data are still accepted. RejectedCases holds the
             // other side of this limit with 1001.
             for (int i = 0; i < 1000; ++i) chunks.push_back(CueChunk(0));
             return RiffFile(chunks);
         }(),
         kStereo16},
    };
}

class WavAccepted : public WavReader, public ::testing::WithParamInterface<Accepted> {};

// Checks the complete result of a successful load against the tone that was written, whatever
// extra chunks the file carries.
TEST_P(WavAccepted, DeliversFormatAndSamples) {
    const Accepted& c = GetParam();
    const Loaded r = Load(c.file);
    ASSERT_FALSE(r.threw) << r.failure.title << ": " << r.failure.description;
    // For kStereo16 this is 2 * 16 / 8 = 4 bytes, which makes 22050 * 4 = 88200 bytes per second;
    // for kMono8 it is 1 byte and 11025.
    const uint16_t blockAlign = static_cast<uint16_t>(c.tone.channels * c.tone.bits / 8);
    EXPECT_EQ(r.format.wFormatTag, 1);
    EXPECT_EQ(r.format.nChannels, c.tone.channels);
    EXPECT_EQ(r.format.nSamplesPerSec, c.tone.rate);
    EXPECT_EQ(r.format.wBitsPerSample, c.tone.bits);
    EXPECT_EQ(r.format.nBlockAlign, blockAlign);
    EXPECT_EQ(r.format.nAvgBytesPerSec, c.tone.rate * blockAlign);
    // The value is the same whether the file's fmt chunk has 16, 18 or 40 bytes, so it does not
    // come from the file.
    EXPECT_EQ(r.format.cbSize, 18);
    EXPECT_EQ(r.buffer.Flags, 0x40u);
    // One sum covers the five play and loop fields, which are all expected to be zero.
    EXPECT_EQ(r.buffer.PlayBegin + r.buffer.PlayLength + r.buffer.LoopBegin + r.buffer.LoopLength + r.buffer.LoopCount,
              0u);
    EXPECT_EQ(r.buffer.pContext, nullptr);
    EXPECT_EQ(r.samples, TonePcm(c.tone));
    EXPECT_EQ(r.boxes, kBothBoxes);
}

INSTANTIATE_TEST_SUITE_P(Files, WavAccepted, ::testing::ValuesIn(AcceptedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- rejected files

struct Rejected {
    const char* name;
    Bytes file;
    // The line number the exception carries is compared as a constant. It tells apart checks that
    // share a title, so these numbers are part of the expected behaviour and not positions in this
    // test.
    int line;
    const char* title;
    const char* description;  // %s: the file's FullPath
};

// The cases go through the checks in the order the reader reaches them: RIFF, WAVE, fmt, format
// tag, data, supported format and finally the number of further chunks.
std::vector<Rejected> RejectedCases() {
    const Bytes pcm = TonePcm(kStereo16);
    const Chunk data = DataChunk(pcm);
    const Chunk fmt = FmtChunk(1, 2, 22050, 16);
    const char* corrupted = "Corrupted WAVE File";
    Chunk longData = DataChunk(pcm);
    // Claims one byte more than the file holds, the smallest excess that has to be rejected.
    longData.declaredSize = static_cast<uint32_t>(pcm.size() + 1);
    Chunk hugeData = DataChunk(pcm);
    // So close to the top of 32 bits that adding 16 already wraps to zero. A bounds check that
    // adds position and size in 32 bits could take it for small.
    hugeData.declaredSize = 0xFFFFFFF0u;
    std::vector<Chunk> manyChunks{fmt, data};
    // One chunk more than the 1000 allowed. The ids alternate between "cue " and "CUE " because
    // both spellings are recognised and must count towards the same limit.
    for (int i = 0; i < 1001; ++i) manyChunks.push_back(CueChunk(0, std::nullopt, i % 2 ? "CUE " : "cue "));
    return {
        {"NotRiff", RiffFile({fmt, data}, "RIFX"), 184, corrupted, "WAV invalid chunk (wanted 'RIFF') in \"%s\"."},
        {"Empty4Bytes", Bytes{'R', 'I', 'F'}, 184, corrupted, "WAV invalid chunk (wanted 'RIFF') in \"%s\"."},
        {"NotWave", RiffFile({fmt, data}, "RIFF", "AVI "), 196, corrupted,
         "WAV invalid chunk (wanted 'WAVE') in \"%s\"."},
        {"FmtUpperCase", RiffFile({Chunk{"FMT ", fmt.body, {}}, data}), 205, corrupted,
         "WAV invalid chunk (wanted 'fmt ') in \"%s\"."},
        {"FloatTag3", RiffFile({FmtChunk(3, 2, 22050, 16), data}), 221, corrupted,
         "WAV invalid sound format in \"%s\"."},
        {"ExtensibleTag", RiffFile({FmtChunk(0xFFFE, 2, 22050, 16, 40), data}), 221, corrupted,
         "WAV invalid sound format in \"%s\"."},
        {"FmtCutShort", RiffFile({Chunk{"fmt ", Bytes{1, 0, 2}, {}}}), 221, corrupted,
         "WAV invalid sound format in \"%s\"."},
        {"ListBeforeData", RiffFile({fmt, ListChunk("INFO", {Chunk{"INAM", {'x', 0}, {}}}), data}), 243, corrupted,
         "WAV invalid chunk (wanted 'data') in \"%s\"."},
        {"NoDataChunk", RiffFile({FmtChunk(1, 2, 22050, 16, 18)}), 243, corrupted,
         "WAV invalid chunk (wanted 'data') in \"%s\"."},
        {"DataOneByteBeyondFile", RiffFile({fmt, longData}), 243, corrupted,
         "WAV invalid chunk (wanted 'data') in \"%s\"."},
        {"DataFarBeyondFile", RiffFile({fmt, hugeData}), 243, corrupted,
         "WAV invalid chunk (wanted 'data') in \"%s\"."},
        {"Bits24", RiffFile({FmtChunk(1, 2, 22050, 24), data}), 263, "WAV format not supported",
         "The given format is not supported."},
        {"SixChannels", RiffFile({FmtChunk(1, 6, 22050, 16), data}), 263, "WAV format not supported",
         "The given format is not supported."},
        {"ThousandAndOneFurtherChunks", RiffFile(manyChunks), 272, corrupted,
         "WAV seems to be broken (more than 1000 additional chunks) in \"%s\"."},
    };
}

class WavRejected : public WavReader, public ::testing::WithParamInterface<Rejected> {};

// Checks which check failed and also that nothing of the file came through, neither samples nor a
// message box.
TEST_P(WavRejected, ThrowsItsCheck) {
    const Rejected& c = GetParam();
    const Loaded r = Load(c.file);
    ASSERT_TRUE(r.threw);
    std::string description = c.description;
    // The text for an unsupported format contains no placeholder, so the replacement has to be
    // conditional.
    const auto at = description.find("%s");
    if (at != std::string::npos) description.replace(at, 2, "snd\\t.wav");
    EXPECT_EQ(r.failure.description, description);
    EXPECT_EQ(r.failure.title, c.title);
    EXPECT_EQ(r.failure.line, c.line);
    EXPECT_EQ(r.failure.functionName, "kestLoadWAV");
    EXPECT_EQ(r.failure.fileName, "merrow_AsynchronPlaySound");
    // Also holds for the file with too many chunks, whose data chunk is good: the samples are
    // handed out after the last check, not when they are found.
    EXPECT_TRUE(r.samples.empty());
    EXPECT_TRUE(r.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, WavRejected, ::testing::ValuesIn(RejectedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Calls the loader directly, because Load would first write the file that has to be missing here.
TEST_F(WavReader, MissingFileThrowsTheReadersOpenFailure) {
    tonwerk::testing::ScopedCurrentDirectory cwd(dir.Path());
    XAUDIO2_BUFFER buffer{};
    WAVEFORMATEX format{};
    tonwerk::platform::SharedSamples samples;
    try {
        release13::kestLoadWAV(kest::Entity::Path("snd/none.wav"), buffer, format, samples);
        // FAIL records the failure and returns from the test; it does not throw a kestException,
        // so the handler below cannot swallow it.
        FAIL() << "no exception";
    } catch (const kestException& e) {
        EXPECT_EQ(e.title, "Can not open file");
        // The quotes are part of the search, so the message must name the file without its folder.
        EXPECT_NE(e.description.find("\"none.wav\""), std::string::npos) << e.description;
    }
    // The buffer keeps the null pointer it was initialised with, so a failed open leaves the
    // caller nothing to play.
    EXPECT_EQ(buffer.pAudioData, nullptr);
}

// The load succeeds without an exception, yet the format stays zero and there is no buffer. A
// caller must therefore check for missing samples in addition to catching exceptions; playback
// reports this case as "no sample data".
TEST_F(WavReader, LabelledTextDeliversNothingAndShowsOnlyTheSecondBox) {
    const Bytes file = RiffFile({FmtChunk(1, 2, 22050, 16), DataChunk(TonePcm(kStereo16)),
                                 ListChunk("adtl", {LablChunk(1, "intro"), LtxtChunk(1, "region")})});
    const Loaded r = Load(file);
    ASSERT_FALSE(r.threw);
    EXPECT_EQ(r.buffer.AudioBytes, 0u);
    EXPECT_EQ(r.buffer.pAudioData, nullptr);
    EXPECT_EQ(r.format.nChannels, 0);
    EXPECT_EQ(r.boxes, std::vector<std::string>{"Finished audio data..."});
}

// Unlike the labelled text case the format is filled in here, one channel, and just the byte count
// is zero. An empty result can thus come with or without a format.
TEST_F(WavReader, EmptyDataChunkDeliversNoBytes) {
    const Loaded r = Load(RiffFile({FmtChunk(1, 1, 8000, 16), DataChunk({})}));
    ASSERT_FALSE(r.threw);
    EXPECT_EQ(r.buffer.AudioBytes, 0u);
    EXPECT_EQ(r.format.nChannels, 1);
}

// ---------------------------------------------------------------- the chunks after the data

struct ChunkRun {
    const char* name;
    std::vector<Chunk> chunks;
    std::vector<bool> results;  // ReadChunk's results, one call after another
    // Totals after the last call, not per call: the lists keep collecting over the whole run of
    // chunks.
    size_t cuePoints, playlist, labeledTexts;
    // Pairs of the kind of entry and its text, in file order. Labels and notes share this list, as
    // "Label" and "Note".
    std::vector<std::pair<std::string, std::string>> labels;
    std::vector<std::string> pmxTexts;
};

std::vector<ChunkRun> ChunkRuns() {
    // Two bytes of body, while the cue id that precedes the text takes four.
    Chunk shortLabl{"labl", {1, 0}, {}};
    Chunk shortLtxt = LtxtChunk(1, "");
    // Cuts the body to 12 bytes, less than the fixed fields that stand before the text.
    shortLtxt.body.resize(12);
    // The entries follow the count, whatever size the header claims.
    Chunk cueOddSize = CueChunk(2);
    cueOddSize.declaredSize = 7;
    // In each run the last result is false, either because the bytes are used up or because a
    // chunk cannot be read. A count beyond the file adds none of its entries: after one good cue
    // chunk, a second claiming 1000000 leaves the total at 1.
    return {
        {"CueLowerAndUpper", {CueChunk(2), CueChunk(3, std::nullopt, "CUE ")}, {true, true, false}, 5, 0, 0, {}, {}},
        {"CueWithoutSpace", {CueChunk(1, std::nullopt, "cue")}, {true, false}, 1, 0, 0, {}, {}},
        {"Plst", {PlstChunk(4)}, {true, false}, 0, 4, 0, {}, {}},
        {"CueDeclaredSizeIsNotUsed", {cueOddSize, PlstChunk(1)}, {true, true, false}, 2, 1, 0, {}, {}},
        {"CueCountBeyondFile", {CueChunk(1), CueChunk(2, 1000000)}, {true, false}, 1, 0, 0, {}, {}},
        {"PlstCountBeyondFile", {PlstChunk(1, 0xFFFFFFFF)}, {false}, 0, 0, 0, {}, {}},
        {"AssociatedData",
         {ListChunk("adtl", {LablChunk(1, "intro"), NoteChunk(2, "a note"), PmxChunk("<xmp/>")}, "list")},
         {true, false},
         0,
         0,
         0,
         {{"Label", "intro"}, {"Note", "a note"}},
         {"<xmp/>"}},
        {"LtxtSkipsItsText",
         {ListChunk("adtl", {LtxtChunk(1, "some text"), LablChunk(1, "after")}), CueChunk(1)},
         {true, true, false},
         1,
         0,
         1,
         {{"Label", "after"}},
         {}},
        {"EmptyList", {Chunk{"LIST", {'a', 'd', 't', 'l'}, 0}, CueChunk(1)}, {true, true, false}, 1, 0, 0, {}, {}},
        {"UnknownSubChunkStopsKeepingEarlierEntries",
         {ListChunk("adtl", {LablChunk(1, "kept"), Chunk{"file", Bytes(4, 0), {}}}), CueChunk(1)},
         {false},
         0,
         0,
         0,
         {{"Label", "kept"}},
         {}},
        {"UnknownChunkStops", {Chunk{"fact", Bytes(4, 0), {}}, CueChunk(1)}, {false}, 0, 0, 0, {}, {}},
        {"DataAfterDataStops", {DataChunk({1, 2}), CueChunk(1)}, {false}, 0, 0, 0, {}, {}},
        {"EmptyIdStops", {Chunk{"", Bytes(4, 0), {}}, CueChunk(1)}, {false}, 0, 0, 0, {}, {}},
        {"LablTooShortForItsCueId", {ListChunk("adtl", {shortLabl})}, {false}, 0, 0, 0, {}, {}},
        {"LtxtTooShortForItsFixedPart", {ListChunk("adtl", {shortLtxt})}, {false}, 0, 0, 0, {}, {}},
        {"SubChunkBeyondFile",
         {ListChunk("adtl", {Chunk{"labl", {1, 0, 0, 0, 'a', 0}, 0x7FFFFFFF}})},
         {false},
         0,
         0,
         0,
         {},
         {}},
    };
}

class WavChunks : public ::testing::TestWithParam<ChunkRun> {};

TEST_P(WavChunks, ReadChunkCollects) {
    const ChunkRun& c = GetParam();
    Bytes bytes;
    // The chunks are joined without a RIFF header, because ReadChunk expects to stand directly at
    // a chunk's own header.
    for (const Chunk& chunk : c.chunks) PutBytes(bytes, ChunkBytes(chunk));
    kest::Entity::FileReader file;
    file.OpenMemory(bytes.data(), bytes.size(), "chunks", true);
    release13::WaveChunkLists lists;
    std::vector<bool> results;
    // Makes as many calls as there are expected results and stops there. Where false comes first,
    // the cue chunk behind it stays unread, which the counts confirm.
    for (size_t i = 0; i < c.results.size(); ++i) results.push_back(release13::ReadChunk(lists, file));
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(lists.cuePoints.size(), c.cuePoints);
    EXPECT_EQ(lists.playlist.size(), c.playlist);
    EXPECT_EQ(lists.labeledTexts.size(), c.labeledTexts);
    EXPECT_EQ(lists.labels, c.labels);
    EXPECT_EQ(lists.pmxTexts, c.pmxTexts);
}

INSTANTIATE_TEST_SUITE_P(Runs, WavChunks, ::testing::ValuesIn(ChunkRuns()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WavChunkEntries, AreKeptAsStored) {
    Bytes bytes = ChunkBytes(CueChunk(2));
    kest::Entity::FileReader file;
    file.OpenMemory(bytes.data(), bytes.size(), "cue", true);
    release13::WaveChunkLists lists;
    ASSERT_TRUE(release13::ReadChunk(lists, file));
    ASSERT_EQ(lists.cuePoints.size(), 2u);
    // The second entry starts after 8 bytes of chunk header, 4 bytes of count and one entry of 24
    // bytes, so at offset 36.
    EXPECT_TRUE(std::equal(lists.cuePoints[1].begin(), lists.cuePoints[1].end(), bytes.begin() + 12 + 24));
    // Header, count and two entries make 60 bytes, and the reader must have consumed exactly
    // these.
    EXPECT_TRUE(file.IsEOF());
}

// Each case is one 8-byte header: four id bytes and a little-endian size, so 0, 1, 0, 0 reads as
// 0x100. A zero in the first place gives an empty id, which makes ReadChunk stop.
TEST(WavChunkHeader, IdIsTrimmedLowerCasedUpToTheFirstZero) {
    const struct {
        Bytes bytes;
        std::string id;
        uint32_t size;
    } cases[] = {
        {{'C', 'U', 'E', ' ', 7, 0, 0, 0}, "cue", 7},
        {{' ', 'L', 'i', 0, 0, 1, 0, 0}, "li", 0x100},
        {{0, 'a', 'b', 'c', 1, 0, 0, 0}, "", 1},
        {{'_', 'P', 'M', 'X', 0xFF, 0xFF, 0xFF, 0xFF}, "_pmx", 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        kest::Entity::FileReader file;
        file.OpenMemory(c.bytes.data(), c.bytes.size(), "h", true);
        const release13::ChunkHeader header = release13::ReadChunkHeader(file);
        EXPECT_EQ(header.id, c.id);
        EXPECT_EQ(header.size, c.size);
    }
}

}  // namespace
