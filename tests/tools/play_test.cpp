// tonwerk play-file and tonwerk play: what is heard (the wav: mix), what the voices are fed and
// in which order (the audio trace), what the tool says, and where the sound goes.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "tests/support/temp_dir.h"
#include "tests/tools/sound_facts.h"
#include "tests/tools/tool_process.h"
#include "tools/soundgen/soundgen.h"

namespace tonwerk::testing {
namespace {

namespace fs = std::filesystem;

const std::string kHornFiles = "/Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Files/";

// Releases are given as texts, so that test names show them and not a pointer.
const std::string kRelease13 = "1.3";
const std::string kRelease14 = "1.4";

std::string ReleaseName(const std::string& release) { return release == kRelease13 ? "Release13" : "Release14"; }

// ---------------------------------------------------------------- play-file

struct FileCase {
    const char* name;
    const char* file;
    soundgen::Tone tone;
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class ToolPlayFile : public ::testing::TestWithParam<std::tuple<std::string, FileCase>> {};

TEST_P(ToolPlayFile, WritesTheToneToTheOutFile) {
    const auto& [release, c] = GetParam();
    TempDir dir;
    const std::string file = dir / c.file;
    const bool ogg = fs::path(file).extension() == ".ogg";
    WriteSound(dir, c.file, ogg ? soundgen::ToneOgg(c.tone) : soundgen::PcmWav(c.tone));

    const ToolResult result =
        RunTool(ToolRun{{"play-file", c.file, "--out", "out.wav", "--release", release}, dir.Path(), {}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("Writing the sound to out.wav."), std::string::npos) << result.err;
    char line[128];
    std::snprintf(line, sizeof line, "playing %s (%.1f s)\n", c.file, c.tone.seconds);
    EXPECT_NE(result.err.find(line), std::string::npos) << result.err;

    const std::optional<Mix> mix = ReadMix(dir / "out.wav");
    ASSERT_TRUE(mix) << "out.wav is not a complete WAV file";
    const Sounding heard = Analyse(*mix);
    EXPECT_NEAR(heard.seconds, c.tone.seconds, 0.03);
    EXPECT_NEAR(heard.frequency, c.tone.frequency, c.tone.frequency * 0.03);
    EXPECT_GT(heard.peak, c.tone.amplitude / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ToolPlayFile,
    ::testing::Combine(::testing::Values(kRelease13, kRelease14),
                       ::testing::Values(FileCase{"Wav", "tone.wav", {440.0, 0.3, 22050, 1, 16, 0.5}},
                                         FileCase{"Ogg", "tone.ogg", {660.0, 0.4, 44100, 2, 16, 0.5}})),
    [](const auto& info) { return ReleaseName(std::get<0>(info.param)) + std::get<1>(info.param).name; });

// ---------------------------------------------------------------- --out that cannot be written

// The tool says which file and why, exits 1, and plays nothing: no engine is ever made.
TEST(ToolOutFile, PathThatCannotBeWrittenEndsTheToolBeforeAnythingPlays) {
    struct Case {
        const char* out;
        const char* reason;
    };
    TempDir dir;
    WriteSound(dir, "tone.wav", soundgen::PcmWav(soundgen::Tone{}));
    dir.MakeDir("folder");
    ASSERT_EQ(mkfifo((dir / "pipe.wav").c_str(), 0644), 0);
    for (const Case& c :
         {Case{"missing/out.wav", "No such file or directory"}, Case{"folder", "Is a directory"},
          Case{"/dev/full", "No space left on device"}, Case{"pipe.wav", "No such device or address"}}) {
        for (const char* release : {"1.3", "1.4"}) {
            std::filesystem::remove(dir / "trace.txt");
            const ToolResult result = RunTool(ToolRun{{"play-file", "tone.wav", "--out", c.out, "--release", release},
                                                      dir.Path(),
                                                      {{"TONWERK_AUDIO_TRACE", "trace.txt"}}});
            EXPECT_EQ(result.exitCode, 1) << c.out << "\n" << result.err;
            EXPECT_NE(result.err.find(std::string("tonwerk: cannot write ") + c.out + ": " + c.reason),
                      std::string::npos)
                << result.err;
            EXPECT_TRUE(TracedVoices(dir / "trace.txt").empty()) << c.out;
        }
    }
}

// A write that fails while the sound plays (the file may not grow: a full disk) ends the tool
// with exit 1 and the reason, in every subcommand that plays.
TEST(ToolOutFile, WriteErrorDuringPlayExitsOneWithTheReason) {
    TempDir dir;
    WriteSound(dir, "tone.wav", soundgen::PcmWav(soundgen::Tone{440.0, 0.3, 22050, 1, 16, 0.5}));
    dir.Write("play.lua", "merrow_PlaySingleSoundFile('tone.wav')\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"play-file", "tone.wav", "--out", "out.wav"},
          std::vector<std::string>{"run", "--out", "out.wav", "--release", "1.4", "play.lua"}}) {
        ToolRun run{args, dir.Path(), {}};
        run.fileSizeLimit = 8192;  // the header passes, the sound does not
        const ToolResult result = RunTool(run);
        EXPECT_EQ(result.exitCode, 1) << args[0] << "\n" << result.err;
        EXPECT_NE(result.err.find("tonwerk: cannot write the sound: " + (dir / "out.wav") + ": File too large"),
                  std::string::npos)
            << result.err;
    }
}

// --out never destroys what was there: a file that the run reads is refused before anything
// plays, whatever name it goes by; any earlier file stays whole until the sound is complete.
struct OutGuardCase {
    const char* name;
    std::vector<std::string> args;  // run from the test's folder, which holds Assets
    std::string kept;               // a file that must keep its bytes
    int exitCode;
    std::string message;  // in standard error
    bool plays;           // whether any voice starts
};

void PrintTo(const OutGuardCase& c, std::ostream* out) { *out << c.name; }

class ToolOutGuard : public ::testing::TestWithParam<std::tuple<std::string, OutGuardCase>> {};

const std::string kPackFiles = "Assets/Merrow/Tonwerk/Tonwerk/Tram/Doors/Files/";
const std::string kPackConfig = "Assets/Merrow/Tonwerk/Tonwerk/Tram/Doors/Close.xml";

// Only what the test made: no temporary file of the tool is left over.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_P(ToolOutGuard, KeepsEveryFileTheRunReads) {
    const auto& [release, c] = GetParam();
    TempDir dir;
    soundgen::Tone tone;
    tone.seconds = 0.2;
    WriteSound(dir, "tone.wav", soundgen::PcmWav(tone));
    WriteSound(dir, kPackFiles + "close.wav", soundgen::PcmWav(tone));
    dir.Write(kPackConfig, "<Tonwerk><Sounds><Sound index=\"0\" main=\"close.wav\"/></Sounds></Tonwerk>\n");
    dir.Write("play.lua", "merrow_PlaySingleSoundFile('tone.wav')\n");
    dir.Write("earlier.wav", "an earlier file");
    ASSERT_EQ(link((dir / "tone.wav").c_str(), (dir / "hard.wav").c_str()), 0);
    ASSERT_EQ(symlink("tone.wav", (dir / "soft.wav").c_str()), 0);
    const std::vector<std::string> before = Entries(dir.Path());
    const std::string kept = ReadText(dir / c.kept);

    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, {"--release", release});
    const ToolResult result = RunTool(ToolRun{args, dir.Path(), {{"TONWERK_AUDIO_TRACE", dir / "trace.txt"}}});
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(ReadText(dir / c.kept), kept) << c.kept << " changed";
    EXPECT_EQ(TracedVoices(dir / "trace.txt").empty(), !c.plays) << result.err;
    std::vector<std::string> after = Entries(dir.Path());
    after.erase(std::remove(after.begin(), after.end(), "trace.txt"), after.end());
    std::vector<std::string> expected = before;
    if (c.exitCode == 0 && std::find(before.begin(), before.end(), c.args.back()) == before.end()) {
        expected.push_back(c.args.back());  // the fresh file
        std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(after, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Out, ToolOutGuard,
    ::testing::Combine(
        ::testing::Values(kRelease13, kRelease14),
        ::testing::Values(OutGuardCase{"TheFileItself",
                                       {"play-file", "tone.wav", "--out", "tone.wav"},
                                       "tone.wav",
                                       1,
                                       "tonwerk: --out tone.wav names tone.wav, which this run reads: nothing was "
                                       "played",
                                       false},
                          OutGuardCase{"AHardLink",
                                       {"play-file", "tone.wav", "--out", "hard.wav"},
                                       "tone.wav",
                                       1,
                                       "tonwerk: --out hard.wav names tone.wav, which this run reads",
                                       false},
                          OutGuardCase{"ASymbolicLink",
                                       {"play-file", "tone.wav", "--out", "soft.wav"},
                                       "tone.wav",
                                       1,
                                       "tonwerk: --out soft.wav names tone.wav, which this run reads",
                                       false},
                          OutGuardCase{"APhaseFile",
                                       {"play", "Tram", "Doors", "Close", "0", "--out", kPackFiles + "close.wav"},
                                       kPackFiles + "close.wav",
                                       1,
                                       "names Files/close.wav, which this run reads",
                                       false},
                          OutGuardCase{"TheConfiguration",
                                       {"play", "Tram", "Doors", "Close", "0", "--out", kPackConfig},
                                       kPackConfig,
                                       1,
                                       "names " + kPackConfig + ", which this run reads",
                                       false},
                          OutGuardCase{"TheScript",
                                       {"run", "--out", "play.lua", "play.lua"},
                                       "play.lua",
                                       1,
                                       "tonwerk: --out play.lua names ",
                                       false},
                          // Known only once the script has played it: the sound is written, the
                          // file is not replaced.
                          OutGuardCase{"AFileTheScriptPlays",
                                       {"run", "--out", "tone.wav", "play.lua"},
                                       "tone.wav",
                                       1,
                                       "tonwerk: the sound was not written to tone.wav: the run read that file "
                                       "(tone.wav), which stays as it was",
                                       true},
                          OutGuardCase{"AFreshFile",
                                       {"play", "Tram", "Doors", "Close", "0", "--out", "fresh.wav"},
                                       "tone.wav",
                                       0,
                                       "Writing the sound to fresh.wav.",
                                       true},
                          OutGuardCase{"AnEarlierFileOfAnotherRun",
                                       {"play-file", "tone.wav", "--out", "earlier.wav"},
                                       "tone.wav",
                                       0,
                                       "Writing the sound to earlier.wav.",
                                       true})),
    [](const auto& info) { return ReleaseName(std::get<0>(info.param)) + std::get<1>(info.param).name; });

// A write that fails while the sound plays leaves the earlier file whole, and removes the
// temporary one; a run that succeeds replaces the earlier file with a complete WAV file.
TEST(ToolOutFile, EarlierFileStaysWholeWhenTheRunFails) {
    TempDir dir;
    WriteSound(dir, "tone.wav", soundgen::PcmWav(soundgen::Tone{440.0, 0.3, 22050, 1, 16, 0.5}));
    dir.Write("out.wav", "an earlier file");
    ASSERT_EQ(chmod((dir / "out.wav").c_str(), 0600), 0);
    ToolRun failing{{"play-file", "tone.wav", "--out", "out.wav"}, dir.Path(), {}};
    failing.fileSizeLimit = 8192;  // the header passes, the sound does not
    const ToolResult failed = RunTool(failing);
    EXPECT_EQ(failed.exitCode, 1) << failed.err;
    EXPECT_NE(failed.err.find("tonwerk: cannot write the sound: " + (dir / "out.wav") +
                              ": File too large; the file there stays as it was"),
              std::string::npos)
        << failed.err;
    EXPECT_EQ(ReadText(dir / "out.wav"), "an earlier file");
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"out.wav", "tone.wav"}));

