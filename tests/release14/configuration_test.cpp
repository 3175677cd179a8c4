// Reading sound configurations as release 1.4 does, with real files and real pugixml.
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "release14/SoundConfiguration.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace release14;
using tonwerk::testing::TempDir;

// A document loaded from a real file.
class Configuration : public ::testing::Test {
protected:
    // Writes the text to a real file and loads it from the path that Write returned, so reading,
    // encoding and parsing all take part. The result is that of LoadConfiguration. Tests that call
    // it twice with the default name rely on the second text replacing the first, both on disk and
    // in the shared document.
    bool LoadText(const std::string& xml, const std::string& name = "Set1.xml") {
        const std::string path = dir.Write(name, xml);
        return LoadConfiguration(path, document);
    }
    TempDir dir;
    pugi::xml_document document;
};

// ---------------------------------------------------------------- numbering and selection

struct SelectionCase {
    const char* name;
    // An empty string is not the same as nullptr: it writes index="", which counts as an explicit
    // 0, while nullptr leaves the sound to be numbered by counting.
    std::vector<const char*> indices;  // nullptr: no index attribute
    int requested;
    int selected;  // position among the sounds, -1: none
};

class Selection : public Configuration, public ::testing::WithParamInterface<SelectionCase> {};

// Sound i gets the main file s<i>.wav, so the file name in the resulting job tells which position
// was chosen. For CountsOnFromHex the first sound is number 2 and the second counts on to 3, so a
// request for 3 must give s1.wav.
TEST_P(Selection, FollowsThePlayRuleWithBaseDetection) {
    const SelectionCase& c = GetParam();
    std::string xml = "<Tonwerk><Sounds>";
    for (std::size_t i = 0; i < c.indices.size(); ++i) {
        xml += "<Sound main=\"s" + std::to_string(i) + ".wav\"";
        // The null check has to come first, since a std::string must not be built from a null
        // pointer.
        if (c.indices[i]) xml += std::string(" index=\"") + c.indices[i] + "\"";
        xml += "/>";
    }
    xml += "</Sounds></Tonwerk>";
    ASSERT_TRUE(LoadText(xml));
    const std::optional<PlayJob> job = ResolveSound(document, c.requested);
    // When no sound has the number there must be no job at all, which differs from a job whose
    // slots are empty.
    if (c.selected < 0) {
        EXPECT_FALSE(job.has_value());
        return;
    }
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(job->phaseFiles[Main], L"s" + std::to_wstring(c.selected) + L".wav");
}

// An explicit index beats a counted one, the first of several equal explicit ones wins, and the
// last of several equal counted ones wins. In ExplicitReplacesAutomatic the numbers are 0, 1 and
// an explicit 0, so 0 selects position 2. In FirstExplicitWins they are 2, 3 and 2, so 2 selects
// position 0.
INSTANTIATE_TEST_SUITE_P(Cases, Selection,
                         ::testing::Values(SelectionCase{"Automatic", {nullptr, nullptr, nullptr}, 2, 2},
                                           SelectionCase{"AutomaticBeyond", {nullptr, nullptr, nullptr}, 3, -1},
                                           SelectionCase{"HexIndex", {"0x2", nullptr}, 2, 0},
                                           SelectionCase{"CountsOnFromHex", {"0x2", nullptr}, 3, 1},
                                           SelectionCase{"UpperHexPrefix", {"0X10"}, 16, 0},
                                           SelectionCase{"ExplicitReplacesAutomatic", {nullptr, nullptr, "0"}, 0, 2},
                                           SelectionCase{"FirstExplicitWins", {"2", nullptr, "2"}, 2, 0},
                                           // Sounds 1 and 3 are both number 2 by counting; the later one plays.
                                           SelectionCase{"LastAutomaticWins", {"1", nullptr, "1", nullptr}, 2, 3},
                                           SelectionCase{"CountsOnFromTheLastIndexed", {"5", nullptr, nullptr}, 7, 2},
                                           SelectionCase{"LettersAreZero", {"abc"}, 0, 0},
                                           SelectionCase{"EmptyIsZero", {""}, 0, 0},
                                           SelectionCase{"LeadingSpaceAndTrailingText", {"  12px"}, 12, 0},
                                           SelectionCase{"Negative", {"-3", nullptr}, -2, 1},
                                           SelectionCase{"NoSounds", {}, 0, -1}),
                         [](const auto& info) { return info.param.name; });

