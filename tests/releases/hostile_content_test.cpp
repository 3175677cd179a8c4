// What a hostile content pack can do to the host: one table of inputs, each run against both
// delivered modules in the stock lua5.1 interpreter on the null output. Every row must end in
// time with the host alive (the script prints "alive" after its last call), play what it
// should, log what it should, and, where memory is the point, stay below a bound on the
// interpreter's peak resident size.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/releases/releases_fixture.h"
#include "tests/support/lua_interpreter.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tonwerk::testing;
using tonwerk::testing::TempDir;

// ------------------------------------------------------------ fixtures

// A long tone of its own rate, so the trace shows which file a voice played.
sg::Tone LargeTone() {
    sg::Tone tone;
    tone.rate = 47000;
    tone.channels = 2;
    tone.seconds = 1.5;  // 282 000 bytes: the header window and two more
    return tone;
}

std::string Text(const sg::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A tone that plays for long enough that a request made right after the one that plays it
// surely overlaps it; of its own rate and pitch.
sg::Tone LongTone(std::uint32_t rate = 46000, double frequency = 440.0) {
    sg::Tone tone;
    tone.rate = rate;
    tone.channels = 2;
    tone.seconds = 6;
    tone.frequency = frequency;
    return tone;
}

// Release 1.3's boxes of two WAV loads on two threads: each shows its pair in order, and the
// second may begin before the first has shown its last.
const std::string kTwoThreadsWavBoxes =
    "merrow_Tonwerk: Setting audio data\\.\\.\\.\n"
    "(merrow_Tonwerk: Finished audio data\\.\\.\\.\nmerrow_Tonwerk: Setting audio data\\.\\.\\.\n|"
    "merrow_Tonwerk: Setting audio data\\.\\.\\.\nmerrow_Tonwerk: Finished audio data\\.\\.\\.\n)"
    "merrow_Tonwerk: Finished audio data\\.\\.\\.\n";

// What the shared samples report for tests: one line a file they decoded.
std::vector<std::string> DecodeLines(const TempDir& dir) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : tonwerk::testing::ReadFile(dir / "loads.txt"))
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    return lines;
}

// The MD5s of the trace's submit lines, in order.
std::vector<std::string> SubmittedMd5s(const TempDir& dir) {
    std::vector<std::string> md5s;
    for (const auto& submit : tonwerk::testing::ReadTrace(dir / "trace.txt", "submit"))
        md5s.push_back(submit.fields.size() >= 3 ? submit.fields[2] : "");
    return md5s;
}

std::string DecodedLine(const sg::Tone& tone) {
    return "decoded " + std::to_string(std::uint64_t{sg::FrameCount(tone)} * tone.channels * 2);
}

