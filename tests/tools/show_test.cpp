// tonwerk show, run as a program on a configuration the test writes with tones it makes: the
// printed timeline (phases in play order, each starting where the one before ends, figures
// of each file, a file that does not load taking no time) for both releases, and the SVG's
// structure.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/tools/tool_process.h"
#include "tools/soundgen/soundgen.h"

namespace tonwerk::testing {
namespace {

namespace sg = tonwerk::soundgen;

// Checks the show command from outside: each test gets its own temporary folder with one
// configuration and generated sounds, runs the tool there as a process and reads back its exit
// code, its text and, where asked for, its SVG. The numbers expected in the tests follow from the
// lengths and amplitudes given to the sounds in the fixture's SetUp, and the sound index passed to
// the tool picks the situation under test. Changing a sound or a Sound element therefore means
// changing the expectations of the tests that use it. Report lines are compared word by word, the
// SVG through XPath.
const std::string kFolder = "Assets/Merrow/Tonwerk/Tonwerk/Loco/Show/";

// Both releases' forms of the defaults; sound 3 has a silent main phase, one file that is
// not there, and a name that XML must escape.
const char* const kConfiguration = R"(<?xml version="1.0" encoding="utf-8"?>
<Tonwerk>
  <Sounds>
    <Pre file="pre.wav"><file>pre.wav</file></Pre>
    <Main file="main.wav"><file>main.wav</file></Main>
    <Sound index="3" main="quiet.wav" post="post&amp;echo.ogg" postpost="gone.wav"/>
    <Sound index="4" main="gone.wav" pre="gone.wav"/>
    <Sound index="5"/>
    <Sound index="7" main="x&#27;[2J.wav"/>
    <Sound index="8" pre="silent_ends.wav" main="silent_start_and_end.wav" post="short_silence.wav"/>
    <Sound index="6" pre="../../../../../../../outside.wav" main="/tmp/../%ROOT%/outside.wav"/>
  </Sounds>
</Tonwerk>
)";

// The member folder is new for each test, since GoogleTest builds a fresh fixture object every
// time, so files written by one test are not seen by another.
class Show : public ::testing::Test {
protected:
    void SetUp() override {
        std::string configuration = kConfiguration;
        // 14 is the length of the placeholder "/tmp/../%ROOT%". Putting the temporary folder in
        // its place turns the Main file of sound 6 into an absolute path to the outside.wav
        // written below. If the placeholder's text changes, the 14 must change with it.
        configuration.replace(configuration.find("/tmp/../%ROOT%"), 14, dir.Path());
        dir.Write(kFolder + "Set.xml", configuration);
        // A configuration beside Assets, which ".." in the folder texts would reach.
        dir.Write("outside.xml", "<Tonwerk><Sounds><Sound main=\"../outside.wav\"/></Sounds></Tonwerk>\n");
        // A file beside Assets, which a configuration reaches by ".." or its absolute path.
        ASSERT_TRUE(sg::WriteFile(dir / "outside.wav", sg::PcmWav({440, 0.25, 22050, 1, 16, 0.5})));
        // Without a pre attribute a sound falls back on this file, so its 0.25 s is the start of
        // Main for sounds 3 and 5.
        Put("pre.wav", sg::PcmWav({440, 0.25, 22050, 1, 16, 0.5}));
        Put("main.wav", sg::PcmWav({440, 0.5, 44100, 2, 16, 0.25}));
        Put("quiet.wav", sg::PcmWav({440, 0.3, 11025, 1, 8, 0.0}));
        // The name on disk has a bare ampersand; the configuration spells it with an entity, which
        // the XML parser turns back into this name.
        Put("post&echo.ogg", sg::ToneOgg({440, 0.2, 22050, 1, 16, 0.5}));
        Put("silent_ends.wav", WithSilence(40, 30));
        Put("silent_start_and_end.wav", WithSilence(50, 40));
        Put("short_silence.wav", WithSilence(10, 40));
    }

