// Both delivered modules loaded into one interpreter process, all six functions of each: every
// function must keep to its own release although the other release lives in the same process
// and plays to the same output.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tests/releases/releases_fixture.h"
#include "tests/support/lua_interpreter.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tonwerk::testing;
using tonwerk::testing::Interpreter;

// Lua code that loads the six functions of both modules into the tables r13 and r14.
std::string LoadBothCode() {
    return "local names = {'merrow_PlaySoundFile', 'merrow_PlaySingleSoundFile', 'merrow_ExistsSoundFile',\n"
           "  'merrow_GetNumOfPlayIndices', 'merrow_GetMaxPlayIndex', 'merrow_GetSoundFileNameOfSlot'}\n"
           "local function loadAll(path)\n"
           "  local t = {}\n"
           "  for _, name in ipairs(names) do t[name] = assert(package.loadlib(path, name)) end\n"
           "  return t\n"
           "end\n"
           "local r13 = loadAll(" +
           tonwerk::testing::LuaLiteral(tonwerk::testing::Release13Module()) +
           ")\n"
           "local r14 = loadAll(" +
           tonwerk::testing::LuaLiteral(tonwerk::testing::Release14Module()) +
           ")\n"
           "for _, name in ipairs(names) do assert(r13[name] ~= r14[name], name) end\n";
}

class SideBySide : public ::testing::TestWithParam<Interpreter> {
protected:
    void SetUp() override {
        WriteSoundFiles(dir);
        dir.MakeDir("Assets/Pellmore/Tonwerk");
        // 1.3 reads the attribute, 1.4 the child element.
        dir.Write(std::string(kPlayFolder) + "Set1.xml",
                  R"(<Tonwerk><Sounds><Main file="attr.wav"><file>child.wav</file></Main><Sound/></Sounds></Tonwerk>)");
        dir.Write(std::string(kQueryFolder) + "Set1.xml",
                  R"(<Tonwerk><Sounds><Sound index="4" main="a.wav"/><Sound main="b.wav"/>)"
                  R"(<Sound index="2" main="c.wav"/></Sounds></Tonwerk>)");
    }

    tonwerk::testing::InterpreterResult Run(const std::string& body) {
        tonwerk::testing::InterpreterOptions options;
        options.workingDirectory = dir.Path();
        options.environment = {{"TONWERK_AUDIO", "null"}, {"TONWERK_AUDIO_TRACE", trace}};
        return tonwerk::testing::RunLua(GetParam(), LoadBothCode() + LuaHelpers(trace) + body, options);
    }

    tonwerk::testing::TempDir dir;
    const std::string trace = dir / "trace.txt";
};

TEST_P(SideBySide, EachFunctionKeepsToItsRelease) {
    const auto result = Run(R"(
        -- The same configuration from both at once: two engines, two different phase defaults.
        assert(select('#', r13.merrow_PlaySoundFile("Loco", "Horn", "Set1", 0)) == 0)
        assert(select('#', r14.merrow_PlaySoundFile("Loco", "Horn", "Set1", 0)) == 0)
        settle()
        for _, release in ipairs({r13, r14}) do
          show(release.merrow_ExistsSoundFile("Loco", "Horn", "Set1"))
          show(release.merrow_GetNumOfPlayIndices("Loco", "Horn", "Set1"))
          show(release.merrow_GetMaxPlayIndex("Loco", "Horn", "Set1"))
          show(release.merrow_GetSoundFileNameOfSlot("Loco", "Horn", "Set1", 5))
        end
        -- Upper-case extension: only 1.4 plays it.
        play(r13.merrow_PlaySingleSoundFile, FILES .. "horn.WAV")
        play(r14.merrow_PlaySingleSoundFile, FILES .. "horn.WAV")
        -- Two arguments: 1.3 shows its box and plays the last, 1.4 does nothing.
        play(r13.merrow_PlaySingleSoundFile, FILES .. "a.wav", FILES .. "b.wav")
        play(r14.merrow_PlaySingleSoundFile, FILES .. "a.wav", FILES .. "c.wav")
        -- A missing file: only 1.4 logs it.
        play(r13.merrow_PlaySingleSoundFile, FILES .. "missing.wav")
        play(r14.merrow_PlaySingleSoundFile, FILES .. "missing.wav")
        print("done")
    )");
    ASSERT_TRUE(result.Succeeded()) << tonwerk::testing::Describe(result);
    EXPECT_EQ(result.out,
              "1\t1\n1\t3\n1\t4\n1\tb.wav\n"
              "0\tnil\n0\tnil\n0\tnil\n0\tnil\n"
              "done\n");
    EXPECT_TRUE(std::regex_match(result.err, std::regex(WavBoxes(1) + SingleFileBox(2) + WavBoxes(1)))) << "stderr:\n"
                                                                                                        << result.err;

#ifdef _WIN32
    // Each DLL carries its own platform layer and output, whose ids start at 1 as well: in the
    // one trace both write, only the voices' rates tell which files played.
    std::vector<std::string> rates;
    for (const TraceEvent& event : ReadTrace(trace, "voice"))
        if (event.fields.size() >= 5) rates.push_back(event.fields[4]);
    std::sort(rates.begin(), rates.end());
    EXPECT_EQ(rates, (std::vector<std::string>{"11025", "22050", "24000", "32000"}))
        << "b.wav, attr.wav, child.wav and horn.WAV";
#else
    const Played played = ReadPlayed(trace);
    ASSERT_EQ(played.files.size(), 4u) << ::testing::PrintToString(played.files);
    // The first two overlap: either may start first.
    std::vector<std::string> together(played.files.begin(), played.files.begin() + 2);
    std::sort(together.begin(), together.end());
    EXPECT_EQ(together, (std::vector<std::string>{"attr.wav", "child.wav"}));
    EXPECT_NE(played.engines[0], played.engines[1]) << "both releases played on one engine";
    EXPECT_EQ(std::vector<std::string>(played.files.begin() + 2, played.files.end()),
              (std::vector<std::string>{"horn.WAV", "b.wav"}));
#endif
    EXPECT_EQ(LogMessages(dir / kLogFile), std::vector<std::string>{"Loading failed."});
}

TEST_P(SideBySide, ExitWhileBothPlayIsClean) {
    // The interpreter closes its state and unloads both modules while their threads still play.
    sg::Tone tone;
    tone.rate = 8000;
    tone.seconds = 1.0;
    const sg::Bytes wav = sg::PcmWav(tone);
    dir.Write(std::string(kFilesFolder) + "long.wav", std::string(wav.begin(), wav.end()));
    const auto result = Run(R"(
        r13.merrow_PlaySingleSoundFile(FILES .. "long.wav")
        r14.merrow_PlaySingleSoundFile(FILES .. "long.wav")
    )");
    EXPECT_TRUE(result.Succeeded()) << tonwerk::testing::Describe(result);
    // 1.3's reader may or may not have shown its boxes by then.
    EXPECT_TRUE(std::regex_match(result.err, std::regex("(merrow_Tonwerk: (Setting|Finished) audio data\\.\\.\\.\n)*")))
        << "stderr:\n"
        << result.err;
    EXPECT_EQ(LogMessages(dir / kLogFile), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Stock, SideBySide, ::testing::ValuesIn(tonwerk::testing::kInterpreters), [](const auto& info) {
    return info.param == Interpreter::Lua51 ? std::string("lua51") : std::string("luajit");
});

}  // namespace