// The CRC of an Ogg page (polynomial 0x04C11DB7, not reflected, starting from 0).
std::uint32_t OggCrc(const std::string& page) {
    std::uint32_t crc = 0;
    for (unsigned char byte : page) {
        crc ^= static_cast<std::uint32_t>(byte) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

void SetCrc(std::string& bytes, std::size_t page, std::size_t length) {
    for (int i = 0; i < 4; ++i) bytes[page + 22 + i] = 0;
    const std::uint32_t crc = OggCrc(bytes.substr(page, length));
    for (int i = 0; i < 4; ++i) bytes[page + 22 + i] = static_cast<char>(crc >> (8 * i));
}

// A short Ogg Vorbis tone followed by one more page, empty, that claims `samples` samples:
// what the decoder reports as the stream's total, while the file holds 15 ms of sound.
std::string LyingOgg(std::uint64_t samples) {
    sg::Tone tone;
    tone.rate = 40000;
    tone.seconds = 0.015;
    std::string bytes = Text(sg::EncodeOgg(sg::ToneSamples16(tone), 1, tone.rate));
    const std::size_t last = bytes.rfind("OggS");
    if (bytes.empty() || last == std::string::npos || bytes.size() < last + 27) return std::string();
    // The real last page is no longer the end of the stream...
    bytes[last + 5] = static_cast<char>(bytes[last + 5] & ~0x04);
    SetCrc(bytes, last, bytes.size() - last);
    // ...the page after it is: same stream, next sequence number, no packets, a huge position.
    std::string page = bytes.substr(last, 27);
    page[5] = 0x04;
    for (int i = 0; i < 8; ++i) page[6 + i] = static_cast<char>(samples >> (8 * i));
    const std::uint32_t sequence = static_cast<std::uint8_t>(page[18]) | static_cast<std::uint8_t>(page[19]) << 8 |
                                   static_cast<std::uint8_t>(page[20]) << 16 |
                                   static_cast<std::uint32_t>(static_cast<std::uint8_t>(page[21])) << 24;
    for (int i = 0; i < 4; ++i) page[18 + i] = static_cast<char>((sequence + 1) >> (8 * i));
    page[26] = 0;  // no segments
    const std::size_t at = bytes.size();
    bytes += page;
    SetCrc(bytes, at, page.size());
    return bytes;
}

// A valid configuration of a.wav padded with a comment to the given size.
std::string PaddedConfiguration(std::size_t size) {
    std::string xml = R"(<Tonwerk><Sounds><Sound main="a.wav"/></Sounds></Tonwerk><!--)";
    const std::string end = "-->";
    xml.append(size - xml.size() - end.size(), 'x');
    return xml + end;
}

void MakeFifo(const TempDir& dir, const std::string& relative) {
    const std::string path = dir / relative;
    dir.MakeDir(relative.substr(0, relative.rfind('/')));
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
}

void MakeLink(const TempDir& dir, const std::string& target, const std::string& relative) {
    dir.MakeDir(relative.substr(0, relative.rfind('/')));
    ASSERT_EQ(symlink(target.c_str(), (dir / relative).c_str()), 0) << relative;
}

const std::string kConfig = std::string(kPlayFolder) + "Set1.xml";
const std::string kQueryConfig = std::string(kQueryFolder) + "Set1.xml";
const std::uint64_t kShrinkAt = 200000;
// Where a peak is measured: what the interpreter may have reserved at most (it starts near
// 250 MiB with its threads).
const std::uint64_t kAddressSpaceMiB = 1024;

// ------------------------------------------------------------ the table

struct Outcome {
    std::vector<std::string> played;  // files whose voices were made, in order
    std::string out;                  // after "alive"
    std::string err;                  // regular expression for the whole of standard error
    std::vector<std::string> log;     // debug log messages
};

struct Case {
    const char* name;
    std::function<void(const TempDir&)> arrange;
    std::string script;
    Outcome r13;
    Outcome r14;
    std::vector<std::pair<std::string, std::string>> environment = {};
    std::uint64_t peakMiB = 0;  // bound on the peak resident size (and kAddressSpaceMiB); 0: not measured
    std::function<void(const TempDir&)> check = {};  // further checks of the folder afterwards
    bool logIsReadable = true;                       // false: something at the log's place must not be read
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case kCases[] = {
    {"WavShortenedWhileItLoads",
     [](const TempDir& dir) { dir.Write(std::string(kFilesFolder) + "big.wav", Text(sg::PcmWav(LargeTone()))); },
     R"(play(merrow_PlaySingleSoundFile, FILES .. "big.wav"))",
     {{}, "", "", {}},
     {{}, "", "", {"Loading failed."}},
     {{"TONWERK_TEST_SHRINK_AT", std::to_string(kShrinkAt)}},
     0,
     [](const TempDir& dir) {
         // The seam did cut the file while the samples were read.
         struct stat info {};
         ASSERT_EQ(stat((dir / (std::string(kFilesFolder) + "big.wav")).c_str(), &info), 0);
         EXPECT_EQ(static_cast<std::uint64_t>(info.st_size), kShrinkAt);
     }},
    {"FifoAsTheConfiguration",
     [](const TempDir& dir) {
         MakeFifo(dir, kConfig);
         MakeFifo(dir, kQueryConfig);
     },
     R"(play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", 0)
        show(merrow_ExistsSoundFile("Loco", "Horn", "Set1"))
        show(merrow_GetNumOfPlayIndices("Loco", "Horn", "Set1")))",
     {{}, "1\t0\n1\t0\n", "", {}},
     {{}, "0\tnil\n0\tnil\n", "", {}}},
    {"FifoAsAnOggFile",
     [](const TempDir& dir) {
         MakeFifo(dir, std::string(kFilesFolder) + "x.ogg");
         dir.Write(kConfig, R"(<Tonwerk><Sounds><Sound pre="x.ogg" main="a.wav"/></Sounds></Tonwerk>)");
     },
     R"(play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", 0)
        play(merrow_PlaySingleSoundFile, FILES .. "x.ogg"))",
     {{"a.wav"}, "", WavBoxes(1), {}},
     {{"a.wav"}, "", "", {"Loading failed.", "Loading failed."}}},
    {"OggWhoseLastPageClaims550MillionSamples",
     [](const TempDir& dir) {
         const std::string liar = LyingOgg(550000000);
         ASSERT_FALSE(liar.empty());
         ASSERT_LT(liar.size(), 16384u);
         dir.Write(std::string(kFilesFolder) + "liar.ogg", liar);
     },
     R"(play(merrow_PlaySingleSoundFile, FILES .. "liar.ogg"))",
     // The few milliseconds it holds still play.
     {{"rate 40000"}, "", "", {}},
     {{"rate 40000"}, "", "", {}},
     {},
     256},
    {"ConfigurationLinkedToDevZero",
     [](const TempDir& dir) {
         MakeLink(dir, "/dev/zero", kConfig);
         MakeLink(dir, "/dev/zero", kQueryConfig);
     },
     R"(play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", 0)
        show(merrow_ExistsSoundFile("Loco", "Horn", "Set1"))
        show(merrow_GetMaxPlayIndex("Loco", "Horn", "Set1")))",
     {{}, "1\t0\n1\t-1\n", "", {}},
     {{}, "0\tnil\n0\tnil\n", "", {}},
     {},
     256},
    {"ConfigurationOver16MiBIsNotLoaded",
     [](const TempDir& dir) {
         dir.Write(kConfig, PaddedConfiguration((std::size_t{16} << 20) + 1));
         dir.Write(kQueryConfig, PaddedConfiguration((std::size_t{16} << 20) + 1));
     },
     R"(play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", 0)
        show(merrow_GetNumOfPlayIndices("Loco", "Horn", "Set1")))",
     {{}, "1\t0\n", "", {}},
     {{}, "0\tnil\n", "", {}}},
    {"ConfigurationOf16MiBPlays",
     [](const TempDir& dir) {
         dir.Write(kConfig, PaddedConfiguration(std::size_t{16} << 20));
         dir.Write(kQueryConfig, PaddedConfiguration(std::size_t{16} << 20));
     },
     R"(play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", 0)
        show(merrow_GetNumOfPlayIndices("Loco", "Horn", "Set1")))",
     {{"a.wav"}, "1\t1\n", WavBoxes(1), {}},
     {{"a.wav"}, "0\tnil\n", "", {}}},
    {"FifoAtTheDebugLogsPlace",
     [](const TempDir& dir) { MakeFifo(dir, kLogFile); },
     // A failed load must not hold the playback thread: the next sound still plays.
     R"(play(merrow_PlaySingleSoundFile, FILES .. "missing.wav")
        play(merrow_PlaySingleSoundFile, FILES .. "a.wav"))",
     {{"a.wav"}, "", WavBoxes(1), {}},
     {{"a.wav"}, "", "", {}},
     {},
     0,
     {},
     false},
    {"LinkAtTheDebugLogsPlace",
     [](const TempDir& dir) { MakeLink(dir, "elsewhere.txt", kLogFile); },
     R"(play(merrow_PlaySingleSoundFile, FILES .. "missing.wav"))",
     {{}, "", "", {}},
     {{}, "", "", {}},
     {},
     0,
     [](const TempDir& dir) {
         // The line is dropped, not appended to the file the link names.
         EXPECT_NE(access((dir / "Assets/Pellmore/Tonwerk/elsewhere.txt").c_str(), F_OK), 0);
     },
     false},
    {"LargeWavPlaysWhole",
     [](const TempDir& dir) { dir.Write(std::string(kFilesFolder) + "big.wav", Text(sg::PcmWav(LargeTone()))); },
     R"(play(merrow_PlaySingleSoundFile, FILES .. "big.wav"))",
     {{"rate 47000"}, "", WavBoxes(1), {}},
     {{"rate 47000"}, "", "", {}},
     {},
     0,
     [](const TempDir& dir) {
         const sg::Bytes pcm = sg::TonePcm(LargeTone());
         const auto submits = tonwerk::testing::ReadTrace(dir / "trace.txt", "submit");
         ASSERT_EQ(submits.size(), 1u);
         EXPECT_EQ(submits[0].fields[1], std::to_string(pcm.size()));
         EXPECT_EQ(submits[0].fields[2], tonwerk::testing::Md5Hex(pcm));
     }},
};