    // A tone of 0.2 s at 22050 Hz between stretches of digital silence.
    static sg::Bytes WithSilence(int leadingMs, int trailingMs) {
        const sg::Tone tone{440, 0.2, 22050, 1, 16, 0.5};
        // Multiplying before dividing keeps the precision: 40 ms is 40 * 22050 / 1000 = 882
        // samples, where dividing first would give 880. Doubling comes last so that the byte count
        // stays even: 30 ms is 661 samples and 1322 bytes. An odd count would shift the 16-bit
        // samples that follow by one byte and turn the tone into noise.
        sg::Bytes pcm(static_cast<std::size_t>(leadingMs * 22050 / 1000) * 2, 0);
        sg::PutBytes(pcm, sg::TonePcm(tone));
        pcm.resize(pcm.size() + static_cast<std::size_t>(trailingMs * 22050 / 1000) * 2, 0);
        // The format chunk has to repeat what the tone was made with: PCM, one channel, 22050 Hz,
        // 16 bits.
        return sg::RiffFile({sg::FmtChunk(1, 1, 22050, 16), sg::DataChunk(pcm)});
    }

    // A failed ASSERT leaves only this function, so SetUp goes on to the next file; GoogleTest
    // then skips the test body because a fatal failure was recorded.
    void Put(const std::string& name, const sg::Bytes& bytes) {
        dir.MakeDir(kFolder + "Files");
        ASSERT_TRUE(sg::WriteFile(dir / (kFolder + "Files/" + name), bytes));
    }

    // Callers pass only what follows the root option: further options first, then the two folder
    // names, the configuration's name without .xml, and the sound index.
    ToolResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"show", "--root", dir.Path()});
        return RunTool(args);
    }

    TempDir dir;
};

// Splits at white space, so a printed value with spaces in it takes up several words, and adding a
// space to the report's layout moves the indices used by the tests.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The row of a phase: its words, from the phase's name on.
std::vector<std::string> Row(const std::string& report, const std::string& phase) {
    // The whole first word must match, which keeps "Post" from finding the PostPost row. The first
    // matching line wins, and a phase that is not listed gives an empty vector, so check the size
    // before indexing.
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> words = Words(line);
        if (!words.empty() && words[0] == phase) return words;
    }
    return {};
}

// Text that is not a number becomes 0, which is far enough from the levels expected here (-6, -9
// and -12) to fail the comparison.
double Level(const std::string& text) { return text == "-inf" ? -INFINITY : std::strtod(text.c_str(), nullptr); }

// Times are kept as text because the report must match them to the printed digit; levels are
// numbers because they are compared with a tolerance.
struct Expected {
    const char* phase;
    const char* start;
    const char* end;
    const char* duration;
    // For a sine of amplitude 0.5 the peak is 20 * log10(0.5) = -6.02, and the RMS, lower by a
    // factor of the square root of 2, is -9.03.
    double peak, rms;  // dBFS
    const char* file;
};

class ShowRelease : public Show, public ::testing::WithParamInterface<const char*> {};

