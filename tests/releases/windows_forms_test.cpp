// Names in the forms that Windows reads as a device, a drive or a stream, as a configuration
// gives them and as a script's texts build a location: each row runs against both modules in the
// stock interpreter and must end exactly as the same request for a name that is not there (what
// plays, the boxes of 1.3 and the log of 1.4). Where the file system allows it, the hostile name exists and holds a
// sound, so that only the rule keeps it out; the legitimate rows beside them must play.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/releases/releases_fixture.h"
#include "tests/support/lua_interpreter.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tonwerk::testing;

// The Files folder of a location whose first folder is folder1.
std::string FilesOf(const std::string& folder1) { return "Assets/Merrow/Tonwerk/Tonwerk/" + folder1 + "/Horn/Files/"; }

struct Outcome {
    std::vector<std::string> played;
    std::string out;
    std::string err;
    std::vector<std::string> log;
};

bool operator==(const Outcome& a, const Outcome& b) {
    return a.played == b.played && a.out == b.out && a.err == b.err && a.log == b.log;
}

bool operator!=(const Outcome& a, const Outcome& b) { return !(a == b); }

void PrintTo(const Outcome& o, std::ostream* out) {
    *out << "played {";
    for (const auto& file : o.played) *out << " " << file;
    *out << " } out \"" << o.out << "\" err \"" << o.err << "\" log {";
    for (const auto& line : o.log) *out << " " << line;
    *out << " }";
}

// Writes the example sounds and runs script against the module, on the null output.
Outcome RunRequest(const TempDir& dir, Release release, const std::string& script) {
    const std::string trace = dir / "trace.txt";
    dir.Write("trace.txt", "");
    dir.Write(kLogFile, "");
    const std::string module = release == Release::R13 ? Release13Module() : Release14Module();
    std::string code;
    for (const char* name : {"merrow_PlaySoundFile", "merrow_ExistsSoundFile"}) code += LoadFunctionCode(module, name);
    code += LuaHelpers(trace) + script + "\nsettle()\nprint(\"alive\")\n";
    InterpreterOptions options;
    options.workingDirectory = dir.Path();
    options.timeout = std::chrono::seconds(60);
    options.environment = {{"TONWERK_AUDIO", "null"}, {"TONWERK_AUDIO_TRACE", trace}};
    const auto result = RunLua(Interpreter::Lua51, code, options);
    Outcome outcome;
    EXPECT_TRUE(result.Succeeded()) << Describe(result);
    const std::string alive = "alive\n";
    EXPECT_TRUE(result.out.size() >= alive.size() && result.out.substr(result.out.size() - alive.size()) == alive)
        << result.out;
    outcome.out = result.out;
    outcome.err = result.err;
    outcome.played = ReadPlayed(trace).files;
    outcome.log = LogMessages(dir / kLogFile);
    return outcome;
}

// ------------------------------------------------------------ names in a configuration

struct NameCase {
    const char* name;
    const char* file;     // as the configuration's pre attribute gives it
    const char* planted;  // where the fixture puts b.wav's bytes (Linux allows these names); or null
    bool plays;           // the name is legitimate: b.wav plays before a.wav
};

// The spellings that Windows still reads as a device or a stream; the plain forms of each
// (UNC, device paths, drives, "nul.wav", "a.wav:x", a link out) are in windows_names_test.cpp.
const NameCase kNameCases[] = {
    {"Plain", "b.wav", nullptr, true},
    {"DotDotInsideTheTree", "sub\\..\\b.wav", nullptr, true},
    {"DeviceNameInAnyCase", "pRn.wav", "pRn.wav", false},
    {"DeviceNameWithTwoExtensions", "Aux.txt.wav", "Aux.txt.wav", false},
    {"DeviceNameWithTrailingBlank", "COM1 .wav", "COM1 .wav", false},
    {"DeviceNameWithSuperscript", "com\xC2\xB9.wav", "com\xC2\xB9.wav", false},
    {"ConsoleBuffer", "CONOUT$\\b.wav", "CONOUT$/b.wav", false},
    {"StreamOfAFolder", "sub:x\\b.wav", "sub:x/b.wav", false},
    {"StreamOfTheDataType", "b.wav::$DATA", "b.wav::$DATA", false},
    {"DriveJoinedBehindAFolder", "sub\\C:b.wav", "sub/C:b.wav", false},
};

class ConfiguredNames : public ::testing::TestWithParam<std::tuple<NameCase, Release>> {};