const std::string kLongWav = std::string(kFilesFolder) + "long.wav";
const std::string kLongOgg = std::string(kFilesFolder) + "long.ogg";
const std::string kLoads = "TONWERK_TEST_LOADS";
const std::string kBudget = "TONWERK_TEST_SAMPLE_BUDGET";
// What the long WAV and a.wav (8000 frames a second for 0.04 s, 16-bit mono) decode to.
const std::uint64_t kLongWavBytes = std::uint64_t{46000 * 6} * 4;
const std::uint64_t kShortWavBytes = 320 * 2;

// Loads that overlap, and the budget of all loads together, with their legitimate twins.
const Case kLoadCases[] = {
    {"WavOfTwoOverlappingRequestsIsLoadedOnceAndPlaysTwice",
     [](const TempDir& dir) { dir.Write(kLongWav, Text(sg::PcmWav(LongTone()))); },
     R"(merrow_PlaySingleSoundFile(FILES .. "long.wav")
        merrow_PlaySingleSoundFile(FILES .. "long.wav"))",
     {{"rate 46000", "rate 46000"}, "", kTwoThreadsWavBoxes, {}},
     {{"rate 46000", "rate 46000"}, "", "", {}},
     {{kLoads, "loads.txt"}},
     0,
     [](const TempDir& dir) {
         EXPECT_EQ(DecodeLines(dir), std::vector<std::string>{DecodedLine(LongTone())});
         const std::string md5 = tonwerk::testing::Md5Hex(sg::TonePcm(LongTone()));
         EXPECT_EQ(SubmittedMd5s(dir), (std::vector<std::string>{md5, md5}));
     }},
    {"OggOfTwoOverlappingRequestsIsLoadedOnceAndPlaysTwice",
     [](const TempDir& dir) { dir.Write(kLongOgg, Text(sg::ToneOgg(LongTone(45000)))); },
     R"(merrow_PlaySingleSoundFile(FILES .. "long.ogg")
        merrow_PlaySingleSoundFile(FILES .. "long.ogg"))",
     {{"rate 45000", "rate 45000"}, "", "", {}},
     {{"rate 45000", "rate 45000"}, "", "", {}},
     {{kLoads, "loads.txt"}},
     0,
     [](const TempDir& dir) {
         EXPECT_EQ(DecodeLines(dir), std::vector<std::string>{DecodedLine(LongTone(45000))});
         const std::vector<std::string> md5s = SubmittedMd5s(dir);
         ASSERT_EQ(md5s.size(), 2u);
         EXPECT_EQ(md5s[0], md5s[1]);
     }},
    {"WavInTwoPhasesOfOneSoundIsLoadedOnce",
     [](const TempDir& dir) {
         dir.Write(kLongWav, Text(sg::PcmWav(LongTone())));
         dir.Write(kConfig, R"(<Tonwerk><Sounds><Sound pre="long.wav" main="long.wav"/></Sounds></Tonwerk>)");
     },
     R"(play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", 0))",
     {{"rate 46000", "rate 46000"}, "", WavBoxes(2), {}},
     {{"rate 46000", "rate 46000"}, "", "", {}},
     {{kLoads, "loads.txt"}},
     0,
     [](const TempDir& dir) { EXPECT_EQ(DecodeLines(dir), std::vector<std::string>{DecodedLine(LongTone())}); }},
    {"WavReplacedWhileItPlaysIsLoadedAnew",
     [](const TempDir& dir) {
         dir.Write(kLongWav, Text(sg::PcmWav(LongTone())));
         dir.Write(std::string(kFilesFolder) + "new.bin", Text(sg::PcmWav(LongTone(46000, 660.0))));
     },
     // Saved as editors save: the new file is renamed over the old one.
     R"(merrow_PlaySingleSoundFile(FILES .. "long.wav")
        assert(os.rename(FILES .. "new.bin", FILES .. "long.wav"))
        merrow_PlaySingleSoundFile(FILES .. "long.wav"))",
     {{"rate 46000", "rate 46000"}, "", kTwoThreadsWavBoxes, {}},
     {{"rate 46000", "rate 46000"}, "", "", {}},
     {{kLoads, "loads.txt"}},
     0,
     [](const TempDir& dir) {
         EXPECT_EQ(DecodeLines(dir).size(), 2u);
         std::vector<std::string> md5s = SubmittedMd5s(dir);
         std::sort(md5s.begin(), md5s.end());
         std::vector<std::string> expected = {tonwerk::testing::Md5Hex(sg::TonePcm(LongTone())),
                                              tonwerk::testing::Md5Hex(sg::TonePcm(LongTone(46000, 660.0)))};
         std::sort(expected.begin(), expected.end());
         EXPECT_EQ(md5s, expected) << "each request hears the file as it was when it loaded it";
     }},
    {"WavPastTheBudgetFailsAsALoad",
     [](const TempDir& dir) { dir.Write(kLongWav, Text(sg::PcmWav(LongTone()))); },
     R"(play(merrow_PlaySingleSoundFile, FILES .. "long.wav"))",
     {{}, "", "", {}},
     {{}, "", "", {"Loading failed."}},
     {{kBudget, std::to_string(kLongWavBytes - 1)}}},
    {"WavThatFillsTheBudgetPlays",
     [](const TempDir& dir) { dir.Write(kLongWav, Text(sg::PcmWav(LongTone()))); },
     R"(play(merrow_PlaySingleSoundFile, FILES .. "long.wav"))",
     {{"rate 46000"}, "", WavBoxes(1), {}},
     {{"rate 46000"}, "", "", {}},
     {{kBudget, std::to_string(kLongWavBytes)}}},
    {"OggPastTheBudgetFailsAsALoad",
     [](const TempDir& dir) { dir.Write(kLongOgg, Text(sg::ToneOgg(LongTone(45000)))); },
     R"(play(merrow_PlaySingleSoundFile, FILES .. "long.ogg"))",
     {{}, "", "", {}},
     {{}, "", "", {"Loading failed."}},
     {{kBudget, "1000000"}}},
    // The main phase is loaded while the pre phase plays and holds its samples.
    {"PhasePastTheBudgetWhileTheOneBeforePlaysFailsAsALoad",
     [](const TempDir& dir) {
         dir.Write(kLongWav, Text(sg::PcmWav(LongTone())));
         dir.Write(kConfig, R"(<Tonwerk><Sounds><Sound pre="long.wav" main="a.wav"/></Sounds></Tonwerk>)");
     },
     R"(play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", 0))",
     {{"rate 46000"}, "", WavBoxes(1), {}},
     {{"rate 46000"}, "", "", {"Loading failed."}},
     {{kBudget, std::to_string(kLongWavBytes + kShortWavBytes - 1)}}},
    {"PhasesThatFillTheBudgetTogetherPlay",
     [](const TempDir& dir) {
         dir.Write(kLongWav, Text(sg::PcmWav(LongTone())));
         dir.Write(kConfig, R"(<Tonwerk><Sounds><Sound pre="long.wav" main="a.wav"/></Sounds></Tonwerk>)");
     },
     R"(play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", 0))",
     {{"rate 46000", "a.wav"}, "", WavBoxes(2), {}},
     {{"rate 46000", "a.wav"}, "", "", {}},
     {{kBudget, std::to_string(kLongWavBytes + kShortWavBytes)}}},
};

