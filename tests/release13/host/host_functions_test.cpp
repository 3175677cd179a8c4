// merrow_PlaySoundFile and the four queries called as the host calls them: on a real Lua
// state, with a temporary Assets tree as the current directory. What a play request chose
// is seen through the playback monitor: its phase files are missing on purpose, so the
// playback thread reports each one it tries as skipped, with the path it opened.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/audio/testing/test_backend.h"
#include "platform/platform.h"
#include "platform/playback_monitor.h"
#include "release13/host/merrow_Tonwerk.h"
#include "tests/release13/config/config_fixture.h"
#include "tests/support/message_boxes.h"
#include "tests/support/playback_recorder.h"

namespace {

using tonwerk::testing::ConfigFolder;

// An argument as a script would pass it.
struct Arg {
    enum Kind { Text, Number, Table, Nil } kind;
    std::string text;
    double number = 0;
    // Lets a literal such as "Loco" stand directly in a braced argument list. Through std::string
    // it would need two user-defined conversions in a row, which the language does not apply
    // implicitly.
    Arg(const char* t) : kind(Text), text(t) {}             // NOLINT
    Arg(std::string t) : kind(Text), text(std::move(t)) {}  // NOLINT
    Arg(double n) : kind(Number), number(n) {}              // NOLINT
    // Needed beside the double constructor: a plain 0 converts equally well to a null const char*
    // and to a double, so without an exact match for int the many cases with index 0 would be
    // ambiguous and not compile.
    Arg(int n) : kind(Number), number(n) {}                 // NOLINT
    static Arg MakeTable() { return Arg(Table); }

private:
    // Makes an argument that has a kind and no value. It is private, so tests get a table through
    // MakeTable.
    explicit Arg(Kind k) : kind(k) {}
};

class HostFunctions : public ::testing::Test {
protected:
    // The state is made without opening the Lua libraries, since the functions are pushed and
    // called from C++ and no script runs. The observer has to be set before the first play call,
    // or its entries would be missing from Played.
    void SetUp() override {
        state = luaL_newstate();
        tonwerk::playback::SetObserver(&recorder);
    }
    // The order matters. Playback threads report to the recorder, so they must have ended before
    // the observer is removed, and the observer must be gone before the recorder is destroyed
    // together with the fixture.
    void TearDown() override {
        tonwerk::playback::WaitForThreads();
        tonwerk::playback::SetObserver(nullptr);
        lua_close(state);
    }

    // Calls the function with the arguments; the results as texts: a number as Lua prints
    // it, a text in quotes.
    std::vector<std::string> Call(lua_CFunction function, const std::vector<Arg>& args) {
        // Starts from an empty stack, so what lies on it after the call is exactly what the
        // function returned, and indices 1 to the top cover all of it.
        lua_settop(state, 0);
        lua_pushcfunction(state, function);
        for (const Arg& a : args) {
            switch (a.kind) {
            case Arg::Text:
                lua_pushlstring(state, a.text.data(), a.text.size());
                break;
            case Arg::Number:
                lua_pushnumber(state, a.number);
                break;
            case Arg::Table:
                lua_newtable(state);
                break;
            case Arg::Nil:
                lua_pushnil(state);
                break;
            }
        }
        // The protected call turns a Lua error into a failed expectation instead of ending the
        // test program. The error value then stays on the stack and shows up among the results,
        // which puts its text into the failure output.
        EXPECT_EQ(lua_pcall(state, static_cast<int>(args.size()), LUA_MULTRET, 0), 0);
        std::vector<std::string> results;
        for (int i = 1; i <= lua_gettop(state); ++i) {
            // Asks for the actual type because lua_isnumber would also accept a text such as "2".
            // The quotes keep the two apart in the expectations: "1" is a number, "'1'" would be a
            // text.
            if (lua_type(state, i) == LUA_TNUMBER) {
                results.push_back(lua_tostring(state, i));
            } else if (lua_type(state, i) == LUA_TSTRING) {
                results.push_back("'" + std::string(lua_tostring(state, i)) + "'");
            } else {
                results.push_back(luaL_typename(state, i));
            }
        }
        lua_settop(state, 0);
        return results;
    }