    const ToolResult replaced = RunTool(ToolRun{{"play-file", "tone.wav", "--out", "out.wav"}, dir.Path(), {}});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    const std::optional<Mix> mix = ReadMix(dir / "out.wav");
    ASSERT_TRUE(mix) << "out.wav is not a complete WAV file";
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"out.wav", "tone.wav"}));
    struct stat info {};
    ASSERT_EQ(stat((dir / "out.wav").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the new file has the earlier one's permissions";
}

// A sound longer than a WAV file can hold: the file keeps what fits, the run ends there (the
// real-time run of a ten-minute sound would otherwise play on), and the tool says so and exits
// 1. The test seam lowers the limit from 4 GiB to one second of the output's frames.
TEST(ToolOutFile, SoundLongerThanAWavFileStopsAtTheLimitAndSaysSo) {
    TempDir dir;
    WriteSound(dir, "long.wav", soundgen::PcmWav(soundgen::Tone{440.0, 600, 8000, 1, 16, 0.5}));
    dir.Write("play.lua", "merrow_PlaySingleSoundFile('long.wav')\n");
    const std::size_t kLimitFrames = 48000;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"play-file", "long.wav", "--out", "out.wav"},
                                                 std::vector<std::string>{"run", "--out", "out.wav", "play.lua"}}) {
        ToolRun run{args, dir.Path(), {{"TONWERK_TEST_WAV_LIMIT_BYTES", std::to_string(44 + kLimitFrames * 4)}}};
        const ToolResult result = RunTool(run);
        EXPECT_EQ(result.exitCode, 1) << args[0] << "\n" << result.err;
        EXPECT_NE(result.err.find("tonwerk: the sound is longer than a WAV file can hold (4 GiB): out.wav ends "
                                  "after 1 s, the rest is missing"),
                  std::string::npos)
            << result.err;
        const std::optional<Mix> mix = ReadMix(dir / "out.wav");
        ASSERT_TRUE(mix) << args[0] << ": out.wav is not a complete WAV file";
        EXPECT_EQ(mix->samples.size(), kLimitFrames) << args[0];
    }
}