class HostileContent : public ::testing::TestWithParam<std::tuple<Case, Release>> {};

// The interpreter's peak resident size, printed by the script after "alive".
const char* const kPeakCode = R"lua(
local status = io.open("/proc/self/status", "rb")
local text = status:read("*a")
status:close()
print("peak " .. text:match("VmHWM:%s*(%d+)") .. " " .. text:match("VmPeak:%s*(%d+)"))
)lua";

TEST_P(HostileContent, EndsInTimeWithTheHostAlive) {
    const Case& c = std::get<0>(GetParam());
    const bool is13 = std::get<1>(GetParam()) == Release::R13;
    const Outcome& expected = is13 ? c.r13 : c.r14;

    TempDir dir;
    WriteSoundFiles(dir);
    dir.MakeDir("Assets/Pellmore/Tonwerk");  // so that a line 1.4 writes is kept
    c.arrange(dir);
    if (HasFatalFailure()) return;
    const std::string trace = dir / "trace.txt";
    const std::string module = is13 ? tonwerk::testing::Release13Module() : tonwerk::testing::Release14Module();
    std::string code;
    for (const char* name : {"merrow_PlaySoundFile", "merrow_PlaySingleSoundFile", "merrow_ExistsSoundFile",
                             "merrow_GetNumOfPlayIndices", "merrow_GetMaxPlayIndex"})
        code += tonwerk::testing::LoadFunctionCode(module, name);
    code += LuaHelpers(trace) + c.script + "\nsettle()\nprint(\"alive\")\n" + kPeakCode;

    tonwerk::testing::InterpreterOptions options;
    options.workingDirectory = dir.Path();
    options.timeout = std::chrono::seconds(60);
    options.environment = {{"TONWERK_AUDIO", "null"}, {"TONWERK_AUDIO_TRACE", trace}};
    for (const auto& variable : c.environment) options.environment.push_back(variable);
    const auto result = tonwerk::testing::RunLua(tonwerk::testing::Interpreter::Lua51, code, options);

    ASSERT_TRUE(result.Succeeded()) << tonwerk::testing::Describe(result);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(result.out, match, std::regex("([\\s\\S]*)alive\npeak ([0-9]+) ([0-9]+)\n")))
        << result.out;
    EXPECT_EQ(match[1].str(), expected.out);
    if (c.peakMiB != 0) {
        EXPECT_LT(std::stoull(match[2].str()), c.peakMiB * 1024) << "peak resident KiB";
        // Memory reserved and never touched counts too; the sanitizers reserve terabytes.
        if (std::string(TONWERK_INTERPRETER_PRELOAD).empty()) {
            EXPECT_LT(std::stoull(match[3].str()), kAddressSpaceMiB * 1024) << "peak address space KiB";
        }
    }
    EXPECT_TRUE(std::regex_match(result.err, std::regex(expected.err))) << "stderr:\n" << result.err;
    EXPECT_EQ(ReadPlayed(trace).files, expected.played);
    if (c.logIsReadable) {
        EXPECT_EQ(LogMessages(dir / kLogFile), expected.log);
    }
    if (c.check) c.check(dir);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileContent,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(Release::R13, Release::R14)),
                         CaseAndReleaseName());
INSTANTIATE_TEST_SUITE_P(Loads, HostileContent,
                         ::testing::Combine(::testing::ValuesIn(kLoadCases),
                                            ::testing::Values(Release::R13, Release::R14)),
                         CaseAndReleaseName());

}  // namespace