    // The phase files a play call went for (started or skipped, '/' separated), once its
    // thread has ended.
    std::vector<std::string> Played() {
        // Playback runs on its own thread, so the entries are complete only after this wait.
        // Reading them earlier could give a list that is still growing.
        tonwerk::playback::WaitForThreads();
        std::vector<std::string> paths;
        for (tonwerk::testing::PlaybackRecorder::Entry& e : recorder.Entries()) {
            // The end of a playback is reported as an entry as well. It names no further phase
            // file, so counting it would put an extra path into the result.
            if (e.kind == "ended") continue;
            std::replace(e.path.begin(), e.path.end(), '\\', '/');
            paths.push_back(e.path);
        }
        return paths;
    }

    // The texts of the message boxes shown so far.
    std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (const auto& box : messageBoxes.Boxes()) texts.push_back(box.text);
        return texts;
    }

    // Declared first and therefore destroyed last, after the recorders that follow it.
    ConfigFolder folder;
    lua_State* state = nullptr;
    tonwerk::testing::MessageBoxRecorder messageBoxes;
    tonwerk::testing::PlaybackRecorder recorder;
};

using Results = std::vector<std::string>;

// ---------------------------------------------------------------- play request

// Sound 0 plays only zero.wav; sound 2 plays pre.wav and the default main.wav.
const char* const kPlayConfig = R"(<Tonwerk><Sounds><Main file="main.wav"/>)"
                                R"(<Sound main="zero.wav"/><Sound index="2" pre="pre.wav"/></Sounds></Tonwerk>)";

struct PlayCase {
    const char* name;
    std::vector<Arg> args;
    const char* configAt;  // where the configuration is written; null: nowhere
    const char* config;
    std::vector<std::string> played;  // paths the playback thread tried, '/' separated
    std::vector<std::string> boxes;
};

// Has to stay above kPlayCases. Both are initialized at run time in the order they are defined,
// and the table builds its expected paths from this text.
const std::string kHorn = "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/";

// GoogleTest finds this overload by argument type and uses it to print the parameter. Without it a
// failure would show the bytes of the struct.
void PrintTo(const PlayCase& c, std::ostream* os) { *os << c.name; }