// Without an index a sound takes the number before it plus one, starting at 0. Here 0x10 gives 16,
// the next sound 17, then -1 restarts the count and the last sound becomes 0 again. Numbers can
// therefore repeat, and it is left to the selection to decide between them.
TEST_F(Configuration, NumberingCountsOnFromTheLastIndexedSound) {
    ASSERT_TRUE(
        LoadText("<Tonwerk><Sounds><Sound/><Sound index=\"0x10\"/><Sound/><Sound index=\"-1\"/><Sound/>"
                 "</Sounds></Tonwerk>"));
    std::vector<long long> numbers;
    std::vector<bool> explicitIndices;
    for (const NumberedSound& sound : NumberSounds(Candidates(document))) {
        numbers.push_back(sound.number);
        // The flag is checked beside the number because the selection treats explicit and counted
        // numbers differently when they are equal.
        explicitIndices.push_back(sound.explicitIndex);
    }
    EXPECT_EQ(numbers, (std::vector<long long>{0, 16, 17, -1, 0}));
    EXPECT_EQ(explicitIndices, (std::vector<bool>{false, true, false, true, false}));
}

// If the index child element counted, a.wav would be the first explicit 5 and would win over
// b.wav, and number 0 would not exist. As it is ignored, a.wav is simply counted as 0.
TEST_F(Configuration, OnlyTheIndexAttributeCounts) {
    ASSERT_TRUE(
        LoadText("<Tonwerk><Sounds>"
                 "<Sound main=\"a.wav\"><index>5</index></Sound>"
                 "<Sound main=\"b.wav\" index=\"5\"/>"
                 "</Sounds></Tonwerk>"));
    EXPECT_EQ(ResolveSound(document, 0)->phaseFiles[Main], L"a.wav");
    EXPECT_EQ(ResolveSound(document, 5)->phaseFiles[Main], L"b.wav");
}

// Counting runs on across the two elements, so the sound in the second one is number 1, not
// another 0. The first sound has no attribute and takes its default from the first Main element.
// The second names its own file, so second.wav is not used.
TEST_F(Configuration, SoundsOfEverySoundsElementAreCandidates) {
    ASSERT_TRUE(
        LoadText("<Tonwerk><Sounds><Main><file>first.wav</file></Main><Sound/></Sounds>"
                 "<Sounds><Main><file>second.wav</file></Main><Sound main=\"x.wav\"/></Sounds></Tonwerk>"));
    EXPECT_EQ(Candidates(document).size(), 2u);
    EXPECT_EQ(ResolveSound(document, 0)->phaseFiles[Main], L"first.wav");
    EXPECT_EQ(ResolveSound(document, 1)->phaseFiles[Main], L"x.wav");
}

// ---------------------------------------------------------------- root, defaults, overrides

TEST_F(Configuration, RootMustBeNamedTonwerk) {
    // Loading succeeds because the text is well-formed XML. The root name matters only afterwards,
    // when the sounds are looked up.
    ASSERT_TRUE(LoadText("<Config><Sounds><Sound main=\"a.wav\"/></Sounds></Config>"));
    EXPECT_FALSE(FindSounds(document));
    EXPECT_FALSE(ResolveSound(document, 0).has_value());
}

