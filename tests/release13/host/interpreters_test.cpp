// The release 1.3 module loaded into the stock lua5.1 and luajit interpreters, playing into the
// null output with a trace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/release13/audio/test_helpers.h"
#include "tests/support/lua_interpreter.h"
#include "tests/support/md5.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trace.h"
#include "tools/soundgen/soundgen.h"

namespace {

using namespace tonwerk::soundgen;
using tonwerk::testing::Interpreter;
using tonwerk::testing::Md5Hex;
using tonwerk::testing::ReadTrace;

// From here on the third, fourth and fifth members show up again as the rate, channel count and
// sample width that the trace reports for the voice.
const Tone kA{440, 0.1, 22050, 1, 16, 0.5};
const Tone kB{330, 0.2, 44100, 2, 16, 0.5};  // as Ogg Vorbis
// This file is only ever the first of two arguments, so it must exist and be playable for its
// absence from the trace to prove anything.
const Tone kC{550, 0.05, 8000, 1, 8, 0.5};

// Waits, from Lua, until the trace holds n lines of a kind.
const std::string kWaitCode = std::string(tonwerk::testing::kLuaTraceCount) + tonwerk::testing::kLuaPause +
                              R"(local function waitFor(kind, n)
  local deadline = os.time() + 30
  while count(kind) < n do
    if os.time() > deadline then error("timed out waiting for " .. kind) end
    pause(0.02)
  end
end
)";

// The search resumes one character after the start of the last match, so overlapping matches count
// too: "aa" occurs twice in "aaa".
int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The parameter picks the stock interpreter, so each test below runs once per entry of
// kInterpreters.
class Interpreters : public ::testing::TestWithParam<Interpreter> {};

TEST_P(Interpreters, PlayAWavAndAnOggIntoTheNullOutput) {
    tonwerk::testing::TempDir dir;
    // The files are written before the interpreter starts, under names relative to the directory
    // it will run in, because the script passes the same relative names.
    for (const auto& [name, bytes] :
         {std::pair{"snd/a.wav", PcmWav(kA)}, std::pair{"snd/b.ogg", ToneOgg(kB)}, std::pair{"snd/c.wav", PcmWav(kC)}})
        dir.Write(name, std::string(bytes.begin(), bytes.end()));
    const std::string trace = dir / "trace.txt";

    // The script is assembled in order: load the function, declare trace, then the waiting
    // helpers. A Lua function sees only the locals declared above it, so trace has to stand ahead
    // of kWaitCode. Waiting for the first release before the second call keeps the two sounds
    // apart, which is what lets the checks below treat index 0 as a.wav and index 1 as b.ogg.
    const std::string code =
        tonwerk::testing::LoadFunctionCode(tonwerk::testing::Release13Module(), "merrow_PlaySingleSoundFile") +
        "\nlocal trace = " + tonwerk::testing::LuaLiteral(trace) + "\n" + kWaitCode + R"(
assert(select('#', merrow_PlaySingleSoundFile("snd/a.wav")) == 0)
waitFor("release", 1)
-- A wrong count shows its message, then plays the last argument.
assert(select('#', merrow_PlaySingleSoundFile("snd/c.wav", "snd/b.ogg")) == 0)
waitFor("release", 2)
print("done")
)";
    tonwerk::testing::InterpreterOptions options;
    options.workingDirectory = dir.Path();
    // The module writes its trace to the same path that the script polls and that ReadTrace opens
    // after the interpreter has exited.
    options.environment = {{"TONWERK_AUDIO", "null"}, {"TONWERK_AUDIO_TRACE", trace}};
    const auto result = tonwerk::testing::RunLua(GetParam(), code, options);
    ASSERT_TRUE(result.Succeeded()) << tonwerk::testing::Describe(result);
    EXPECT_EQ(result.out, "done\n");

    const auto voices = ReadTrace(trace, "voice");
    ASSERT_EQ(voices.size(), 2u);
    // The first two fields are skipped here. Field 0 is used further down to tie each submit to
    // its voice.
    EXPECT_EQ(std::vector<std::string>(voices[0].fields.begin() + 2, voices[0].fields.end()),
              (std::vector<std::string>{"1", "1", "22050", "16"}));
    EXPECT_EQ(std::vector<std::string>(voices[1].fields.begin() + 2, voices[1].fields.end()),
              (std::vector<std::string>{"1", "2", "44100", "16"}));
    const auto submits = ReadTrace(trace, "submit");
    // Two submits for three files: each sound arrives as one buffer, and c.wav is not played at
    // all.
    ASSERT_EQ(submits.size(), 2u);
    const Bytes wav = TonePcm(kA);
    // Vorbis is lossy, so the expected bytes come from decoding the written file. TonePcm(kB)
    // would not match them, whereas the WAV data can be regenerated exactly from kA.
    const Bytes ogg = tonwerk::testing::DecodeOgg(dir / "snd/b.ogg");
    // A submit line carries the voice, the byte count and the MD5 of the data, so a match proves
    // both the content and the voice it went to.
    EXPECT_EQ(submits[0].fields,
              (std::vector<std::string>{voices[0].fields[0], std::to_string(wav.size()), Md5Hex(wav)}));
    EXPECT_EQ(submits[1].fields,
              (std::vector<std::string>{voices[1].fields[0], std::to_string(ogg.size()), Md5Hex(ogg)}));
    EXPECT_EQ(ReadTrace(trace, "end").size(), 2u);
    EXPECT_EQ(ReadTrace(trace, "destroy").size(), 2u);

    EXPECT_EQ(Occurrences(result.err, "merrow_Tonwerk: Invalid arg num. Requested 1 and got 2.\n"), 1) << result.err;
    // The looser search also has to give 1, which rules out a message with other numbers from the
    // call that had a single argument.
    EXPECT_EQ(Occurrences(result.err, "Invalid arg num"), 1) << result.err;
}

TEST_P(Interpreters, ExitingWhileASoundPlaysEndsCleanly) {
    // The interpreter unloads the module when it closes its state; the playback thread is
    // still inside the module's code then.
    tonwerk::testing::TempDir dir;
    // Two seconds of sound against a script that ends right after the call, so the interpreter
    // closes while playback is under way.
    const Bytes file = PcmWav(Tone{220, 2.0, 22050, 1, 16, 0.5});
    dir.Write("snd/long.wav", std::string(file.begin(), file.end()));
    const std::string code =
        tonwerk::testing::LoadFunctionCode(tonwerk::testing::Release13Module(), "merrow_PlaySingleSoundFile") +
        "\nmerrow_PlaySingleSoundFile('snd/long.wav')\n";
    tonwerk::testing::InterpreterOptions options;
    options.workingDirectory = dir.Path();
    options.environment = {{"TONWERK_AUDIO", "null"}};
    const auto result = tonwerk::testing::RunLua(GetParam(), code, options);
    EXPECT_TRUE(result.Succeeded()) << tonwerk::testing::Describe(result);
}

INSTANTIATE_TEST_SUITE_P(Stock, Interpreters, ::testing::ValuesIn(tonwerk::testing::kInterpreters),
                         [](const auto& info) {
                             std::string name = tonwerk::testing::InterpreterName(info.param);
                             // Test names may hold only letters, digits and underscores, so a name
                             // like lua5.1 has to become lua5_1.
                             for (char& ch : name)
                                 if (ch == '.') ch = '_';
                             return name;
                         });

}  // namespace