// The arguments count from the end: the index is last, before it the name, then two folders. With
// six, "X/" and "Y/" are passed over and Loco/Horn/Set1.xml is still played, after the message. A
// prefix is read when there are five; otherwise "Merrow/Tonwerk/" takes its place. "Tonwerk/" is
// joined on without a separator, so "MyPack" leads to Assets/MyPackTonwerk. The index is cut
// toward zero, 2.9 to 2 and -0.5 to 0, and a table counts as 0.
const PlayCase kPlayCases[] = {
    {"FourArguments",
     {"Loco", "Horn", "Set1", 2},
     "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml",
     kPlayConfig,
     {kHorn + "Files/pre.wav", kHorn + "Files/main.wav"},
     {}},
    {"FiveArguments",
     {"MyMaker/MyPack/", "F1", "F2", "N", 2},
     "Assets/MyMaker/MyPack/Tonwerk/F1/F2/N.xml",
     kPlayConfig,
     {"Assets/MyMaker/MyPack/Tonwerk/F1/F2/Files/pre.wav", "Assets/MyMaker/MyPack/Tonwerk/F1/F2/Files/main.wav"},
     {}},
    {"PrefixWithoutSlash",
     {"MyPack", "F1", "F2", "N", 0},
     "Assets/MyPackTonwerk/F1/F2/N.xml",
     kPlayConfig,
     {"Assets/MyPackTonwerk/F1/F2/Files/zero.wav"},
     {}},
    {"PrefixNotAText",
     {Arg::MakeTable(), "F1", "F2", "N", 0},
     "Assets/Tonwerk/F1/F2/N.xml",
     kPlayConfig,
     {"Assets/Tonwerk/F1/F2/Files/zero.wav"},
     {}},
    {"ThreeArguments",
     {"Horn", "Set1", 0},
     "Assets/Merrow/Tonwerk/Tonwerk/Horn/Set1.xml",
     kPlayConfig,
     {"Assets/Merrow/Tonwerk/Tonwerk/Horn/Files/zero.wav"},
     {"Invalid arg num. Requested 4 or 5 and got 3."}},
    {"SixArgumentsUseTheLastFour",
     {"X/", "Y/", "Loco", "Horn", "Set1", 0},
     "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml",
     kPlayConfig,
     {kHorn + "Files/zero.wav"},
     {"Invalid arg num. Requested 4 or 5 and got 6."}},
    {"IndexAsText",
     {"Loco", "Horn", "Set1", "2"},
     "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml",
     kPlayConfig,
     {kHorn + "Files/pre.wav", kHorn + "Files/main.wav"},
     {}},
    {"IndexTruncated",
     {"Loco", "Horn", "Set1", 2.9},
     "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml",
     kPlayConfig,
     {kHorn + "Files/pre.wav", kHorn + "Files/main.wav"},
     {}},
    {"IndexTowardZero",
     {"Loco", "Horn", "Set1", -0.5},
     "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml",
     kPlayConfig,
     {kHorn + "Files/zero.wav"},
     {}},
    {"IndexNotANumber",
     {"Loco", "Horn", "Set1", Arg::MakeTable()},
     "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml",
     kPlayConfig,
     {kHorn + "Files/zero.wav"},
     {}},
    {"FolderAsNumber",
     {5, "Horn", "Set1", 0},
     "Assets/Merrow/Tonwerk/Tonwerk/5/Horn/Set1.xml",
     kPlayConfig,
     {"Assets/Merrow/Tonwerk/Tonwerk/5/Horn/Files/zero.wav"},
     {}},
    // The platform resolves the letter case when it opens; the job keeps the texts as given.
    {"FoundInOtherLetterCase",
     {"loco", "HORN", "set1", 0},
     "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml",
     kPlayConfig,
     {"Assets/Merrow/Tonwerk/Tonwerk/loco/HORN/Files/zero.wav"},
     {}},
    {"RootWithAnotherName",
     {"Loco", "Horn", "Set1", 7},
     "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml",
     R"(<Klang><Sounds><Sound index="7" main="m.wav"/></Sounds></Klang>)",
     {kHorn + "Files/m.wav"},
     {}},
    {"NoSoundWithTheIndex",
     {"Loco", "Horn", "Set1", 1},
     "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml",
     kPlayConfig,
     {},
     {}},
    {"NoConfiguration", {"Loco", "Horn", "Set1", 0}, nullptr, nullptr, {}, {}},
    {"QueryLocationIsNotPlayed",
     {"Loco", "Horn", "Set1", 0},
     "Assets/Merrow/Tonwerk/Loco/Horn/Set1.xml",
     kPlayConfig,
     {},
     {}},
    {"MalformedConfiguration",
     {"Loco", "Horn", "Set1", 0},
     "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml",
     "<Tonwerk><Sounds>",
     {},
     {}},
    {"NoSoundsElement",
     {"Loco", "Horn", "Set1", 0},
     "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml",
     R"(<Tonwerk><Sound main="m.wav"/></Tonwerk>)",
     {},
     {}},
    {"LocationTooLong", {std::string(5000, 'L'), "Horn", "Set1", 0}, nullptr, nullptr, {}, {}},
};

// Takes WithParamInterface and not TestWithParam, because the latter brings its own
// ::testing::Test base and HostFunctions already has one.
class PlayRequest : public HostFunctions, public ::testing::WithParamInterface<PlayCase> {};

// A play request returns no values in any case, so a script cannot tell success from failure. The
// difference shows in the boxes and the tried paths. The boxes are read before Played waits for
// the threads, so a message must be there when the call returns.
TEST_P(PlayRequest, PlaysTheSelectedPhases) {
    const PlayCase& c = GetParam();
    if (c.configAt) folder.Write(c.configAt, c.config);
    EXPECT_EQ(Call(release13::merrow_PlaySoundFile, c.args), Results{});
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_EQ(Played(), c.played);
}

