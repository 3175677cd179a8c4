// The Ogg Vorbis loader on files encoded by soundgen (and damaged copies of them).
#include <gtest/gtest.h>

#include <dirent.h>
#include <ogg/ogg.h>
#include <unistd.h>
#ifdef _WIN32
// Two calls of kernel32, declared here: windows.h would clash with the XAudio2-shaped names.
extern "C" __declspec(dllimport) void* __stdcall GetCurrentProcess();
extern "C" __declspec(dllimport) int __stdcall GetProcessHandleCount(void* process, unsigned long* count);
#endif

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "release13/audio/kestLoadOGG.h"
#include "release13/kest/kestException.h"
#include "tests/release13/audio/test_helpers.h"
#include "tests/support/memory.h"
#include "tests/support/temp_dir.h"
#include "tools/soundgen/soundgen.h"

namespace {

using namespace tonwerk::soundgen;
using tonwerk::audio::WAVEFORMATEX;
using tonwerk::audio::XAUDIO2_BUFFER;

#ifdef _WIN32
// The process's handles: a file left open is one more.
int OpenDescriptors() {
    unsigned long count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return static_cast<int>(count);
}
#else
int OpenDescriptors() {
    int count = 0;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (readdir(fds) != nullptr) ++count;
        closedir(fds);
    }
    return count;
}
#endif

// An Ogg page: header length and body length.
struct PageSpan {
    size_t headerLength, bodyLength;
};

PageSpan PageAt(const Bytes& file, size_t start) {
    const size_t segments = file[start + 26];
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += file[start + 27 + i];
    return {27 + segments, body};
}

void SetChecksum(Bytes& file, size_t start) {
    const PageSpan span = PageAt(file, start);
    ogg_page page;
    page.header = file.data() + start;
    page.header_len = static_cast<long>(span.headerLength);
    page.body = page.header + span.headerLength;
    page.body_len = static_cast<long>(span.bodyLength);
    ogg_page_checksum_set(&page);
}

// Changes one byte of the Vorbis identification header and makes the page valid again.
Bytes WithIdHeaderByte(Bytes file, size_t offsetInPacket, uint8_t value) {
    file[PageAt(file, 0).headerLength + offsetInPacket] = value;
    SetChecksum(file, 0);
    return file;
}

// Gives the last page another granule position: the stream's total length as the library sees it.
Bytes WithLastGranule(Bytes file, uint64_t granule) {
    size_t last = 0;
    for (size_t i = 0; i + 4 <= file.size(); ++i)
        if (file[i] == 'O' && file[i + 1] == 'g' && file[i + 2] == 'g' && file[i + 3] == 'S') last = i;
    for (int b = 0; b < 8; ++b) file[last + 6 + b] = static_cast<uint8_t>(granule >> (8 * b));
    SetChecksum(file, last);
    return file;
}

struct Loaded {
    bool threw = false;
    kestException failure;
    WAVEFORMATEX format{};
    XAUDIO2_BUFFER buffer{};
    std::vector<uint8_t> samples;
};

class OggLoader : public ::testing::Test {
protected:
    Loaded Load(const std::string& relative) {
        tonwerk::testing::ScopedCurrentDirectory cwd(dir.Path());
        Loaded result;
        tonwerk::testing::RunLoader(release13::kestLoadOGG, relative, result);
        return result;
    }
    void Write(const std::string& relative, const Bytes& bytes) {
        dir.Write(relative, std::string(bytes.begin(), bytes.end()));
    }

    tonwerk::testing::TempDir dir;
};

class OggFigures : public OggLoader, public ::testing::WithParamInterface<Tone> {};

TEST_P(OggFigures, DecodesTheWholeStream) {
    const Tone tone = GetParam();
    Write("snd/tone.ogg", ToneOgg(tone));
    const Loaded r = Load("snd/tone.ogg");
    ASSERT_FALSE(r.threw) << r.failure.title << ": " << r.failure.description;
    EXPECT_EQ(r.format.wFormatTag, 1);
    EXPECT_EQ(r.format.nChannels, tone.channels);
    EXPECT_EQ(r.format.nSamplesPerSec, tone.rate);
    EXPECT_EQ(r.format.wBitsPerSample, 16);
    EXPECT_EQ(r.format.nBlockAlign, tone.channels * 2);
    EXPECT_EQ(r.format.nAvgBytesPerSec, tone.rate * tone.channels * 2);
    EXPECT_EQ(r.format.cbSize, 18);
    EXPECT_EQ(r.buffer.Flags, 0x40u);
    EXPECT_EQ(r.buffer.AudioBytes, FrameCount(tone) * tone.channels * 2u);
    EXPECT_EQ(r.samples, tonwerk::testing::DecodeOgg(dir / "snd/tone.ogg"));
    // The tone is really there, not silence: its peak is near the encoded amplitude.
    int peak = 0;
    for (size_t i = 0; i + 1 < r.samples.size(); i += 2)
        peak = std::max(peak, std::abs(static_cast<int16_t>(r.samples[i] | (r.samples[i + 1] << 8))));
    EXPECT_NEAR(peak, tone.amplitude * 32767, 0.1 * 32767);
}

INSTANTIATE_TEST_SUITE_P(Streams, OggFigures,
                         ::testing::Values(Tone{440, 0.3, 22050, 1, 16, 0.5}, Tone{330, 0.25, 44100, 2, 16, 0.6},
                                           // longer than one 65353-byte read
                                           Tone{220, 1.0, 44100, 2, 16, 0.5}),
                         [](const auto& info) {
                             return std::to_string(info.param.channels) + "ch" + std::to_string(info.param.rate) + "_" +
                                    std::to_string(info.index);
                         });

