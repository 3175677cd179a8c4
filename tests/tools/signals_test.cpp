// Ctrl-C and SIGTERM stop a long sound at once on every output, the device included, and the
// tool exits as shells expect of a stopped program (130, 143); a WAV file being written stays
// valid. The device runs under SDL's dummy driver on a pseudo-terminal, as a user's would.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/tools/sound_facts.h"
#include "tests/tools/tool_process.h"
#include "tools/soundgen/soundgen.h"

namespace tonwerk::testing {
namespace {

struct StopCase {
    const char* name;
    const char* audio;  // TONWERK_AUDIO
    bool script;        // through run and a script (its --out is written in real time)
    bool out;           // --out out.wav
    int signal;
    int exitCode;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class ToolStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(ToolStop, ASignalStopsTheLongSoundAndExitsWithItsCode) {
    const StopCase& c = GetParam();
    TempDir dir;
    soundgen::Tone tone;
    tone.seconds = 60;  // far longer than any run of this test
    const soundgen::Bytes wav = soundgen::PcmWav(tone);
    dir.Write("Assets/long.wav", std::string(wav.begin(), wav.end()));
    dir.Write("play.lua", "merrow_PlaySingleSoundFile('Assets/long.wav')\n");
    std::vector<std::string> args = c.script ? std::vector<std::string>{"run", "play.lua"}
                                             : std::vector<std::string>{"play-file", "Assets/long.wav"};
    if (c.out) args.insert(args.begin() + 1, {"--out", "out.wav"});
    ToolRun run;
    run.args = args;
    run.directory = dir.Path();
    run.environment = {{"TONWERK_AUDIO", std::string(c.audio)}, {"SDL_AUDIODRIVER", "dummy"}};
    run.terminal = true;
    run.stopWhenSeen = "long.wav";
    run.stopSignal = c.signal;
    const ToolResult result = RunTool(run);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.out;
    if (c.out) {
        const std::optional<Mix> mix = ReadMix(dir / "out.wav");
        ASSERT_TRUE(mix) << "out.wav is not a complete WAV file";
        EXPECT_LT(mix->samples.size(), static_cast<std::size_t>(tone.seconds * mix->rate)) << "played to its end";
        // What played until the signal took the place of out.wav: no temporary file is left.
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "Assets" || name == "play.lua" || name == "out.wav") << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, ToolStop,
                         ::testing::Values(StopCase{"NullInterrupted", "null", false, false, SIGINT, 130},
                                           StopCase{"NullTerminated", "null", false, false, SIGTERM, 143},
                                           StopCase{"DeviceInterrupted", "device", false, false, SIGINT, 130},
                                           StopCase{"DeviceTerminated", "device", true, false, SIGTERM, 143},
                                           StopCase{"ScriptWritingAFileInterrupted", "null", true, true, SIGINT, 130}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tonwerk::testing