INSTANTIATE_TEST_SUITE_P(Host, PlayRequest, ::testing::ValuesIn(kPlayCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The fixed part "Assets/Tonwerk///.xml" has 21 characters, which leaves 4074 for the folder and
// makes the location exactly 4095 long. In the files folder "Files" takes the place of ".xml",
// which is longer and passes the limit.
TEST_F(HostFunctions, PlayFilesFolderTooLongPlaysNothing) {
    // The location just fits 4095 characters; the files folder with the same texts does not.
    const std::string longFolder(4095 - std::string("Assets/Tonwerk///.xml").size(), 'f');
    folder.Folder().MakeDir("Assets/Tonwerk/" + longFolder.substr(0, 200));  // not needed to exist
    EXPECT_EQ(Call(release13::merrow_PlaySoundFile, {"", longFolder, "", "", 0}), Results{});
    EXPECT_EQ(Played(), std::vector<std::string>{});
}

// A Sound element with neither files nor defaults is still a match for index 0. It leads to a
// thread with nothing to play, unlike an index without a match.
TEST_F(HostFunctions, SoundWithoutFilesStillStartsAThread) {
    struct TestBackend {
        // Tied to the scope so that the backend is removed even when the test leaves early. That
        // happens before TearDown runs.
        TestBackend() { tonwerk::audio::test::Install(); }
        ~TestBackend() { tonwerk::audio::test::Uninstall(); }
    } backend;
    folder.Write("Assets/Merrow/Tonwerk/Tonwerk/F1/F2/N.xml", "<Tonwerk><Sounds><Sound/></Sounds></Tonwerk>");
    EXPECT_EQ(Call(release13::merrow_PlaySoundFile, {"F1", "F2", "N", 0}), Results{});
    // The thread makes its engine and lets it go again without a voice.
    EXPECT_TRUE(tonwerk::audio::test::WaitForEvent("release", 1));
    // The thread must be done before backend goes out of scope and is uninstalled. The wait also
    // makes the list of events final before it is searched for voices.
    tonwerk::playback::WaitForThreads();
    for (const std::string& event : tonwerk::audio::test::Events()) EXPECT_EQ(event.find(" voice "), std::string::npos);
}

// ---------------------------------------------------------------- queries

const char* const kQueryAt = "Assets/Merrow/Tonwerk/F1/F2/N.xml";

// A sound without an index gets the number after the one before it, so five.wav follows 4 and
// answers to 5. The maximum looks at written indices and stays 4. Index 3 has no sound and gives
// an empty text; the default from Main is not used for it. 5.7 is cut to 5, the text "2" is
// converted, and a table reads as 0, which no sound here has.
TEST_F(HostFunctions, QueriesOnIndices4None2) {
    folder.Write(kQueryAt, R"(<Tonwerk><Sounds><Main file="default.wav"/><Sound index="4" main="four.wav"/>)"
                           R"(<Sound main="five.wav"/><Sound index="2" main="two.wav"/></Sounds></Tonwerk>)");
    EXPECT_EQ(Call(release13::merrow_ExistsSoundFile, {"F1", "F2", "N"}), Results{"1"});
    EXPECT_EQ(Call(release13::merrow_GetNumOfPlayIndices, {"F1", "F2", "N"}), Results{"3"});
    EXPECT_EQ(Call(release13::merrow_GetMaxPlayIndex, {"F1", "F2", "N"}), Results{"4"});
    const std::pair<Arg, const char*> names[] = {{5, "'five.wav'"}, {4, "'four.wav'"},   {"2", "'two.wav'"},
                                                 {3, "''"},         {5.7, "'five.wav'"}, {Arg::MakeTable(), "''"}};
    for (const auto& [index, expected] : names) {
        EXPECT_EQ(Call(release13::merrow_GetSoundFileNameOfSlot, {"F1", "F2", "N", index}), Results{expected});
    }
    EXPECT_TRUE(Boxes().empty());
}

// The three queries cover different parts of the document. The count adds up both elements, 2 + 2,
// while the maximum ignores the 9 in the second one. Sharing one lookup between them would change
// an answer.
TEST_F(HostFunctions, QueriesOnTwoSoundsElements) {
    folder.Write(kQueryAt, R"(<Tonwerk><Sounds><Sound index="1" main="a"/><Sound index="3" main="b"/></Sounds>)"
                           R"(<Sounds><Sound index="9" main="c"/><Sound main="d"/></Sounds></Tonwerk>)");
    EXPECT_EQ(Call(release13::merrow_GetNumOfPlayIndices, {"F1", "F2", "N"}), Results{"4"});
    EXPECT_EQ(Call(release13::merrow_GetMaxPlayIndex, {"F1", "F2", "N"}), Results{"3"});  // the first Sounds only
    // The name selection numbers every candidate: c is 9, d counts on to 10.
    EXPECT_EQ(Call(release13::merrow_GetSoundFileNameOfSlot, {"F1", "F2", "N", 10}), Results{"'d'"});
}

// a.wav is numbered 0 and b.wav 1 by counting, and c.wav says 0 itself. Two sounds thus claim 0:
// the name query stops at a.wav, while the play request prefers the written index and takes c.wav.
// The same text is written twice because the two look in different folders.
TEST_F(HostFunctions, NameQueryTakesTheFirstMatchWherePlayTakesTheExplicitOne) {
    const char* config = R"(<Tonwerk><Sounds><Sound main="a.wav"/><Sound main="b.wav"/><Sound index="0" main="c.wav"/>)"
                         R"(</Sounds></Tonwerk>)";
    folder.Write(kQueryAt, config);
    folder.Write("Assets/Merrow/Tonwerk/Tonwerk/F1/F2/N.xml", config);
    EXPECT_EQ(Call(release13::merrow_GetSoundFileNameOfSlot, {"F1", "F2", "N", 0}), Results{"'a.wav'"});
    EXPECT_EQ(Call(release13::merrow_PlaySoundFile, {"F1", "F2", "N", 0}), Results{});
    EXPECT_EQ(Played(), std::vector<std::string>{"Assets/Merrow/Tonwerk/Tonwerk/F1/F2/Files/c.wav"});
}

// One set of sounds with the expected answers of two queries: the highest index, and the file name
// for index 0. The name keeps its quotes, as Call returns it.
struct MaxCase {
    const char* name;
    const char* sounds;  // inside the first Sounds element
    const char* max;
    const char* mainOfZero;
};

void PrintTo(const MaxCase& c, std::ostream* os) { *os << c.name; }

// The maximum starts at -1 and a higher index replaces it, so -7 alone leaves -1, the same answer
// as for no sounds. A sound without the attribute counts as 0, so three of them give 0 and not 2.
// A value beyond 32 bits ends at 2147483647. The name for 0 is empty when no sound has that
// number, and also when the sound has no main file of its own.
const MaxCase kMaxCases[] = {
    {"NegativeIndexOnly", R"(<Sound index="-7" main="m"/>)", "-1", "''"},
    {"NoIndicesCountAsZero", R"(<Sound main="a"/><Sound main="b"/><Sound main="c"/>)", "0", "'a'"},
    {"NoSounds", "", "-1", "''"},
    // Max reads the attribute; the name selection prefers the child and counts on from -1.
    {"ChildIndexElement", R"(<Sound index="3"><index>50</index><main>child</main></Sound>)", "3", "'child'"},
    {"MainChildElementIsTheAnswer", R"(<Sound><main>child.wav</main></Sound>)", "0", "'child.wav'"},
    {"MissingMainIgnoresDefault", R"(<Sound pre="p.wav"/>)", "0", "''"},
    {"IndexBeyond32Bits", R"(<Sound index="99999999999"/>)", "2147483647", "''"},
};

class MaxAndName : public HostFunctions, public ::testing::WithParamInterface<MaxCase> {};

// Every case gets a default main file in front of its sounds. An empty name therefore proves that
// the query leaves the default out, which a document without one could not show.
TEST_P(MaxAndName, Answers) {
    const MaxCase& c = GetParam();
    folder.Write(kQueryAt,
                 std::string(R"(<Tonwerk><Sounds><Main file="default.wav"/>)") + c.sounds + "</Sounds></Tonwerk>");
    EXPECT_EQ(Call(release13::merrow_GetMaxPlayIndex, {"F1", "F2", "N"}), Results{c.max});
    EXPECT_EQ(Call(release13::merrow_GetSoundFileNameOfSlot, {"F1", "F2", "N", 0}), Results{c.mainOfZero});
}

INSTANTIATE_TEST_SUITE_P(Host, MaxAndName, ::testing::ValuesIn(kMaxCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The expected answers of all four queries for one state of the configuration file. They are
// lists, so a query that returned nothing would differ from one that returned an empty text.
struct FileStateCase {
    const char* name;
    const char* content;  // null: no file; "<dir>": a folder of that name
    Results exists, count, max, main;
};

void PrintTo(const FileStateCase& c, std::ostream* os) { *os << c.name; }

// Existence depends on the file alone: malformed and empty files answer 1, a folder of the same
// name 0. The other queries need a readable Sounds element and otherwise answer 0, -1 and an empty
// text. A maximum of -1 thus differs from the 0 that one sound without an index gives.
const FileStateCase kFileStateCases[] = {
    {"Missing", nullptr, {"0"}, {"0"}, {"-1"}, {"''"}},
    {"Folder", "<dir>", {"0"}, {"0"}, {"-1"}, {"''"}},
    {"Malformed", "<Tonwerk><Sounds><Sound main='a'>", {"1"}, {"0"}, {"-1"}, {"''"}},
    {"Empty", "", {"1"}, {"0"}, {"-1"}, {"''"}},
    {"NoSoundsElement", "<Tonwerk><Sound main='a'/></Tonwerk>", {"1"}, {"0"}, {"-1"}, {"''"}},
    {"OneSound", "<Tonwerk><Sounds><Sound main='a'/></Sounds></Tonwerk>", {"1"}, {"1"}, {"0"}, {"'a'"}},
};

class QueryFallbacks : public HostFunctions, public ::testing::WithParamInterface<FileStateCase> {};

TEST_P(QueryFallbacks, AnswerOneValue) {
    const FileStateCase& c = GetParam();
    // The marker is compared as text before anything is written; otherwise "<dir>" would end up as
    // the content of a file.
    if (c.content && std::string(c.content) == "<dir>") {
        folder.Folder().MakeDir(kQueryAt);
    } else if (c.content) {
        folder.Write(kQueryAt, c.content);
    }
    EXPECT_EQ(Call(release13::merrow_ExistsSoundFile, {"F1", "F2", "N"}), c.exists);
    EXPECT_EQ(Call(release13::merrow_GetNumOfPlayIndices, {"F1", "F2", "N"}), c.count);
    EXPECT_EQ(Call(release13::merrow_GetMaxPlayIndex, {"F1", "F2", "N"}), c.max);
    EXPECT_EQ(Call(release13::merrow_GetSoundFileNameOfSlot, {"F1", "F2", "N", 0}), c.main);
}

INSTANTIATE_TEST_SUITE_P(Host, QueryFallbacks, ::testing::ValuesIn(kFileStateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The play request adds a "Tonwerk/" folder after the prefix and the queries do not. A file at the
// play location is therefore not found here, and "My/" leads straight to Assets/My/F1/F2/N.xml.
TEST_F(HostFunctions, QueriesReadTheLocationWithoutTheTonwerkFolder) {
    folder.Write("Assets/Merrow/Tonwerk/Tonwerk/F1/F2/N.xml", "<Tonwerk><Sounds><Sound/></Sounds></Tonwerk>");
    EXPECT_EQ(Call(release13::merrow_ExistsSoundFile, {"F1", "F2", "N"}), Results{"0"});
    folder.Write("Assets/My/F1/F2/N.xml", "<Tonwerk><Sounds><Sound/><Sound/></Sounds></Tonwerk>");
    EXPECT_EQ(Call(release13::merrow_ExistsSoundFile, {"My/", "F1", "F2", "N"}), Results{"1"});
    EXPECT_EQ(Call(release13::merrow_GetNumOfPlayIndices, {"My/", "F1", "F2", "N"}), Results{"2"});
    // Texts join as they are: "My" + "F1/F2" names the same file; no sound has an index.
    EXPECT_EQ(Call(release13::merrow_GetMaxPlayIndex, {Arg::MakeTable(), "My", "F1/F2", "N"}), Results{"0"});
    // A prefix that is not a text reads as empty: Assets/My/F1/F2/N.xml again.
    EXPECT_EQ(Call(release13::merrow_GetNumOfPlayIndices, {Arg::MakeTable(), "My/F1", "F2", "N"}), Results{"2"});
    // Replaces the file that the calls above have read. The name for index 6 exists only in the
    // new content, so a query has to read the file again and must not answer from an earlier
    // document. The root is named T, which makes no difference.
    folder.Write("Assets/My/F1/F2/N.xml", "<T><Sounds><Sound index='6' main='x'/></Sounds></T>");
    EXPECT_EQ(Call(release13::merrow_GetSoundFileNameOfSlot, {"My/", "F1", "F2", "N", 6}), Results{"'x'"});
}

// The name alone exceeds the longest location. The queries must still return one value each, the
// same as for a missing file, so that a script needs no separate check.
TEST_F(HostFunctions, QueriesWithTooLongLocationAnswerAsForAMissingFile) {
    const std::string longName(5000, 'n');
    EXPECT_EQ(Call(release13::merrow_ExistsSoundFile, {"F1", "F2", longName}), Results{"0"});
    EXPECT_EQ(Call(release13::merrow_GetNumOfPlayIndices, {"F1", "F2", longName}), Results{"0"});
    EXPECT_EQ(Call(release13::merrow_GetMaxPlayIndex, {"F1", "F2", longName}), Results{"-1"});
    EXPECT_EQ(Call(release13::merrow_GetSoundFileNameOfSlot, {"F1", "F2", longName, 0}), Results{"''"});
}

// One query with the smaller of its two accepted argument counts. The larger one includes the
// prefix, so the name query, which also takes an index, starts at 4 and the others at 3.
struct CountCase {
    const char* function;
    lua_CFunction call;
    int lowest;  // accepted: lowest and lowest + 1
};

// A wrong count gives no value at all, not a fallback such as 0 or -1. Unlike the play request,
// the queries also show no message box, which the last expectation checks after all 32 calls.
TEST_F(HostFunctions, QueriesWithAnotherArgumentCountReturnNothing) {
    folder.Write(kQueryAt, "<Tonwerk><Sounds><Sound main='a'/></Sounds></Tonwerk>");
    const CountCase cases[] = {{"Exists", release13::merrow_ExistsSoundFile, 3},
                               {"Num", release13::merrow_GetNumOfPlayIndices, 3},
                               {"Max", release13::merrow_GetMaxPlayIndex, 3},
                               {"Name", release13::merrow_GetSoundFileNameOfSlot, 4}};
    for (const CountCase& c : cases) {
        for (int count = 0; count <= 7; ++count) {
            // The parentheses matter: they ask for count copies of "F1", while braces would make a
            // list of two arguments. With equal texts the answers themselves say little, so just
            // the number of results is compared.
            std::vector<Arg> args(static_cast<std::size_t>(count), Arg("F1"));
            const bool accepted = count == c.lowest || count == c.lowest + 1;
            EXPECT_EQ(Call(c.call, args).size(), accepted ? 1u : 0u) << c.function << " with " << count;
        }
    }
    EXPECT_TRUE(Boxes().empty());
}

}  // namespace