TEST_F(Configuration, PhaseDefaultComesFromAFileChildElementNotAnAttribute) {
    ASSERT_TRUE(LoadText("<Tonwerk><Sounds><Main><file>horn.wav</file></Main><Sound/></Sounds></Tonwerk>"));
    EXPECT_EQ(ResolveSound(document, 0)->phaseFiles[Main], L"horn.wav");

    ASSERT_TRUE(LoadText("<Tonwerk><Sounds><Main file=\"horn.wav\"/><Sound/></Sounds></Tonwerk>"));
    // The sound itself still exists, so a job comes back with every slot empty rather than no job.
    const std::optional<PlayJob> job = ResolveSound(document, 0);
    ASSERT_TRUE(job.has_value());
    for (const std::wstring& slot : job->phaseFiles) EXPECT_EQ(slot, L"");
}

// Each element holds a file named after itself, so a phase that lands in the wrong slot shows up
// by name in the failure.
TEST_F(Configuration, EachPhaseElementFillsItsOwnSlot) {
    // Written out here, not taken from the product's table, so that a misspelt name fails.
    const struct {
        const char* element;
        std::size_t slot;
    } phases[] = {{"PrePre", PrePre},   {"Pre", Pre},   {"PostPre", PostPre},
                  {"PreMain", PreMain}, {"Main", Main}, {"PostMain", PostMain},
                  {"PrePost", PrePost}, {"Post", Post}, {"PostPost", PostPost}};
    // Keeps the list complete: when the number of phases changes, this test does not compile until
    // the table is brought into line.
    static_assert(std::size(phases) == kPhaseCount);
    std::string xml = "<Tonwerk><Sounds>";
    // In reverse order: the slot order comes from the names, not the document.
    for (std::size_t i = std::size(phases); i-- > 0;)
        xml += std::string("<") + phases[i].element + "><file>" + phases[i].element + ".wav</file></" +
               phases[i].element + ">";
    xml += "<Sound/></Sounds></Tonwerk>";
    ASSERT_TRUE(LoadText(xml));
    const std::optional<PlayJob> job = ResolveSound(document, 0);
    ASSERT_TRUE(job.has_value());
    for (const auto& phase : phases)
        EXPECT_EQ(job->phaseFiles[phase.slot], pugi::as_wide(phase.element) + L".wav") << phase.element;

    // PostPre alone, without PrePost.
    ASSERT_TRUE(LoadText("<Tonwerk><Sounds><PostPre><file>pp.wav</file></PostPre><Sound/></Sounds></Tonwerk>"));
    // PostPre and PrePost are easily confused. With only one of them in the document, the other
    // slot has to stay empty instead of borrowing its file.
    EXPECT_EQ(ResolveSound(document, 0)->phaseFiles[PostPre], L"pp.wav");
    EXPECT_EQ(ResolveSound(document, 0)->phaseFiles[PrePost], L"");
}

// The first file element of the first Main element is the default, so second.wav and later.wav are
// ignored. An empty main attribute falls back to that default. Attribute names are matched by
// exact case, so MAIN has no effect, and post fills its slot although no default exists for it.
TEST_F(Configuration, NonEmptyAttributesOverrideDefaults) {
    ASSERT_TRUE(
        LoadText("<Tonwerk><Sounds>"
                 "<Main><file>main.wav</file><file>second.wav</file></Main><Main><file>later.wav</file></Main>"
                 "<Pre><file><![CDATA[cdata.wav]]></file></Pre>"
                 "<Sound/><Sound main=\"\"/><Sound main=\"other.wav\" MAIN=\"no.wav\" post=\"p.ogg\"/>"
                 "</Sounds></Tonwerk>"));
    EXPECT_EQ(ResolveSound(document, 0)->phaseFiles[Main], L"main.wav");
    EXPECT_EQ(ResolveSound(document, 0)->phaseFiles[Pre], L"cdata.wav");
    EXPECT_EQ(ResolveSound(document, 1)->phaseFiles[Main], L"main.wav");
    EXPECT_EQ(ResolveSound(document, 2)->phaseFiles[Main], L"other.wav");
    EXPECT_EQ(ResolveSound(document, 2)->phaseFiles[Post], L"p.ogg");
}

