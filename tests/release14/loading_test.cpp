// Loading sound files as release 1.4 does: the choice by extension, the WAV reader over real
// hand-built files, the Ogg Vorbis decoder over files made by libvorbisenc, and the verdicts
// that the content check tool takes from the same code.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "release14/Playability.h"
#include "release14/SoundLoading.h"
#include "tests/support/memory.h"
#include "tests/support/temp_dir.h"
#include "tools/soundgen/soundgen.h"

namespace {

namespace sg = tonwerk::soundgen;
using release14::LoadSoundFile;
using release14::WAVEFORMATEX;
using release14::XAUDIO2_BUFFER;
using tonwerk::testing::TempDir;

// The loader takes wide paths while the test folder hands out narrow ones, so the tests convert
// each path here. Non-ASCII names in the tests are written as UTF-8 bytes, such as C3 BC for ü.
std::wstring Wide(const std::string& path) { return tonwerk::platform::MultiByteToWide(path); }

// What one load delivered, with its own copy of the samples, so that a test can compare them after
// the loader's holder has gone out of scope.
struct Loaded {
    bool ok = false;
    std::string failure;
    XAUDIO2_BUFFER buffer{};
    WAVEFORMATEX format{};
    std::vector<std::uint8_t> samples;
};

// Runs LoadSoundFile with a local holder for the samples. The bytes are copied while that holder
// is still in scope, and the pointer in the returned buffer is then cleared, so tests must use
// samples. AudioBytes keeps the value that the loader set.
Loaded Load(const std::string& path) {
    Loaded result;
    tonwerk::platform::SharedSamples held;
    result.ok = LoadSoundFile(Wide(path), result.buffer, result.format, held, &result.failure);
    // After a failed load, or one that delivers no data, the pointer may be null. The samples then
    // stay empty.
    if (result.buffer.pAudioData) {
        result.samples.assign(result.buffer.pAudioData, result.buffer.pAudioData + result.buffer.AudioBytes);
        result.buffer.pAudioData = nullptr;
    }
    return result;
}

// 50 ms of tone in the given sample format.
sg::Tone ShortTone(std::uint16_t channels, std::uint16_t bits, std::uint32_t rate) {
    sg::Tone tone;
    tone.channels = channels;
    tone.bits = bits;
    tone.rate = rate;
    tone.seconds = 0.05;
    return tone;
}

sg::Tone Tone16Stereo() { return ShortTone(2, 16, 22050); }
sg::Tone Tone8Mono() { return ShortTone(1, 8, 11025); }

// Builds as many cue chunks as asked for. They follow the data chunk in the cases that probe the
// limit of 1000 further chunks, one case at the limit and one just past it.
std::vector<sg::Chunk> Cues(int count) {
    std::vector<sg::Chunk> chunks;
    for (int i = 0; i < count; ++i) chunks.push_back(sg::CueChunk(1));
    return chunks;
}

// ---------------------------------------------------------------- WAV

enum class Outcome { Plays, NoData, Fails };

// One hand-built file and what the loader must make of it. The file is a function, so its bytes
// are built when the case runs. The tone is compared only for Plays and the failure text only for
// Fails, so other cases leave them at their defaults.
struct WavCase {
    const char* name;
    std::function<sg::Bytes()> file;
    Outcome outcome;
    sg::Tone tone;             // the format and samples expected when it plays
    const char* failure = "";  // when it fails: the reason (check shows it after "Loading failed. ")
};

// Lays the chunks out as fmt, before, data, after. The fmt fields and the samples come from the
// same tone, so header and data agree unless a caller changes the tag, the fmt size or the two
// file marks on purpose.
sg::Bytes Wav(const sg::Tone& tone, std::vector<sg::Chunk> before, std::vector<sg::Chunk> after,
              std::uint32_t fmtSize = 16, std::uint16_t tag = 1, const std::string& riff = "RIFF",
              const std::string& wave = "WAVE") {
    std::vector<sg::Chunk> chunks{sg::FmtChunk(tag, tone.channels, tone.rate, tone.bits, fmtSize)};
    chunks.insert(chunks.end(), before.begin(), before.end());
    chunks.push_back(sg::DataChunk(sg::TonePcm(tone)));
    chunks.insert(chunks.end(), after.begin(), after.end());
    return sg::RiffFile(chunks, riff, wave);
}

// Keeps the rate and length of the 16-bit stereo tone and replaces channels and bits, so a
// rejected file differs from an accepted one in these two fields alone.
sg::Tone WithFormat(std::uint16_t channels, std::uint16_t bits) {
    sg::Tone tone = Tone16Stereo();
    tone.channels = channels;
    tone.bits = bits;
    return tone;
}

// Each name becomes part of a test name, so it must be unique and made of letters and digits. A
// new case gives name, file, outcome, tone and, for a failure, the exact text that the loader
// reports.
const WavCase kWavCases[] = {
    {"Stereo16Fmt16", [] { return Wav(Tone16Stereo(), {}, {}); }, Outcome::Plays, Tone16Stereo()},
    {"Mono8", [] { return Wav(Tone8Mono(), {}, {}); }, Outcome::Plays, Tone8Mono()},
    {"Fmt18", [] { return Wav(Tone16Stereo(), {}, {}, 18); }, Outcome::Plays, Tone16Stereo()},
    {"Fmt40", [] { return Wav(Tone16Stereo(), {}, {}, 40); }, Outcome::Plays, Tone16Stereo()},
    {"LowerCaseRiffWave", [] { return Wav(Tone16Stereo(), {}, {}, 16, 1, "riff", "wave"); }, Outcome::Plays,
     Tone16Stereo()},
    {"FactBeforeData", [] { return Wav(Tone8Mono(), {sg::FactChunk(551)}, {}); }, Outcome::Plays, Tone8Mono()},
    {"ListBeforeData",
     [] { return Wav(Tone8Mono(), {sg::ListChunk("INFO", {})}, {}); },
     Outcome::Fails,
     {},
     "The data chunk does not follow the fmt chunk."},
    {"ListAfterDataIsReadAndIgnored", [] { return Wav(Tone8Mono(), {}, {sg::ListChunk("INFO", {sg::PmxChunk("x")})}); },
     Outcome::Plays, Tone8Mono()},
    // No INFO sub-chunk id is known: the reading ends there, before the labelled text.
    {"InfoSubChunkEndsTheReading",
     [] {
         // The ltxt chunk in the second list is a probe: had the reading reached it, the load
         // would deliver no data, as in LabelledTextDeliversNoData. That the file plays shows that
         // the reading stopped at INAM.
         return Wav(Tone8Mono(), {},
                    {sg::ListChunk("INFO", {sg::Chunk{"INAM", {'x', 0}, std::nullopt}}),
                     sg::ListChunk("adtl", {sg::LtxtChunk(1, "t")})});
     },
     Outcome::Plays, Tone8Mono()},
    {"UnknownChunkAfterDataEndsTheReading",
     [] {
         // The same probe as above, here behind a top-level chunk with an unknown id. The file
         // plays, so the ltxt chunk was not reached, and the unknown chunk itself is no failure.
         return Wav(Tone8Mono(), {},
                    {sg::Chunk{"JUNK", {1, 2, 3}, std::nullopt}, sg::ListChunk("adtl", {sg::LtxtChunk(1, "t")})});
     },
     Outcome::Plays, Tone8Mono()},
    {"LabelledTextDeliversNoData",
     [] {
         // An ltxt chunk turns an otherwise playable file into a load that succeeds with zero
         // bytes and an unset format. The labl chunk before it does not end the reading.
         return Wav(Tone8Mono(), {}, {sg::ListChunk("adtl", {sg::LablChunk(1, "a"), sg::LtxtChunk(1, "text")})});
     },
     Outcome::NoData,
     {}},
    {"UpperCaseCueWithSpaceCounts",
     [] {
         // Were "CUE " an unknown id, the reading would end there and the file would play. The
         // outcome NoData shows that it was taken as a cue chunk and that the reading went on to
         // the ltxt chunk.
         return Wav(Tone8Mono(), {},
                    {sg::CueChunk(2, std::nullopt, "CUE "), sg::ListChunk("adtl", {sg::LtxtChunk(1, "t")})});
     },
     Outcome::NoData,
     {}},
    {"Float",
     [] { return Wav(Tone16Stereo(), {}, {}, 16, 3); },
     Outcome::Fails,
     {},
     "The sound format is not integer PCM."},
    {"Extensible",
     [] { return Wav(Tone16Stereo(), {}, {}, 40, 0xFFFE); },
     Outcome::Fails,
     {},
     "The sound format is not integer PCM."},
    {"TwentyFourBits",
     [] { return Wav(WithFormat(1, 24), {}, {}); },
     Outcome::Fails,
     {},
     "The given format is not supported (8 or 16 bits, 1 or 2 channels)."},
    {"SixChannels",
     [] { return Wav(WithFormat(6, 16), {}, {}); },
     Outcome::Fails,
     {},
     "The given format is not supported (8 or 16 bits, 1 or 2 channels)."},
    {"NotRiff",
     [] { return Wav(Tone8Mono(), {}, {}, 16, 1, "RIFX"); },
     Outcome::Fails,
     {},
     "The file does not begin with RIFF."},
    {"NotWave",
     [] { return Wav(Tone8Mono(), {}, {}, 16, 1, "RIFF", "AVI "); },
     Outcome::Fails,
     {},
     "The RIFF file is not WAVE."},
    {"DataBeyondTheEnd",
     [] {
         // The chunk declares one byte more than its body holds, which is the smallest overrun.
         sg::Chunk data = sg::DataChunk(sg::TonePcm(Tone8Mono()));
         data.declaredSize = static_cast<std::uint32_t>(data.body.size() + 1);
         return sg::RiffFile({sg::FmtChunk(1, 1, 11025, 8), data});
     },
     Outcome::Fails,
     {},
     "The data chunk ends beyond the end of the file."},
    {"HugeDataSize",
     [] {
         // The size is close to 2^32, so a 32-bit sum would wrap. With a 16-byte fmt chunk the
         // data starts at offset 44, and 44 + 0xFFFFFFF0 wraps to 28, which lies inside the
         // 46-byte file. The check must not be fooled by that.
         return sg::RiffFile({sg::FmtChunk(1, 1, 11025, 8), sg::Chunk{"data", {1, 2}, 0xFFFFFFF0u}});
     },
     Outcome::Fails,
     {},
     "The data chunk ends beyond the end of the file."},
    {"CutInsideFmt",
     [] {
         // The RIFF header takes 12 bytes and the fmt chunk's header 8, so its body starts at
         // offset 20. A cut at 26 leaves 6 of its 16 bytes.
         sg::Bytes b = Wav(Tone8Mono(), {}, {});
         b.resize(26);
         return b;
     },
     Outcome::Fails,
     {},
     "The fmt chunk is cut short."},
    {"CueCountBeyondTheEndIsNotRead", [] { return Wav(Tone8Mono(), {}, {sg::CueChunk(1, 100000u)}); }, Outcome::Plays,
     Tone8Mono()},
    {"ThousandFurtherChunks", [] { return Wav(Tone8Mono(), {}, Cues(1000)); }, Outcome::Plays, Tone8Mono()},
    {"ThousandAndOneFurtherChunks",
     [] { return Wav(Tone8Mono(), {}, Cues(1001)); },
     Outcome::Fails,
     {},
     "More than 1000 chunks follow the data."},
    {"EmptyFile", [] { return sg::Bytes(); }, Outcome::Fails, {}, "The file cannot be opened or read."},
};

class WavLoading : public ::testing::TestWithParam<WavCase> {};

TEST_P(WavLoading, DeliversTheFileOrRejectsIt) {
    const WavCase& c = GetParam();
    TempDir dir;
    const std::string path = dir / "sound.wav";
    ASSERT_TRUE(sg::WriteFile(path, c.file()));
    // Taken after the file is built and written, so that this work does not count. A peak does not
    // fall, so the difference below cannot go negative; it is the growth during the load, limited
    // to 64 MiB.
    const std::uint64_t before = tonwerk::testing::PeakResidentKiB();
    const Loaded loaded = Load(path);
    // No size that a file declares makes the load touch more than the file holds.
    EXPECT_LT(tonwerk::testing::PeakResidentKiB() - before, 64u * 1024) << "KiB touched";

    switch (c.outcome) {
    // A failed load must give the exact reason and leave no sample size behind, since a caller
    // could otherwise submit a buffer without content.
    case Outcome::Fails:
        EXPECT_FALSE(loaded.ok);
        EXPECT_EQ(loaded.failure, c.failure);
        EXPECT_EQ(loaded.buffer.AudioBytes, 0u);
        break;
    // The load reports success, yet the size is zero and the format tag is still 0. Callers
    // therefore cannot take ok alone as a sign that there is something to play.
    case Outcome::NoData:
        EXPECT_TRUE(loaded.ok) << loaded.failure;
        EXPECT_EQ(loaded.buffer.AudioBytes, 0u);
        EXPECT_EQ(loaded.format.wFormatTag, 0);
        break;
    case Outcome::Plays: {
        ASSERT_TRUE(loaded.ok) << loaded.failure;
        const sg::Tone& tone = c.tone;
        const sg::Bytes pcm = sg::TonePcm(tone);
        // Bytes per frame: 2 channels of 16 bits give 4, one channel of 8 bits gives 1. The stereo
        // tone thus needs 22050 * 4 = 88200 bytes per second.
        const std::uint16_t align = static_cast<std::uint16_t>(tone.channels * tone.bits / 8);
        EXPECT_EQ(loaded.format.wFormatTag, 1);
        EXPECT_EQ(loaded.format.nChannels, tone.channels);
        EXPECT_EQ(loaded.format.nSamplesPerSec, tone.rate);
        EXPECT_EQ(loaded.format.wBitsPerSample, tone.bits);
        EXPECT_EQ(loaded.format.nBlockAlign, align);
        EXPECT_EQ(loaded.format.nAvgBytesPerSec, tone.rate * align);
        // The loader delivers 18 whatever the size of the file's fmt chunk, be it 16, 18 or 40
        // bytes. The Ogg test expects the same value.
        EXPECT_EQ(loaded.format.cbSize, 18);
        // 0x40 is XAUDIO2_END_OF_STREAM: no further buffer follows this one.
        EXPECT_EQ(loaded.buffer.Flags, 0x40u);
        EXPECT_EQ(loaded.buffer.AudioBytes, pcm.size());
        EXPECT_TRUE(loaded.samples == pcm) << "samples differ from the data chunk";
        // One sum covers five fields, as a single nonzero field makes it nonzero. In XAudio2,
        // zeros here mean that the whole buffer plays once, without a loop.
        EXPECT_EQ(loaded.buffer.PlayBegin + loaded.buffer.PlayLength + loaded.buffer.LoopBegin +
                      loaded.buffer.LoopLength + loaded.buffer.LoopCount,
                  0u);
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WavLoading, ::testing::ValuesIn(kWavCases),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------- extensions

struct ExtensionCase {
    // The name as the caller asks for it. It may end in a blank that the file on disk does not
    // have.
    const char* fileName;
    bool loads;
};

// The name on disk: Windows drops trailing blanks of a name before the disk is asked.
std::string NameOnDisk(std::string name) {
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

class ExtensionChoice : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(ExtensionChoice, IsMadeWithoutRegardToLetterCase) {
    TempDir dir;
    const std::string path = dir / GetParam().fileName;
    // The content is the same valid WAV for every name, so the name alone decides the result. That
    // is why horn.ogg must fail: its extension sends WAV bytes to the Ogg decoder. For "horn.wav "
    // the file is written as "horn.wav" but loaded with the blank.
    ASSERT_TRUE(sg::WriteFile(dir / NameOnDisk(GetParam().fileName), sg::PcmWav(Tone8Mono())));
    const Loaded loaded = Load(path);
    EXPECT_EQ(loaded.ok, GetParam().loads) << loaded.failure;
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtensionChoice,
                         ::testing::Values(ExtensionCase{"horn.wav", true}, ExtensionCase{"horn.WAV", true},
                                           ExtensionCase{"horn.Wav", true}, ExtensionCase{"horn.wav ", true},
                                           ExtensionCase{"horn.wave", false}, ExtensionCase{"horn.txt", false},
                                           ExtensionCase{"horn", false}, ExtensionCase{"horn.ogg", false}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "horn.wav " becomes horn_wav_ and stays distinct from horn_wav. The
                             // cast matters because isalnum is undefined for negative char values.
                             std::string name;
                             for (const char* p = info.param.fileName; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(ExtensionChoice, PathWithoutADotIsItsOwnExtension) {
    TempDir dir;
    ASSERT_TRUE(sg::WriteFile(dir / "wav", sg::PcmWav(Tone8Mono())));
    // The path must be the bare "wav", as a full path could contain a dot of its own. Declared
    // after dir, this object is destroyed first, so the folder is no longer current when it is
    // removed.
    tonwerk::testing::ScopedCurrentDirectory cwd(dir.Path());
    EXPECT_TRUE(Load("wav").ok);
    // The dot is searched in the whole path, so a dot in a folder name counts when the file name
    // has none.
    EXPECT_EQ(release14::SoundFileExtension(L"Files.d/horn"), L"d/horn");
}

// ---------------------------------------------------------------- Ogg Vorbis

class OggLoading : public ::testing::TestWithParam<std::uint16_t> {};

// Runs for one and two channels. The upper-case extension also checks that the Ogg branch ignores
// letter case.
TEST_P(OggLoading, DecodesTheWholeStreamTo16Bits) {
    sg::Tone tone;
    tone.channels = GetParam();
    tone.rate = 22050;
    tone.seconds = 0.3;
    TempDir dir;
    const std::string path = dir / "tone.OGG";
    ASSERT_TRUE(sg::WriteFile(path, sg::ToneOgg(tone)));
    const Loaded loaded = Load(path);
    ASSERT_TRUE(loaded.ok) << loaded.failure;
    EXPECT_EQ(loaded.format.wFormatTag, 1);
    EXPECT_EQ(loaded.format.nChannels, tone.channels);
    EXPECT_EQ(loaded.format.nSamplesPerSec, tone.rate);
    EXPECT_EQ(loaded.format.wBitsPerSample, 16);
    EXPECT_EQ(loaded.format.nBlockAlign, tone.channels * 2);
    EXPECT_EQ(loaded.format.nAvgBytesPerSec, tone.rate * tone.channels * 2u);
    EXPECT_EQ(loaded.format.cbSize, 18);
    EXPECT_EQ(loaded.buffer.Flags, 0x40u);
    // 0.3 s at 22050 Hz are 6615 frames, so 13230 bytes are expected for mono and 26460 for
    // stereo.
    EXPECT_EQ(loaded.buffer.AudioBytes, sg::FrameCount(tone) * tone.channels * 2u);
    // Decoded audio, not silence.
    int loud = 0;
    // Joins two bytes, low byte first, and restores the sign through the cast. The condition i + 1
    // < size keeps the second index inside the array.
    for (std::size_t i = 0; i + 1 < loaded.samples.size(); i += 2)
        if (std::abs(static_cast<std::int16_t>(loaded.samples[i] | loaded.samples[i + 1] << 8)) > 4000) ++loud;
    EXPECT_GT(loud, 100);
}

INSTANTIATE_TEST_SUITE_P(Channels, OggLoading, ::testing::Values(1, 2));

// The array follows the samples that arrive, not the total that the stream claims: a long
// stretch of silence (far smaller than any guess from its file size) still decodes whole.
TEST(OggSizes, LongSilenceDecodesWhole) {
    const sg::Bytes silence = sg::EncodeOgg(std::vector<std::int16_t>(48000 * 2 * 20, 0), 2, 48000);
    // A precondition of the test, not a check of the loader. 20 s of stereo decode to 3840000
    // bytes, so the encoded file must stay below 14744 bytes; otherwise the first guess would
    // suffice and growing would go untested.
    ASSERT_GT(48000u * 2 * 20 * 2, silence.size() * 256 + 65536) << "silence must decode beyond the first guess";
    TempDir dir;
    ASSERT_TRUE(sg::WriteFile(dir / "quiet.ogg", silence));
    const Loaded loaded = Load(dir / "quiet.ogg");
    ASSERT_TRUE(loaded.ok) << loaded.failure;
    EXPECT_EQ(loaded.buffer.AudioBytes, 48000u * 2 * 20 * 2);
    EXPECT_EQ(std::count(loaded.samples.begin(), loaded.samples.end(), 0), static_cast<long>(loaded.samples.size()));
}

TEST(OggFailures, MissingOrNotVorbisFilesFailAndAreClosed) {
    TempDir dir;
    EXPECT_FALSE(Load(dir / "missing.ogg").ok);
    // A valid WAV under an .ogg name: the extension picks the decoder, which rejects the content,
    // and there is no second attempt as WAV.
    const std::string wav = dir / "wav.ogg";
    ASSERT_TRUE(sg::WriteFile(wav, sg::PcmWav(Tone8Mono())));
    EXPECT_FALSE(Load(wav).ok);
    sg::Bytes cut = sg::ToneOgg(sg::Tone{});
    cut.resize(cut.size() / 8);
    ASSERT_TRUE(sg::WriteFile(dir / "cut.ogg", cut));
    Load(dir / "cut.ogg");  // may decode a part or fail; must not crash or leak
}

TEST(OggFailures, NamesAreNarrowedCharacterByCharacter) {
    TempDir dir;
    const sg::Bytes ogg = sg::ToneOgg(sg::Tone{});
    ASSERT_TRUE(sg::WriteFile(dir / "M\xC3\xBCll.ogg", ogg));       // ü, code 252: kept
    ASSERT_TRUE(sg::WriteFile(dir / "Euro\xE2\x82\xAC.ogg", ogg));  // €, above 255: becomes '?'
    EXPECT_TRUE(Load(dir / "M\xC3\xBCll.ogg").ok);
    // The file exists, but the narrowed name asks for "Euro?.ogg", which does not. The bytes are
    // the same as in the file that loads, so only the name can cause the failure.
    EXPECT_FALSE(Load(dir / "Euro\xE2\x82\xAC.ogg").ok);
    // WAV files are opened by their wide name.
    ASSERT_TRUE(sg::WriteFile(dir / "Euro\xE2\x82\xAC.wav", sg::PcmWav(Tone8Mono())));
    EXPECT_TRUE(Load(dir / "Euro\xE2\x82\xAC.wav").ok);
}

// ---------------------------------------------------------------- verdicts for the check tool

TEST(Playability, VerdictsComeFromTheLoadingCode) {
    TempDir dir;
    ASSERT_TRUE(sg::WriteFile(dir / "good.Wav", sg::PcmWav(Tone8Mono())));
    ASSERT_TRUE(sg::WriteFile(dir / "good.ogg", sg::ToneOgg(sg::Tone{})));
    // This file loads without error but delivers no data because of its ltxt chunk. It needs a
    // verdict of its own, apart from the loading failures.
    ASSERT_TRUE(
        sg::WriteFile(dir / "text.wav", Wav(Tone8Mono(), {}, {sg::ListChunk("adtl", {sg::LtxtChunk(1, "t")})})));
    ASSERT_TRUE(sg::WriteFile(dir / "list.wav", Wav(Tone8Mono(), {sg::ListChunk("INFO", {})}, {})));

    EXPECT_EQ(release14::WhyNotPlayable(Wide(dir / "good.Wav")), std::nullopt);
    EXPECT_EQ(release14::WhyNotPlayable(Wide(dir / "good.ogg")), std::nullopt);
    // Neither missing.wav nor good.mp3 is ever written; list.wav exists but has a chunk between
    // fmt and data. All three must be reported as loading failures.
    for (const std::string name : {"missing.wav", "good.mp3", "list.wav"}) {
        const auto reason = release14::WhyNotPlayable(Wide(dir / name));
        ASSERT_TRUE(reason.has_value()) << name;
        // rfind with position 0 can match only at the start, so this tests for a prefix. The size
        // check after it demands that a reason follows.
        EXPECT_EQ(reason->rfind("Loading failed. ", 0), 0u) << *reason;
        EXPECT_GT(reason->size(), std::string("Loading failed. ").size()) << name;
    }
    const auto text = release14::WhyNotPlayable(Wide(dir / "text.wav"));
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->rfind("Loading failed.", 0), 0u) << "a file that loads is not a loading failure";
}

}  // namespace