struct Failure {
    const char* name;
    std::optional<Bytes> file;  // nothing: no file at all
    int line;
    const char* description;
};

std::vector<Failure> Failures() {
    const Bytes good = ToneOgg(Tone{440, 2.0, 22050, 1, 16, 0.5});
    // Noise does not compress: it spreads over many pages.
    std::vector<int16_t> noise(88200);
    uint32_t seed = 1;
    for (int16_t& v : noise) v = static_cast<int16_t>((seed = seed * 1664525u + 1013904223u) >> 16);
    const Bytes noisy = EncodeOgg(noise, 1, 22050);
    Bytes holed = noisy;
    {
        // Cutting an audio page out of the middle leaves a hole in the stream.
        std::vector<size_t> starts;
        for (size_t i = 0; i + 4 <= holed.size(); ++i)
            if (holed[i] == 'O' && holed[i + 1] == 'g' && holed[i + 2] == 'g' && holed[i + 3] == 'S')
                starts.push_back(i);
        EXPECT_GE(starts.size(), 5u);
        if (starts.size() >= 5) holed.erase(holed.begin() + starts[3], holed.begin() + starts[4]);
    }
    // The identification packet: type, "vorbis", version (32 bits), channels (8 bits), rate.
    return {
        {"Missing", std::nullopt, 308, "The requested file was not found."},
        {"NotOggAtAll", PcmWav(Tone{}), 324, "The file has an invalid extension."},
        {"ZeroChannels", WithIdHeaderByte(good, 11, 0), 326, "The file has an invalid header."},
        {"HoleInTheData", holed, 347, "The data of the ogg file is invalid."},
        // Refused before any allocation: the block would be sized from this count.
        {"TotalBeyond32Bits", WithLastGranule(noisy, 1ull << 31), 339,
         "The ogg file is too long to be decoded into memory."},
    };
}

class OggFailure : public OggLoader, public ::testing::WithParamInterface<Failure> {};

TEST_P(OggFailure, ThrowsItsTextAndClosesTheFile) {
    const Failure& c = GetParam();
    if (c.file) Write("snd/f.ogg", *c.file);
    const int before = OpenDescriptors();
    const Loaded r = Load("snd/f.ogg");
    EXPECT_EQ(OpenDescriptors(), before);
    ASSERT_TRUE(r.threw);
    EXPECT_EQ(r.failure.description, c.description);
    EXPECT_EQ(r.failure.title, "Failed to open an OGG file");
    EXPECT_EQ(r.failure.line, c.line);
    EXPECT_EQ(r.failure.functionName, "kestLoadOGG");
    EXPECT_EQ(r.failure.fileName, "merrow_AsynchronPlaySound");
    EXPECT_EQ(r.buffer.pAudioData, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Files, OggFailure, ::testing::ValuesIn(Failures()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OggLoader, EmptyFileIsNotVorbis) {
    Write("snd/e.ogg", {});
    const int before = OpenDescriptors();
    const Loaded r = Load("snd/e.ogg");
    EXPECT_EQ(OpenDescriptors(), before);
    ASSERT_TRUE(r.threw);
    EXPECT_EQ(r.failure.line, 324) << r.failure.description;
}

TEST_F(OggLoader, FileIsClosedAfterSuccess) {
    Write("snd/t.ogg", ToneOgg(Tone{}));
    const int before = OpenDescriptors();
    const Loaded r = Load("snd/t.ogg");
    ASSERT_FALSE(r.threw);
    EXPECT_EQ(OpenDescriptors(), before);
    // ... so it can be replaced at once.
    Write("snd/t.ogg", ToneOgg(Tone{440, 0.5, 22050, 2, 16, 0.5}));
    EXPECT_EQ(Load("snd/t.ogg").format.nChannels, 2);
}

// The array follows the samples that arrive, not the total the last page claims: a long
// stretch of silence (far smaller than any guess from its file size) still decodes whole, and a
// total that lies by a gigabyte touches no more memory than the true stream.
TEST_F(OggLoader, ArrayFollowsTheDecodedSamplesNotTheClaimedTotal) {
    const Bytes silence = EncodeOgg(std::vector<int16_t>(48000 * 2 * 20, 0), 2, 48000);
    ASSERT_GT(48000u * 2 * 20 * 2, silence.size() * 256 + 65536) << "silence must decode beyond the first guess";
    Write("snd/quiet.ogg", silence);
    const Loaded quiet = Load("snd/quiet.ogg");
    ASSERT_FALSE(quiet.threw) << quiet.failure.description;
    EXPECT_EQ(quiet.samples, tonwerk::testing::DecodeOgg(dir / "snd/quiet.ogg"));

    const Bytes tone = ToneOgg(Tone{440, 0.5, 22050, 1, 16, 0.5});
    Write("snd/liar.ogg", WithLastGranule(tone, 500000000));
    const std::uint64_t before = tonwerk::testing::PeakResidentKiB();
    const Loaded liar = Load("snd/liar.ogg");
    EXPECT_LT(tonwerk::testing::PeakResidentKiB() - before, 64u * 1024) << "KiB touched";
    ASSERT_FALSE(liar.threw) << liar.failure.description;
    // What the decoder gives, without the end trimmed that the true last position would trim.
    EXPECT_EQ(liar.samples, tonwerk::testing::DecodeOgg(dir / "snd/liar.ogg"));
}

TEST_F(OggLoader, PathIsResolvedWithBackslashesAndLetterCase) {
    Write("Sounds/Engine/Idle.ogg", ToneOgg(Tone{}));
    const Loaded r = Load("sounds\\engine/idle.ogg");
    EXPECT_FALSE(r.threw) << r.failure.description;
    EXPECT_GT(r.buffer.AudioBytes, 0u);
}

}  // namespace
