// The configuration rules on real files: locations, numbering and selection, phase defaults
// against a sound's own files, and the missing-Sounds error.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "release13/config/SoundConfiguration.h"
#include "release13/kest/kestException.h"
#include "tests/release13/config/config_fixture.h"

namespace {

using release13::Location;
using release13::PhaseFiles;
using tonwerk::testing::ConfigFolder;

// ---------------------------------------------------------------- locations

struct LocationCase {
    // Becomes part of the gtest name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    Location location;
    // No value here or in the next two fields means that the formatted text would not fit and the
    // function returns nothing.
    std::optional<std::string> play;
    std::optional<std::string> query;
    std::optional<std::string> files;
};

// The fixed parts around the text are "Assets/Tonwerk/" (15) and "//.xml" (6), so 4074 + 21 =
// 4095. Both strings must stay above the table, which copies them while it is initialised.
const std::string kLong4074(4074, 'f');  // play location exactly 4095 characters with empty texts
const std::string kLong4075(4075, 'f');

// The prefix is joined without a separator, so "MyPack" yields "MyPackTonwerk/". The play, query
// and files texts have different fixed lengths, so one location can fit for some and not for
// others: with 4075 characters play needs 4096 and fails, while the query needs 7 + 4075 + 6 =
// 4088 and fits. The strings with an embedded zero are built with an explicit length, since a
// plain literal would already end at the zero.
const LocationCase kLocationCases[] = {
    {"DefaultPrefix",
     {"Merrow/Tonwerk/", "Loco", "Horn", "Set1"},
     "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml",
     "Assets/Merrow/Tonwerk/Loco/Horn/Set1.xml",
     "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Files/"},
    {"OwnPrefix",
     {"MyMaker/MyPack/", "F1", "F2", "N"},
     "Assets/MyMaker/MyPack/Tonwerk/F1/F2/N.xml",
     "Assets/MyMaker/MyPack/F1/F2/N.xml",
     "Assets/MyMaker/MyPack/Tonwerk/F1/F2/Files/"},
    {"PrefixWithoutSlash",
     {"MyPack", "F1", "F2", "N"},
     "Assets/MyPackTonwerk/F1/F2/N.xml",
     "Assets/MyPackF1/F2/N.xml",
     "Assets/MyPackTonwerk/F1/F2/Files/"},
    {"EmptyPrefix",
     {"", "F1", "F2", "N"},
     "Assets/Tonwerk/F1/F2/N.xml",
     "Assets/F1/F2/N.xml",
     "Assets/Tonwerk/F1/F2/Files/"},
    {"TextsEndAtTheirFirstZero",
     {"", "F1", std::string("F2\0x", 4), std::string("N\0tail", 6)},
     "Assets/Tonwerk/F1/F2/N.xml",
     "Assets/F1/F2/N.xml",
     "Assets/Tonwerk/F1/F2/Files/"},
    // 21 + 4074 = 4095 fits; the files folder of the same texts (23 + 4074) does not.
    {"PlayFitsFilesFolderDoesNot",
     {"", kLong4074, "", ""},
     "Assets/Tonwerk/" + kLong4074 + "//.xml",
     "Assets/" + kLong4074 + "//.xml",
     std::nullopt},
    {"PlayOneTooLong", {"", kLong4075, "", ""}, std::nullopt, "Assets/" + kLong4075 + "//.xml", std::nullopt},
    {"AllTooLong", {std::string(5000, 'p'), "F1", "F2", "N"}, std::nullopt, std::nullopt, std::nullopt},
};

// gtest finds this by argument type and prints the case name instead of a dump of the object's
// bytes.
void PrintTo(const LocationCase& c, std::ostream* os) { *os << c.name; }

class LocationTest : public ::testing::TestWithParam<LocationCase> {};

TEST_P(LocationTest, Formats) {
    const LocationCase& c = GetParam();
    EXPECT_EQ(release13::PlayLocation(c.location), c.play);
    EXPECT_EQ(release13::QueryLocation(c.location), c.query);
    EXPECT_EQ(release13::FilesFolder(c.location), c.files);
    // The bound is strict: even the longest accepted text, 4095 characters, has to stay below the
    // capacity.
    for (const auto& text : {c.play, c.query, c.files}) {
        if (text) {
            EXPECT_LT(text->size(), release13::kLocationCapacity);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Config, LocationTest, ::testing::ValuesIn(kLocationCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A Location built without arguments must carry this prefix, the same one that DefaultPrefix
// spells out.
TEST(ConfigLocation, DefaultPrefixIsMerrowTonwerk) { EXPECT_EQ(Location().providerPrefix, "Merrow/Tonwerk/"); }

// ---------------------------------------------------------------- numbering and selection

// A sound per entry: "-" no index, "child" a child element index (value 9) and no attribute,
// "child+4" the child element and the attribute index="4", "|" starts another Sounds
// element, anything else is the index attribute's value.
std::string SoundsXml(const std::vector<std::string>& sounds) {
    std::string xml = "<Tonwerk><Sounds>";
    int n = 0;
    for (const std::string& s : sounds) {
        if (s == "|") {
            // The Sound with index 77 lies outside any Sounds element. It must neither become a
            // candidate nor disturb the counting, so the next sound without an index continues
            // from the last one before the break.
            xml += "</Sounds><Other><Sound index=\"77\"/></Other><Sounds>";
            continue;
        }
        // n grows only for real sounds, so the file name equals the candidate's position: {"2",
        // "|", "-", "2"} gives s0.wav, s1.wav and s2.wav. Distinct names let the test tell which
        // of two sounds with the same number was picked.
        const std::string main = " main=\"s" + std::to_string(n++) + ".wav\"";
        // An empty string is not the same as "-": it falls through to the last branch and writes
        // index="", which reads as 0, whereas "-" writes no attribute and counts on.
        if (s == "-")
            xml += "<Sound" + main + "/>";
        else if (s == "child")
            xml += "<Sound" + main + "><index>9</index></Sound>";
        else if (s == "child+4")
            xml += "<Sound index=\"4\"" + main + "><index>9</index></Sound>";
        else
            xml += "<Sound index=\"" + s + "\"" + main + "/>";
    }
    return xml + "</Sounds></Tonwerk>";
}

struct SelectionCase {
    const char* name;
    std::vector<std::string> sounds;
    // Expected numbers in document order, one for each sound; a "|" entry adds none.
    std::vector<std::int32_t> numbers;
    std::int32_t requested;
    // Differs from byName when a number occurs more than once: play prefers an explicit index and
    // otherwise takes the last automatic match, while the name lookup takes the first match of
    // either kind.
    std::optional<std::size_t> play;  // position among the candidates
    std::optional<std::size_t> byName;
};

// A sound without a usable index attribute gets the previous number plus one, or 0 at the start.
// {"-", "-", "1"} is numbered 0, 1, 1; for a request of 1, play skips the automatic sound at
// position 1 for the explicit one at 2, and the name lookup stays at 1. With {"-", "-1", "-"} both
// zeros are automatic, so play ends on position 2. An index child element makes a sound automatic
// even beside an index attribute. Counting on from INT32_MAX must wrap to INT32_MIN, which a plain
// signed increment does not guarantee.
const SelectionCase kSelectionCases[] = {
    {"ExplicitFirstMatchStops", {"2", "-", "2"}, {2, 3, 2}, 2, 0, 0},
    {"ExplicitReplacesAutomatic", {"-", "-", "0"}, {0, 1, 0}, 0, 2, 0},
    {"CountOnFromIndexed", {"1", "-", "-", "1"}, {1, 2, 3, 1}, 2, 1, 1},
    {"CountOnSecondAutomatic", {"1", "-", "-", "1"}, {1, 2, 3, 1}, 3, 2, 2},
    {"ExplicitAfterAutomaticSameNumber", {"-", "-", "1"}, {0, 1, 1}, 1, 2, 1},
    {"LastAutomaticWins", {"-", "-1", "-"}, {0, -1, 0}, 0, 2, 0},
    {"AutomaticFromZero", {"-", "-", "-"}, {0, 1, 2}, 3, std::nullopt, std::nullopt},
    {"FiveThenTwoMore", {"5", "-", "-"}, {5, 6, 7}, 7, 2, 2},
    {"LettersAreZero", {"abc", "-"}, {0, 1}, 0, 0, 0},
    {"HexIsZero", {"0x2"}, {0}, 2, std::nullopt, std::nullopt},
    {"EmptyIndexIsZero", {"", "-"}, {0, 1}, 1, 1, 1},
    {"ChildElementNamedIndexCountsOn", {"3", "child"}, {3, 4}, 9, std::nullopt, std::nullopt},
    {"ChildElementHidesAttribute", {"3", "child+4"}, {3, 4}, 4, 1, 1},
    {"ChildElementIsAutomatic", {"3", "child+4", "4"}, {3, 4, 4}, 4, 2, 1},
    {"NumberingRunsOverSoundsElements", {"2", "|", "-", "2"}, {2, 3, 2}, 3, 1, 1},
    {"CountingOnWraps", {"2147483647", "-"}, {INT32_MAX, INT32_MIN}, INT32_MIN, 1, 1},
    {"NoSounds", {}, {}, 0, std::nullopt, std::nullopt},
};

void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class SelectionTest : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SelectionTest, NumbersAndPicks) {
    const SelectionCase& c = GetParam();
    // Has to exist before the load, because it makes its temporary folder the current directory
    // and the configuration is opened by a relative path.
    ConfigFolder folder;
    const auto document = folder.Load(SoundsXml(c.sounds));
    ASSERT_TRUE(document->IsLoaded());

    const std::vector<release13::NumberedSound> sounds = release13::NumberSounds(*document);
    std::vector<std::int32_t> numbers;
    for (const auto& s : sounds) numbers.push_back(s.number);
    EXPECT_EQ(numbers, c.numbers);
    EXPECT_EQ(release13::SelectForPlay(sounds, c.requested), c.play);
    EXPECT_EQ(release13::SelectForName(sounds, c.requested), c.byName);

    // What a play request resolves is the picked sound's own main file.
    const auto resolved = release13::ResolveSound(*document, c.requested, "loc");
    // Fatal on a mismatch, because the block below dereferences both optionals. In NoSounds the
    // Sounds element exists but is empty, which gives no value rather than the missing-Sounds
    // exception.
    ASSERT_EQ(resolved.has_value(), c.play.has_value());
    if (resolved) {
        // The generated documents have no phase defaults, so the Main slot can only come from the
        // picked sound's own attribute.
        EXPECT_EQ((*resolved)[release13::Main], release13::MainFileName(sounds[*c.play].sound));
    }
}

INSTANTIATE_TEST_SUITE_P(Config, SelectionTest, ::testing::ValuesIn(kSelectionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- phase files

struct PhaseCase {
    const char* name;
    const char* xml;
    std::int32_t requested;
    // No value means that no sound has the requested number. Nine empty strings mean that the
    // sound was found but names no file; the two outcomes must stay distinct.
    std::optional<std::vector<std::string>> slots;  // PrePre ... PostPost
};

// Each slot takes the sound's own attribute if it is not empty, otherwise the file of the first
// matching phase element in the first Sounds element. In DefaultsFromFirstSoundsSoundsFromAll the
// second sound gets number 1 because counting runs across both Sounds elements, yet its Main slot
// is m1.wav, not m2.wav. In FirstPhaseElementCounts the first Main has no file, so the slot stays
// empty and second.wav is not tried.
const PhaseCase kPhaseCases[] = {
    {"DefaultWhenNoMainAttribute", R"(<Tonwerk><Sounds><Main file="main.wav"/><Sound/></Sounds></Tonwerk>)", 0,
     std::vector<std::string>{"", "", "", "", "main.wav", "", "", "", ""}},
    {"DefaultWhenMainAttributeEmpty", R"(<Tonwerk><Sounds><Main file="main.wav"/><Sound main=""/></Sounds></Tonwerk>)",
     0, std::vector<std::string>{"", "", "", "", "main.wav", "", "", "", ""}},
    {"OwnMainReplacesDefault",
     R"(<Tonwerk><Sounds><Main file="main.wav"/><Sound main="other.wav"/></Sounds></Tonwerk>)", 0,
     std::vector<std::string>{"", "", "", "", "other.wav", "", "", "", ""}},
    {"SlotOrderIsFixedNotDocumentOrder",
     R"(<Tonwerk><Sounds><PostPost file="9.ogg"/><Post file="8.wav"/><PrePost file="7.wav"/>)"
     R"(<PostMain file="6.wav"/><Main file="5.wav"/><PreMain file="4.wav"/><PostPre file="3.wav"/>)"
     R"(<Pre file="2.wav"/><PrePre file="1.wav"/>)"
     R"(<Sound postpost="x9.wav" pre="x2.wav" main="sub/x5.wav"/></Sounds></Tonwerk>)",
     0,
     std::vector<std::string>{"1.wav", "x2.wav", "3.wav", "4.wav", "sub/x5.wav", "6.wav", "7.wav", "8.wav", "x9.wav"}},
    {"OwnFilesWithoutDefaults",
     R"(<Tonwerk><Sounds><Sound prepre="a" premain="b" postmain="c" prepost="d" post="e" postpre="f"/></Sounds></Tonwerk>)",
     0, std::vector<std::string>{"a", "", "f", "b", "", "c", "d", "e", ""}},
    {"FirstPhaseElementCounts", R"(<Tonwerk><Sounds><Main/><Main file="second.wav"/><Sound/></Sounds></Tonwerk>)", 0,
     std::vector<std::string>{"", "", "", "", "", "", "", "", ""}},
    {"FileAttributeIsCaseSensitive",
     R"(<Tonwerk><Sounds><Main File="m.wav"/><Pre file="p.wav"/><Sound MAIN="x.wav"/></Sounds></Tonwerk>)", 0,
     std::vector<std::string>{"", "p.wav", "", "", "", "", "", "", ""}},
    {"ChildElementIsNotAnOverride",
     R"(<Tonwerk><Sounds><Main file="m.wav"/><Sound><main>x.wav</main></Sound></Sounds></Tonwerk>)", 0,
     std::vector<std::string>{"", "", "", "", "m.wav", "", "", "", ""}},
    {"DefaultsFromFirstSoundsSoundsFromAll",
     R"(<Tonwerk><Sounds><Main file="m1.wav"/><Sound/></Sounds>)"
     R"(<Sounds><Main file="m2.wav"/><Post file="p2.wav"/><Sound post="own.wav"/></Sounds></Tonwerk>)",
     1, std::vector<std::string>{"", "", "", "", "m1.wav", "", "", "own.wav", ""}},
    {"ReverbAndPositionChangeNothing",
     R"(<Tonwerk><ReverbEffects><ReverbEffect slot="1" inheritFromSlot="0"/></ReverbEffects>)"
     R"(<Positions><Position name="cab"/></Positions>)"
     R"(<Sounds><Main file="m.wav"/><Sound reverb="1" position="cab"/></Sounds></Tonwerk>)",
     0, std::vector<std::string>{"", "", "", "", "m.wav", "", "", "", ""}},
    {"RootNameIsNotLookedAt", R"(<Klangwerk><Sounds><Sound index="3" main="m.wav"/></Sounds></Klangwerk>)", 3,
     std::vector<std::string>{"", "", "", "", "m.wav", "", "", "", ""}},
    {"AllSlotsEmptyIsStillASound", R"(<Tonwerk><Sounds><Sound/></Sounds></Tonwerk>)", 0,
     std::vector<std::string>{"", "", "", "", "", "", "", "", ""}},
    {"NoSoundWithTheNumber", R"(<Tonwerk><Sounds><Main file="m.wav"/><Sound/></Sounds></Tonwerk>)", 1, std::nullopt},
};

void PrintTo(const PhaseCase& c, std::ostream* os) { *os << c.name; }

class PhaseTest : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(PhaseTest, Resolves) {
    const PhaseCase& c = GetParam();
    ConfigFolder folder;
    const auto document = folder.Load(c.xml);
    ASSERT_TRUE(document->IsLoaded());
    const std::optional<PhaseFiles> resolved = release13::ResolveSound(*document, c.requested, "loc");
    ASSERT_EQ(resolved.has_value(), c.slots.has_value());
    if (resolved) {
        // Copied into a vector so that it compares with the table's type and a failure prints the
        // slots in order.
        EXPECT_EQ(std::vector<std::string>(resolved->begin(), resolved->end()), *c.slots);
    }
}

INSTANTIATE_TEST_SUITE_P(Config, PhaseTest, ::testing::ValuesIn(kPhaseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Both documents load without error, so the exception comes from the lookup of Sounds directly
// below the root and not from parsing.
TEST(ConfigErrors, MissingSoundsThrowsWithItsTexts) {
    ConfigFolder folder;
    // A Sounds attribute is no Sounds element; a Sounds element below another is not either.
    for (const char* xml : {"<Tonwerk><Other><Sounds><Sound/></Sounds></Other></Tonwerk>", "<Tonwerk/>"}) {
        const auto document = folder.Load(xml);
        try {
            release13::ResolveSound(*document, 0, "Assets/x/N.xml");
            // Reached only if nothing was thrown. ADD_FAILURE does not leave the test, so the
            // second document is still tried.
            ADD_FAILURE() << "no exception for " << xml;
        } catch (const kestExceptionDynamic& error) {
            EXPECT_EQ(error.title, "Missing Tonwerk/Sounds/");
            // The third argument of ResolveSound is quoted here unchanged; no such file has to
            // exist, since the document is already loaded.
            EXPECT_EQ(error.description, "Is the file correct?: Assets/x/N.xml");
            EXPECT_EQ(error.functionName, "merrow_PlaySoundFile");
            EXPECT_EQ(error.line, 51);
            EXPECT_EQ(error.fileName, "merrow_Tonwerk");
        }
    }
}

// LoadError returns the exception object instead of throwing it, so its fields can be read
// directly. The line number and location passed in must come out unchanged.
TEST(ConfigErrors, LoadErrorTexts) {
    const kestExceptionDynamic error = release13::LoadError("merrow_GetNumOfPlayIndices", 287, "Assets/a/b/c.xml");
    EXPECT_EQ(error.title, "Failed to load the XML config.");
    EXPECT_EQ(error.description, "Is the path correct?: Assets/a/b/c.xml");
    EXPECT_EQ(error.line, 287);
    EXPECT_EQ(error.fileName, "merrow_Tonwerk");
}

TEST(ConfigPhases, DefaultsWithoutSoundsAreEmpty) {
    ConfigFolder folder;
    // A name-path walk for Sounds would end at this attribute, which must not pass for the
    // element. Unlike ResolveSound, PhaseDefaults answers a missing Sounds element with nine empty
    // slots and does not throw.
    const auto document = folder.Load(R"(<Tonwerk Sounds="attr"/>)");
    EXPECT_EQ(release13::PhaseDefaults(*document), PhaseFiles{});
}

}  // namespace