TEST_F(Configuration, TextsLeaveTheDocumentWide) {
    // The bytes are the UTF-8 forms of U+00FC and U+20AC. A hex escape takes in all hex digits
    // that follow it, so the character after one must not be a digit or a letter from a to f.
    ASSERT_TRUE(LoadText("<Tonwerk><Sounds><Sound main=\"M\xC3\xBCll\xE2\x82\xAC.wav\"/></Sounds></Tonwerk>"));
    EXPECT_EQ(ResolveSound(document, 0)->phaseFiles[Main], L"M\u00FCll\u20AC.wav");
}

// ---------------------------------------------------------------- loading and locations

TEST_F(Configuration, LoadingFailsForMissingOrMalformedFiles) {
    EXPECT_FALSE(LoadConfiguration(dir / "missing.xml", document));
    // The closing tag of Sounds is missing, so the parser reports a mismatch. An empty file and a
    // folder with a matching name must fail in the same way, without a crash.
    EXPECT_FALSE(LoadText("<Tonwerk><Sounds></Tonwerk>"));
    EXPECT_FALSE(LoadText(""));
    dir.MakeDir("folder.xml");
    EXPECT_FALSE(LoadConfiguration(dir / "folder.xml", document));
}

TEST_F(Configuration, EncodingIsDetected) {
    const std::string utf8 = "<Tonwerk><Sounds><Sound main=\"\xC3\xBC.wav\"/></Sounds></Tonwerk>";
    // This is the byte order mark of little-endian UTF-16, which is why the loop below appends the
    // low byte of each character first.
    std::string utf16 = "\xFF\xFE";
    // Two bytes per character are enough because all characters used here lie below U+10000; a
    // higher one would lose its upper bits. For '<' the bytes are 3C 00, and std::string keeps
    // such zero bytes because it stores its length.
    for (wchar_t c : pugi::as_wide(utf8.c_str())) {
        utf16 += static_cast<char>(c & 0xFF);
        utf16 += static_cast<char>((c >> 8) & 0xFF);
    }
    ASSERT_TRUE(LoadText(utf16, "utf16.xml"));
    EXPECT_EQ(ResolveSound(document, 0)->phaseFiles[Main], L"\u00FC.wav");
}

TEST_F(Configuration, RelativeLocationsResolveAgainstTheCurrentDirectory) {
    dir.Write("Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml", "<Tonwerk><Sounds><Sound/></Sounds></Tonwerk>");
    // The locations below are relative, so the current directory has to be the temporary one
    // before any of them is opened.
    tonwerk::testing::ScopedCurrentDirectory cwd(dir.Path());
    const std::optional<std::string> location = PlayLocation(kDefaultProviderPrefix, "Loco", "Horn", "Set1");
    // The default prefix goes between "Assets/" and "Tonwerk/" and brings its own
    // "Merrow/Tonwerk/", hence the doubled folder name.
    ASSERT_EQ(location, std::optional<std::string>("Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml"));
    EXPECT_TRUE(LoadConfiguration(*location, document));
    // Backslashes and another letter case have to reach the same file, also on a file system that
    // tells cases apart.
    EXPECT_TRUE(LoadConfiguration("assets\\merrow\\tonwerk\\tonwerk\\loco\\horn\\set1.xml", document));
    EXPECT_EQ(FilesFolder(kDefaultProviderPrefix, "Loco", "Horn"),
              std::optional<std::string>("Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Files/"));
}

TEST(Locations, TextsThatDoNotFitTheWorkBufferGiveNothing) {
    // "Assets/" "Tonwerk/" "/" "/" ".xml": 21 characters around the four texts.
    const std::string fits(4095 - 21, 'a');
    // 4095 characters is the longest location that is still given: 7 + 8 + 1 + 1 + 4 = 21 fixed
    // ones and 4074 from the text. One more gives no location at all, not a shortened path that
    // might name another file.
    EXPECT_EQ(PlayLocation("", fits, "", "")->size(), 4095u);
    EXPECT_FALSE(PlayLocation("", fits + "a", "", "").has_value());
    EXPECT_FALSE(FilesFolder(std::string(5000, 'p'), "a", "b").has_value());
}

}  // namespace