TEST_P(ShowRelease, PrintsEachPhaseWhereTheOneBeforeEnds) {
    const ToolResult result = Run({"--release", GetParam(), "Loco", "Show", "Set", "3"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find(std::string("Sound 3 of ") + kFolder + "Set.xml, release " + GetParam() +
                              ": 3 phases, 0.750 s"),
              std::string::npos)
        << result.out;
    // Pre comes from the defaults, the other rows from sound 3 itself. Each start is the sum of
    // the durations before it: 0.250, then 0.250 + 0.300 = 0.550, and the last end, 0.750, is the
    // total in the heading.
    const Expected expected[] = {
        {"Pre", "0.000", "0.250", "0.250", -6.0, -9.0, "Files/pre.wav"},
        {"Main", "0.250", "0.550", "0.300", -INFINITY, -INFINITY, "Files/quiet.wav"},
        {"Post", "0.550", "0.750", "0.200", -6.0, -9.0, "Files/post&echo.ogg"},
    };
    for (const Expected& phase : expected) {
        const std::vector<std::string> row = Row(result.out, phase.phase);
        // Words 1, 3, 5 and 7 to 9 are read below, so a shorter row has to end the test here.
        ASSERT_GE(row.size(), 10u) << phase.phase << "\n" << result.out;
        EXPECT_EQ(row[1], phase.start) << phase.phase;
        EXPECT_EQ(row[3], phase.end) << phase.phase;
        EXPECT_EQ(row[5], phase.duration) << phase.phase;
        // Vorbis is lossy, and a sampled sine's peak falls a little short of the amplitude.
        if (std::isinf(phase.peak)) {
            // Compared as text, because the difference of two infinities is not a number and fits
            // no tolerance.
            EXPECT_EQ(row[7], "-inf") << phase.phase;
            EXPECT_EQ(row[8], "-inf") << phase.phase;
        } else {
            EXPECT_NEAR(Level(row[7]), phase.peak, 0.5) << phase.phase;
            EXPECT_NEAR(Level(row[8]), phase.rms, 0.5) << phase.phase;
        }
        EXPECT_EQ(row[9], phase.file) << phase.phase;
    }
    // The missing file is listed, takes no time, and nothing comes after it.
    const std::vector<std::string> missing = Row(result.out, "PostPost");
    ASSERT_GE(missing.size(), 6u) << result.out;
    EXPECT_EQ(missing[1], "NOT");
    EXPECT_NE(result.out.find("Files/gone.wav: "), std::string::npos) << result.out;
}

// Test names may not contain a dot, hence the spelled-out forms. Any value other than 1.3 is named
// Release14, so a third release needs a name of its own here or two tests would share one.
INSTANTIATE_TEST_SUITE_P(Releases, ShowRelease, ::testing::Values("1.3", "1.4"), [](const auto& info) {
    return std::string(info.param) == "1.3" ? std::string("Release13") : std::string("Release14");
});

TEST_F(Show, PlaysTheDefaultsOfASoundWithoutFilesOfItsOwn) {
    const ToolResult result = Run({"--release", "1.4", "Loco", "Show", "Set", "5"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> main = Row(result.out, "Main");
    ASSERT_GE(main.size(), 14u) << result.out;
    EXPECT_EQ(main[1], "0.250");
    EXPECT_EQ(main[3], "0.750");
    EXPECT_NEAR(Level(main[7]), -12.0, 0.5);
    // The file column holds spaces, so it arrives as five words, 9 to 13, and is joined again.
    EXPECT_EQ(main[9] + " " + main[10] + " " + main[11] + " " + main[12] + " " + main[13],
              "Files/main.wav (44100 Hz, 2 channels)");
}

TEST_F(Show, FailsWhenNoPhasePlays) {
    // Sound 4 names a missing file for both of the phases that have a default.
    const ToolResult result = Run({"Loco", "Show", "Set", "4"});
    // The report is still printed in full; only the exit code tells a caller that nothing played.
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_NE(result.out.find("0 phases, 0.000 s"), std::string::npos) << result.out;
    EXPECT_EQ(Row(result.out, "Pre")[1], "NOT") << result.out;
}

// A configuration names nothing outside the Assets folder: show neither reads nor measures it.
TEST_P(ShowRelease, LeavesFilesOutsideTheTreeAlone) {
    const ToolResult result = Run({"--release", GetParam(), "Loco", "Show", "Set", "6"});
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    for (const char* phase : {"Pre", "Main"}) {
        const std::vector<std::string> row = Row(result.out, phase);
        ASSERT_GE(row.size(), 2u) << result.out;
        EXPECT_EQ(row[1], "NOT") << result.out;
    }
    EXPECT_NE(result.out.find("outside the Assets folder"), std::string::npos) << result.out;
    // outside.wav exists and is a valid 22050 Hz file, so its rate would appear in the report if
    // the tool had measured it.
    EXPECT_EQ(result.out.find("22050 Hz"), std::string::npos) << result.out;
}

// Names from content reach the terminal with their control characters written out.
TEST_F(Show, WritesControlCharactersOut) {
    const ToolResult result = Run({"Loco", "Show", "Set", "7"});
    EXPECT_EQ(result.exitCode, 0) << "its Pre phase plays";
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << result.out;
    // The character reference 27 in the configuration is the escape character, 1B in hexadecimal.
    // The doubled backslash asks for the four visible characters \x1B in the output.
    EXPECT_NE(result.out.find("Files/x\\x1B[2J.wav"), std::string::npos) << result.out;
}

// Digital silence where phases meet is heard as a gap although the join has none: the picture
// shades it from 20 ms on, at joins only (not before the first phase or after the last).
TEST_F(Show, ShadesTheSilenceAtEachJoin) {
    const std::string svg = dir / "gaps.svg";
    const ToolResult result = Run({"--svg", svg, "Loco", "Show", "Set", "8"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(svg.c_str()));
    std::vector<std::string> shaded;
    for (const pugi::xpath_node& node : document.select_nodes("//g[@class='phase']/rect[@class='silence']")) {
        // Takes the first rect of the group as the phase's box, so the SVG has to write the box
        // before any silence shading.
        const pugi::xml_node box = node.node().parent().child("rect");
        const pugi::xml_node silence = node.node();
        const double boxLeft = box.attribute("x").as_double(), boxRight = boxLeft + box.attribute("width").as_double();
        const double left = silence.attribute("x").as_double();
        const double right = left + silence.attribute("width").as_double();
        EXPECT_GE(left, boxLeft - 0.1);
        EXPECT_LE(right, boxRight + 0.1);
        shaded.push_back(std::string(node.node().parent().attribute("data-phase").value()) + ": " +
                         silence.child_value("title") +
                         (std::abs(left - boxLeft) < 0.2     ? " (left)"
                          : std::abs(right - boxRight) < 0.2 ? " (right)"
                                                             : " (inside)"));
    }
    // Pre's 40 ms at the start and Post's 40 ms at the end touch no join, and Post's 10 ms at the
    // second join is below the limit, which leaves three of the six stretches. The comparison also
    // fixes their order.
    EXPECT_EQ(shaded, (std::vector<std::string>{"Pre: 30 ms of digital silence at the end (right)",
                                                "Main: 50 ms of digital silence at the start (left)",
                                                "Main: 40 ms of digital silence at the end (right)"}));
}

struct Refusal {
    const char* name;
    std::vector<std::string> args;
    // In the cases below, 2 stands for a command line that cannot be understood and 1 for a
    // well-formed request that cannot be met.
    int exitCode;
    std::string says;
};

// GoogleTest finds this by the type's namespace and prints the case's name in its messages;
// without it the struct would appear as raw bytes.
void PrintTo(const Refusal& refusal, std::ostream* os) { *os << refusal.name; }

class ShowRefusal : public Show, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ShowRefusal, SaysWhyThereIsNothingToShow) {
    const ToolResult result = Run(GetParam().args);
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.out << result.err;
    EXPECT_NE(result.err.find(GetParam().says), std::string::npos) << result.err;
}

// The configuration outside the tree does exist, since SetUp writes it, so its refusal is about
// the place and not a missing file; four ".." undo the four folders from Assets down to the second
// Tonwerk. The SVG cases ask for sound 3, which plays, so that only the writing can fail. The last
// one relies on the machine having no /nowhere folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShowRefusal,
    ::testing::Values(
        Refusal{"NoSoundHasTheIndex", {"Loco", "Show", "Set", "9"}, 1, "no sound of " + kFolder + "Set.xml plays"},
        Refusal{"NoConfiguration", {"Loco", "Show", "Nope", "0"}, 1, "Nope.xml does not load"},
        Refusal{"ConfigurationOutsideTheTree",
                {"../../../..", ".", "outside", "0"},
                1,
                "outside.xml lies outside the Assets folder"},
        Refusal{"ConfigurationOutsideTheTreeInRelease14",
                {"--release", "1.4", "../../../..", ".", "outside", "0"},
                1,
                "outside.xml lies outside the Assets folder"},
        Refusal{"IndexNotANumber", {"Loco", "Show", "Set", "three"}, 2, "INDEX is not a number"},
        Refusal{"TooFewArguments", {"Loco", "Show", "Set"}, 2, "missing argument"},
        Refusal{"SvgIntoAFolder", {"--svg", "/", "Loco", "Show", "Set", "3"}, 1, "cannot write /: it is not a regular"},
        Refusal{"SvgIntoAMissingFolder",
                {"--svg", "/nowhere/at/all.svg", "Loco", "Show", "Set", "3"},
                1,
                "cannot write /nowhere/at/all.svg"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Show, DrawsEachPhaseWithItsWaveformAndMarksTheJoins) {
    const std::string svg = dir / "out/sound.svg";
    // Has to come before the run, as the tool refuses to write into a folder that is missing.
    dir.MakeDir("out");
    const ToolResult result = Run({"--svg", svg, "Loco", "Show", "Set", "3"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(svg.c_str())) << "the SVG is not well-formed XML";
    const pugi::xml_node root = document.child("svg");
    ASSERT_TRUE(root);
    EXPECT_STREQ(root.attribute("xmlns").value(), "http://www.w3.org/2000/svg");

    std::vector<std::string> phases;
    std::vector<std::pair<double, double>> spans;  // of each phase's box
    for (const pugi::xpath_node& node : root.select_nodes("g[@class='phase']")) {
        const pugi::xml_node phase = node.node();
        phases.push_back(phase.attribute("data-phase").value());
        const pugi::xml_node box = phase.child("rect");
        const double x = box.attribute("x").as_double();
        spans.emplace_back(x, x + box.attribute("width").as_double());
        const pugi::xml_node wave = phase.select_node("path[@class='waveform']").node();
        ASSERT_TRUE(wave) << phases.back();
        // Every point of the waveform lies inside its phase's box.
        std::istringstream d(wave.attribute("d").value());
        // Start values beyond any coordinate, so the first point replaces both. A path without
        // points leaves them crossed and fails the flat-line check as well as the height check
        // below.
        double minY = 1e9, maxY = -1e9;
        for (std::string word; d >> word;) {
            if (word == "Z") continue;
            // A point is written as a command letter joined to x, then y as a separate word:
            // "L12.5 30" gives the word "L12.5", from which the letter is skipped, and then 30.
            const double px = std::strtod(word.c_str() + 1, nullptr);
            double py = 0;
            d >> py;
            EXPECT_GE(px, spans.back().first) << phases.back();
            EXPECT_LE(px, spans.back().second) << phases.back();
            minY = std::min(minY, py), maxY = std::max(maxY, py);
        }
        const double top = box.attribute("y").as_double(), height = box.attribute("height").as_double();
        EXPECT_GE(minY, top);
        EXPECT_LE(maxY, top + height);
        if (phases.back() == "Main") {
            EXPECT_EQ(minY, maxY) << "a silent file draws a flat line";
        } else {
            // Half scale swings from -0.5 to 0.5 out of -1 to 1, about half the height; asking for
            // a third leaves room for margins and lossy coding.
            EXPECT_GT(maxY - minY, height / 3) << phases.back() << ": a tone at half scale spans half the box";
        }
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"Pre", "Main", "Post"})) << "the file that does not load is not drawn";
    EXPECT_STREQ(root.select_node("g[@data-phase='Post']").node().attribute("data-file").value(),
                 "Files/post&echo.ogg");

    std::vector<std::string> joins;
    std::vector<double> joinX;
    for (const pugi::xpath_node& node : root.select_nodes("line[@class='join']")) {
        joins.push_back(node.node().attribute("data-at").value());
        joinX.push_back(node.node().attribute("x1").as_double());
    }
    // Only inner boundaries count: no line is expected at 0.000 s or at the end, 0.750 s.
    EXPECT_EQ(joins, (std::vector<std::string>{"0.250 s", "0.550 s"}));
    // The loop reads the box after each join, so two joins need exactly these three boxes to stay
    // in range.
    ASSERT_EQ(spans.size(), 3u);
    ASSERT_EQ(joinX.size(), 2u);
    for (std::size_t i = 0; i < joinX.size(); ++i) {
        EXPECT_NEAR(joinX[i], spans[i].second, 0.1) << "join " << i << " stands where phase " << i << " ends";
        EXPECT_NEAR(joinX[i], spans[i + 1].first, 0.1) << "and the next begins";
    }
    // The boxes share the width of the picture by duration: 0.25, 0.3 and 0.2 s.
    EXPECT_NEAR((spans[0].second - spans[0].first) / (spans[2].second - spans[2].first), 0.25 / 0.2, 0.01);
}

}  // namespace
}  // namespace tonwerk::testing