TEST(ToolPlayFileCommand, FileFromTheStartFolderPlaysUnderAnotherRoot) {
    TempDir dir;
    dir.MakeDir("game/Assets");
    soundgen::Tone tone;
    tone.seconds = 0.2;
    WriteSound(dir, "sounds/tone.wav", soundgen::PcmWav(tone));
    // A relative trace file, like the sound file, is taken from the start folder.
    const ToolResult result = RunTool(ToolRun{
        {"play-file", "--root", "game", "sounds/tone.wav"}, dir.Path(), {{"TONWERK_AUDIO_TRACE", "trace.txt"}}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Shown as given, not as the path from the root that the library was handed.
    EXPECT_NE(result.err.find("playing sounds/tone.wav (0.2 s)"), std::string::npos) << result.err;
    const std::vector<TracedVoice> voices = TracedVoices(dir / "trace.txt");
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_EQ(voices[0].shape, *FileShape(dir / "sounds/tone.wav"));
}

TEST(ToolPlayFileCommand, UnplayableFileIsReportedAndExitsOne) {
    TempDir dir;
    // Release 1.3 plays only lower-case extensions; the missing file fails in both releases.
    WriteSound(dir, "TONE.WAV", soundgen::PcmWav(soundgen::Tone{}));
    struct Case {
        const char* release;
        const char* file;
        const char* said;
    };
    for (const Case& c :
         {Case{"1.3", "TONE.WAV", "skipped \"TONE.WAV\": "}, Case{"1.3", "missing.wav", "skipped \"missing.wav\": "},
          Case{"1.4", "missing.wav", "skipped \"missing.wav\": "}}) {
        const ToolResult result = RunTool(ToolRun{{"play-file", "--release", c.release, c.file}, dir.Path(), {}});
        EXPECT_EQ(result.exitCode, 1) << c.release << " " << c.file << "\n" << result.err;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(std::string("tonwerk: nothing was played from ") + c.file), std::string::npos)
            << result.err;
    }
}

TEST(ToolPlayFileCommand, ShowsWhatRelease14AddedToItsDebugLog) {
    TempDir dir;
    dir.Write("Assets/Pellmore/Tonwerk/merrow_Tonwerk.Debug.txt", "1:2:3 >> An older run.\r\n");
    const ToolResult result = RunTool(ToolRun{{"play-file", "--release", "1.4", "missing.wav"}, dir.Path(), {}});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(">> Loading failed.\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("debug log: "), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("An older run."), std::string::npos) << result.err;
}

// ---------------------------------------------------------------- play: the example horn set

struct ExampleSound {
    int index;
    std::vector<const char*> files;  // in the order they must play
};

void PrintTo(const ExampleSound& c, std::ostream* out) { *out << "sound " << c.index; }

class ToolPlayExample : public ::testing::TestWithParam<std::tuple<std::string, ExampleSound>> {};

TEST_P(ToolPlayExample, PlaysThePhasesInOrderOneAfterTheOther) {
    const auto& [release, sound] = GetParam();
    TempDir dir;
    const std::string trace = dir / "trace.txt";
    const ToolResult result = RunTool(ToolRun{
        {"play", "--release", release, "--root", ExampleRoot(), "Loco", "Horn", "Set1", std::to_string(sound.index)},
        dir.Path(),
        {{"TONWERK_AUDIO_TRACE", trace}}});
    EXPECT_EQ(result.exitCode, 0) << result.err;

    const std::vector<TracedVoice> voices = TracedVoices(trace);
    ASSERT_EQ(voices.size(), sound.files.size()) << ReadText(trace);
    std::string said;
    for (std::size_t i = 0; i < voices.size(); ++i) {
        const std::string file = ExampleRoot() + kHornFiles + sound.files[i];
        EXPECT_EQ(voices[i].shape, *FileShape(file)) << "phase " << i << " should be " << sound.files[i];
        EXPECT_GT(voices[i].endLine, voices[i].startLine) << sound.files[i] << " did not play to its end";
        if (i > 0) {
            EXPECT_GT(voices[i].startLine, voices[i - 1].endLine) << "phases overlap";
        }
        said += std::string("playing Files/") + sound.files[i] + " (";
    }
    // The plain progress lines name the files in the same order.
    std::string shown;
    for (std::size_t at = result.err.find("playing "); at != std::string::npos;
         at = result.err.find("playing ", at + 1)) {
        shown += result.err.substr(at, result.err.find('(', at) - at + 1);
    }
    EXPECT_EQ(shown, said) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Set1, ToolPlayExample,
    ::testing::Combine(::testing::Values(kRelease13, kRelease14),
                       ::testing::Values(ExampleSound{0, {"horn_pre.wav", "horn_main.wav", "horn_post.ogg"}},
                                         ExampleSound{1, {"bell.wav"}},
                                         // reverb and position change nothing that is played
                                         ExampleSound{5, {"horn_pre.wav", "horn_main.wav", "horn_post.ogg"}},
                                         ExampleSound{6, {"horn_short.ogg"}})),
    [](const auto& info) {
        return ReleaseName(std::get<0>(info.param)) + "Sound" + std::to_string(std::get<1>(info.param).index);
    });

TEST(ToolPlayCommand, OnATerminalEachFileHasABarThatEndsDone) {
    const ToolResult result = RunTool(ToolRun{{"play", "--root", ExampleRoot(), "Loco", "Horn", "Set1", "0"},
                                              {},
                                              {{"TERM", "xterm"}},
                                              /*terminal=*/true});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    // Lines are redrawn in place: cursor up, clear the line.
    EXPECT_NE(result.out.find("\x1b[2K"), std::string::npos) << result.out;
    for (const char* line : {"Files/horn_pre.wav  [########################]  0.4 s  done",
                             "Files/horn_main.wav  [########################]  0.8 s  done",
                             "Files/horn_post.ogg  [########################]  0.5 s  done"}) {
        EXPECT_NE(result.out.find(line), std::string::npos) << line << "\n" << result.out;
    }
    EXPECT_EQ(result.out.find("playing Files/"), std::string::npos) << "plain lines on a terminal";
}

TEST(ToolPlayCommand, MissingConfigurationSaysWhereItLooked) {
    const ToolResult result = RunTool({"play", "--root", ExampleRoot(), "Loco", "Horn", "Set9", "0"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(
                  "tonwerk: nothing was played: there is no Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set9.xml in " +
                  fs::canonical(ExampleRoot()).string()),
              std::string::npos)
        << result.err;
}

TEST(ToolPlayCommand, PrefixMakesTheFiveArgumentCall) {
    TempDir dir;
    dir.Write("Assets/MyMaker/MyPack/Tonwerk/F1/F2/N.xml",
              "<Tonwerk><Sounds><Sound index=\"3\" main=\"a.wav\"/></Sounds></Tonwerk>");
    soundgen::Tone tone;
    tone.seconds = 0.2;
    WriteSound(dir, "Assets/MyMaker/MyPack/Tonwerk/F1/F2/Files/a.wav", soundgen::PcmWav(tone));
    for (const char* release : {"1.3", "1.4"}) {
        const std::string trace = dir / (std::string("trace") + release);
        const ToolResult result =
            RunTool(ToolRun{{"play", "--release", release, "--prefix", "MyMaker/MyPack/", "F1", "F2", "N", "3"},
                            dir.Path(),
                            {{"TONWERK_AUDIO_TRACE", trace}}});
        EXPECT_EQ(result.exitCode, 0) << release << "\n" << result.err;
        ASSERT_EQ(TracedVoices(trace).size(), 1u) << release;
        EXPECT_EQ(TracedVoices(trace)[0].shape, *FileShape(dir / "Assets/MyMaker/MyPack/Tonwerk/F1/F2/Files/a.wav"));
    }
}

// ---------------------------------------------------------------- where the sound goes

struct OutputCase {
    const char* name;
    std::optional<std::string> audio;  // TONWERK_AUDIO; nullopt: unset
    std::vector<std::string> extra;    // more arguments
    const char* said;
    const char* file;  // the WAV file expected in the start folder; null: none
};

void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

class ToolOutputChoice : public ::testing::TestWithParam<OutputCase> {};

TEST_P(ToolOutputChoice, SaysWhereTheSoundGoesAndPutsFilesInTheStartFolder) {
    const OutputCase& c = GetParam();
    TempDir dir;
    soundgen::Tone tone;
    tone.seconds = 0.2;
    WriteSound(dir, "game/Assets/tone.wav", soundgen::PcmWav(tone));
    std::vector<std::string> args{"play-file", "--root", "game", "Assets/tone.wav"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ToolResult result = RunTool(ToolRun{args, dir.Path(), {{"TONWERK_AUDIO", c.audio}}});
    if (result.err.find("Playing through the audio device.") != std::string::npos && !c.audio) {
        GTEST_SKIP() << "this machine has an audio device";
    }
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    if (c.file) {
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const std::optional<Mix> mix = ReadMix(dir / c.file);
        ASSERT_TRUE(mix) << c.file << " is missing or incomplete";
        EXPECT_NEAR(Analyse(*mix).seconds, tone.seconds, 0.03);
        EXPECT_FALSE(fs::exists(dir / ("game/" + std::string(c.file)))) << "written into the root folder";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ToolOutputChoice,
    ::testing::Values(
        OutputCase{"NoDevice",
                   std::nullopt,
                   {},
                   "No audio device found; writing the sound to tonwerk-output.wav.",
                   "tonwerk-output.wav"},
        OutputCase{
            "OutWinsOverTheVariable", "null", {"--out", "mine.wav"}, "Writing the sound to mine.wav.", "mine.wav"},
        OutputCase{"VariableWithRelativeFile", "wav:theirs.wav", {}, "Writing the sound to theirs.wav.", "theirs.wav"},
        OutputCase{"Null", "null", {}, "Playing silently (TONWERK_AUDIO=null).", nullptr},
        OutputCase{"None", "none", {}, "No audio output (TONWERK_AUDIO=none); nothing will be heard.", nullptr}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tonwerk::testing

namespace tonwerk::testing {
namespace {

// --out renders as fast as the playback allows; what it writes is sample for sample what a
// real-time capture of the same request holds. The short rows play while the request's 50 ms
// pause still runs, where the offline clock moves for the pausing thread.
struct RenderCase {
    const char* name;
    std::vector<std::string> request;  // the subcommand and its arguments, without --root and --out
    bool exampleRoot;                  // else the temporary folder with the short sounds
};

void PrintTo(const RenderCase& c, std::ostream* out) { *out << c.name; }

const std::string kShortSet = "Assets/Merrow/Tonwerk/Tonwerk/Loco/Short/";

// Three phases of 40 ms: the first join falls inside the 50 ms pause. WAV files load in far
// less than a phase lasts, so the real-time capture joins them on the frame as well.
void WriteShortSounds(const TempDir& dir) {
    dir.Write(kShortSet + "Set.xml",
              "<Tonwerk><Sounds><Main file=\"b.wav\"><file>b.wav</file></Main>"
              "<Sound index=\"0\" pre=\"a.wav\" main=\"b.wav\" post=\"c.wav\"/></Sounds></Tonwerk>");
    WriteSound(dir, kShortSet + "Files/a.wav", soundgen::PcmWav({440.0, 0.04, 22050, 1, 16, 0.5}));
    WriteSound(dir, kShortSet + "Files/b.wav", soundgen::PcmWav({550.0, 0.04, 44100, 2, 8, 0.5}));
    WriteSound(dir, kShortSet + "Files/c.wav", soundgen::PcmWav({660.0, 0.04, 48000, 2, 16, 0.5}));
    WriteSound(dir, "blip.wav", soundgen::PcmWav({880.0, 0.01, 11025, 1, 16, 0.5}));
}

class ToolRender : public ::testing::TestWithParam<std::tuple<std::string, RenderCase>> {};

TEST_P(ToolRender, OutFileHoldsTheSamplesOfARealTimeCapture) {
    const auto& [release, c] = GetParam();
    TempDir dir;
    WriteShortSounds(dir);
    std::vector<std::string> play = c.request;
    play.insert(play.end(), {"--root", c.exampleRoot ? ExampleRoot() : dir.Path(), "--release", release});
    std::vector<std::string> rendered = play;
    rendered.insert(rendered.end(), {"--out", dir / "rendered.wav"});
    const ToolResult offline = RunTool(ToolRun{rendered, dir.Path(), {}});
    ASSERT_EQ(offline.exitCode, 0) << offline.err;
    const std::string a = ReadText(dir / "rendered.wav");
    EXPECT_GT(a.size(), 44u + 400u * 4);
    // A real-time capture joins its 40 ms phases on the frame only when each loads within the
    // phase before; a busy machine (a sanitizer build on two cores) can make one late. So up to
    // three captures are taken, and one of them must be the render, sample for sample.
    std::string b;
    for (int attempt = 0; attempt < 3 && b != a; ++attempt) {
        const ToolResult live = RunTool(ToolRun{play, dir.Path(), {{"TONWERK_AUDIO", "wav:" + (dir / "live.wav")}}});
        ASSERT_EQ(live.exitCode, 0) << live.err;
        b = ReadText(dir / "live.wav");
    }
    EXPECT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b) << "the rendered file differs from the real-time capture";
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ToolRender,
    ::testing::Combine(::testing::Values(kRelease13, kRelease14),
                       ::testing::Values(RenderCase{"ExampleHorn", {"play", "Loco", "Horn", "Set1", "0"}, true},
                                         RenderCase{
                                             "PhasesShorterThanThePause", {"play", "Loco", "Short", "Set", "0"}, false},
                                         RenderCase{"FileShorterThanThePause", {"play-file", "blip.wav"}, false})),
    [](const auto& info) { return ReleaseName(std::get<0>(info.param)) + std::get<1>(info.param).name; });

// Without a sound server the tool says why the device cannot be opened, in SDL's words, and
// what to do instead.
TEST(ToolDevice, ADeviceThatCannotBeOpenedIsExplained) {
    TempDir dir;
    soundgen::Tone tone;
    WriteSound(dir, "Assets/tone.wav", soundgen::PcmWav(tone));
    const ToolResult result = RunTool(ToolRun{{"play-file", "Assets/tone.wav"},
                                              dir.Path(),
                                              {{"TONWERK_AUDIO", "device"}, {"SDL_AUDIODRIVER", "no-such-driver"}}});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("The audio device cannot be opened: SDL cannot start its audio: "), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("no-such-driver"), std::string::npos) << "SDL's own words: " << result.err;
    EXPECT_NE(result.err.find("TONWERK_AUDIO=wav:FILE"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("TONWERK_AUDIO=null"), std::string::npos) << result.err;
}

// ALSA, which SDL loads, prints its own lines for a missing card; only the tool's explanation
// is shown, with SDL's words in it.
TEST(ToolDevice, NoDeviceShowsOnlyTheToolsMessage) {
    TempDir dir;
    WriteSound(dir, "Assets/tone.wav", soundgen::PcmWav(soundgen::Tone{}));
    dir.Write("asound.conf",
              "pcm.!default { type hw card \"NoSuchCard\" }\nctl.!default { type hw card \"NoSuchCard\" }\n");
    const ToolResult result = RunTool(
        ToolRun{{"play-file", "Assets/tone.wav"},
                dir.Path(),
                {{"TONWERK_AUDIO", "device"}, {"SDL_AUDIODRIVER", "alsa"}, {"ALSA_CONFIG_PATH", dir / "asound.conf"}}});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("The audio device cannot be opened: SDL cannot open the default audio device: ALSA"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("ALSA lib"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.rfind("The audio device cannot be opened", 0), 0u) << "the first line is the tool's\n"
                                                                            << result.err;
}

}  // namespace
}  // namespace tonwerk::testing