TEST_P(ConfiguredNames, AHostileNameIsAMissingFile) {
    const NameCase& c = std::get<0>(GetParam());
    const Release release = std::get<1>(GetParam());
    TempDir dir;
    WriteSoundFiles(dir);
    dir.MakeDir(std::string(kFilesFolder) + "sub");
    dir.MakeDir("Assets/Pellmore/Tonwerk");
#ifndef _WIN32
    if (c.planted)
        dir.Write(std::string(kFilesFolder) + c.planted, ReadFile(dir / (std::string(kFilesFolder) + "b.wav")));
#endif
    const std::string config = std::string(kPlayFolder) + "Set1.xml";
    const auto request = [&](const std::string& file) {
        dir.Write(config, "<Tonwerk><Sounds><Sound pre=\"" + file + "\" main=\"a.wav\"/></Sounds></Tonwerk>");
        return RunRequest(dir, release, R"(play(merrow_PlaySoundFile, "Loco", "Horn", "Set1", 0))");
    };
    const Outcome missing = request("missing.wav");
    ASSERT_EQ(missing.played, std::vector<std::string>{"a.wav"});
    const Outcome outcome = request(c.file);
    if (c.plays) {
        EXPECT_EQ(outcome.played, (std::vector<std::string>{"b.wav", "a.wav"})) << c.file;
        EXPECT_NE(outcome, missing);
    } else {
        EXPECT_EQ(outcome, missing) << c.file;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ConfiguredNames,
                         ::testing::Combine(::testing::ValuesIn(kNameCases),
                                            ::testing::Values(Release::R13, Release::R14)),
                         CaseAndReleaseName());

// ------------------------------------------------------------ locations from a script

struct LocationCase {
    const char* name;
    const char* folder1;  // the script's first location text
    const char* config;   // its configuration name
    const char* planted;  // where the fixture puts a configuration and its sounds, as folder1; or null
    bool plays;
};

const LocationCase kLocationCases[] = {
    {"Plain", "Loco", "Set1", nullptr, true},
    {"DotDotInsideTheTree", "Loco\\..\\Loco", "Set1", nullptr, true},
    {"DeviceNameAsFolder", "CON", "Set1", "CON", false},
    {"DeviceNameAsConfiguration", "Loco", "aux", nullptr, false},
    {"DriveRelativeFolder", "C:Loco", "Set1", "C:Loco", false},
    {"StreamOfTheConfiguration", "Loco", "Set1.xml:x", nullptr, false},
};

class ScriptLocations : public ::testing::TestWithParam<std::tuple<LocationCase, Release>> {};

TEST_P(ScriptLocations, AHostileLocationIsAMissingConfiguration) {
    const LocationCase& c = std::get<0>(GetParam());
    const Release release = std::get<1>(GetParam());
    TempDir dir;
    dir.MakeDir("Assets/Pellmore/Tonwerk");
    const char* const xml = R"(<Tonwerk><Sounds><Sound main="a.wav"/></Sounds></Tonwerk>)";
    std::vector<std::string> folders = {"Loco"};
    std::vector<std::string> configs = {"Set1"};
#ifndef _WIN32
    // Where the file system allows them, the hostile places hold a configuration that plays.
    if (c.planted) folders.push_back(c.planted);
    if (std::string(c.config) != "Set1") configs.push_back(c.config);
#endif
    for (const std::string& folder1 : folders) {
        WriteSoundFiles(dir, FilesOf(folder1));
        for (const std::string& config : configs) {
            dir.Write("Assets/Merrow/Tonwerk/Tonwerk/" + folder1 + "/Horn/" + config + ".xml", xml);
            dir.Write("Assets/Merrow/Tonwerk/" + folder1 + "/Horn/" + config + ".xml", xml);
        }
    }
    const auto request = [&](const std::string& folder1, const std::string& config) {
        const std::string f = LuaLiteral(folder1), n = LuaLiteral(config);
        return RunRequest(dir, release,
                          "play(merrow_PlaySoundFile, " + f + ", \"Horn\", " + n + ", 0)\n" +
                              "show(merrow_ExistsSoundFile(" + f + ", \"Horn\", " + n + "))");
    };
    const Outcome missing = request("Missing", "Set1");
    ASSERT_TRUE(missing.played.empty());
    const Outcome outcome = request(c.folder1, c.config);
    if (c.plays) {
        EXPECT_EQ(outcome.played, std::vector<std::string>{"a.wav"});
        EXPECT_NE(outcome, missing);
    } else {
        EXPECT_EQ(outcome, missing) << c.folder1 << " " << c.config;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ScriptLocations,
                         ::testing::Combine(::testing::ValuesIn(kLocationCases),
                                            ::testing::Values(Release::R13, Release::R14)),
                         CaseAndReleaseName());

}  // namespace
