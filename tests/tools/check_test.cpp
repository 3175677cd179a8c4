// tonwerk check, run as a program on copies of the example tree that the tests break on
// purpose: each release's verdict and reason, the exit status, and the JSON form.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/tools/tool_process.h"
#include "tools/soundgen/soundgen.h"

namespace tonwerk::testing {
namespace {

namespace fs = std::filesystem;
namespace sg = tonwerk::soundgen;

// The play path is "Assets/", the prefix "Merrow/Tonwerk/", then "Tonwerk/" and the two folders of
// the request, which is why Tonwerk stands in it twice. kConfig and kFiles are built from kHorn,
// and the case tables further down are built from them. Constants of one source file are
// initialized from top to bottom, so these must stay above their users.
const std::string kHorn = "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/";
const std::string kConfig = kHorn + "Set1.xml";
const std::string kFiles = kHorn + "Files/";
// The queries' path lacks the second "Tonwerk/", so it names another file than kConfig. A test
// that edits one of the two leaves the other as it was; a case that needs both changed has to edit
// both, as the one with the shadowed index does.
const std::string kQueryConfig = "Assets/Merrow/Tonwerk/Loco/Horn/Set1.xml";

// A private copy of the example tree, so that a test neither sees nor disturbs other runs.
class Tree {
public:
    // dir is a member, so its folder exists before this body runs. Without the recursive option
    // fs::copy would take only the files directly in Assets and leave out the subfolders, where
    // the configurations and sounds lie.
    Tree() { fs::copy(ExampleRoot() + "/Assets", dir / "Assets", fs::copy_options::recursive); }

    const std::string& Root() const { return dir.Path(); }
    std::string Path(const std::string& relative) const { return dir / relative; }

    // Binary mode keeps the line ends as they are, which matters because Edit writes the text back
    // and many tests expect exact lines and columns. A file that cannot be opened gives an empty
    // string, on which the search in Edit then fails.
    std::string Read(const std::string& relative) const {
        std::ifstream in(Path(relative), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Goes through TempDir::Write, which makes missing parent folders first. Cases that put a file
    // into a new folder rely on this overload, even for sound data, which they turn into a string
    // for it.
    void Write(const std::string& relative, const std::string& bytes) const { dir.Write(relative, bytes); }
    void Write(const std::string& relative, const sg::Bytes& bytes) const {
        // ASSERT_TRUE leaves only this function, not the test that called it. The fatal failure
        // stays recorded, and a test that must not go on has to ask HasFatalFailure itself.
        ASSERT_TRUE(sg::WriteFile(Path(relative), bytes));
    }
    // Replaces the first occurrence of from in a configuration, the play one unless named.
    void Edit(const std::string& from, const std::string& to, const std::string& config = kConfig) const {
        // Edits are made on the text and not on parsed XML, so from has to match the example's
        // spelling, quotes and blanks exactly. Successive edits build on each other, because each
        // one reads the file afresh.
        std::string text = Read(config);
        const std::size_t at = text.find(from);
        // Stops before the replacement, since std::string::replace throws for a position of npos.
        // It also shows when the example's text has changed: the test would otherwise run on a
        // tree that was never broken.
        ASSERT_NE(at, std::string::npos) << from;
        Write(config, text.replace(at, from.size(), to));
    }

    ToolResult Check(std::vector<std::string> args) const {
        // Puts the command and the root in front of the caller's words: {"Loco", "Horn", "Set1"}
        // becomes check --root ROOT Loco Horn Set1. args is a copy, so a test can use its own
        // vector again for the next run.
        args.insert(args.begin(), {"check", "--root", Root()});
        return RunTool(args);
    }

private:
    TempDir dir;
};

// A line end at the very end of the text gives no extra empty line, and an empty text gives no
// lines. Only '\n' is cut off: output taken from a terminal keeps its '\r', which the layout tests
// remove themselves.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Whether one line of the report holds every fragment.
bool HasLine(const std::string& report, const std::vector<std::string>& fragments) {
    // The fragments may stand in any order, but they must share one line. That ties a reason to
    // its file: {"bell.wav", "ok"} is not met by a line about bell.wav and another one that says
    // ok. A report without lines holds nothing, whatever is asked for.
    for (const std::string& line : Lines(report)) {
        bool all = true;
        for (const std::string& fragment : fragments) all = all && line.find(fragment) != std::string::npos;
        if (all) return true;
    }
    return false;
}

TEST(Check, TheExampleHornPlaysInBothReleases) {
    // The unchanged example is the baseline for the broken copies below: it exits with 0 in both
    // releases, so an exit status of 1 there comes from the change that the case made.
    const Tree tree;
    const ToolResult result = tree.Check({"Loco", "Horn", "Set1"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::string& out = result.out;
    EXPECT_TRUE(HasLine(out, {"play location", kConfig, "exists"})) << out;
    EXPECT_TRUE(HasLine(out, {"query location", kQueryConfig, "the same as the play file"})) << out;
    EXPECT_TRUE(HasLine(out, {"files folder", kFiles})) << out;
    EXPECT_TRUE(HasLine(out, {"Release 1.3: 4 sounds"})) << out;
    EXPECT_TRUE(HasLine(out, {"Release 1.4: 4 sounds"})) << out;
    // The bell has no index: it counts on from the horn's 0. Its main is its own, the horn's the default.
    EXPECT_TRUE(HasLine(out, {"#2", "number 1 (counted on)"})) << out;
    // The report numbers sounds by place from 1 and plays them by index from 0, so sound #2 is the
    // one that answers to index 1. The horn's query answer is empty although its Main phase plays
    // horn_main.wav, because the name query looks at the sound's own main.
    EXPECT_TRUE(HasLine(out, {"plays with index 1; name query: index 1 answers \"bell.wav\""})) << out;
    EXPECT_TRUE(HasLine(out, {"plays with index 0; name query: index 0 answers \"\""})) << out;
    EXPECT_TRUE(HasLine(out, {"Main", "horn_main.wav", "ok"})) << out;
    EXPECT_TRUE(HasLine(out, {"Post", "horn_post.ogg", "ok"})) << out;
    // Looks for the absence of the marker on any line, so a phase that the lines above do not name
    // would be caught too.
    EXPECT_FALSE(HasLine(out, {"NOT PLAYED"})) << out;
    EXPECT_TRUE(HasLine(out, {"Everything plays in release 1.3 and 1.4."})) << out;
    // The WAV reader's message boxes do not reach the user.
    EXPECT_EQ(result.err, "");
}

// ---------------------------------------------------------------- broken copies, per release

struct Expectation {
    int exitCode;
    // An entry is met by one line that holds its fragments, and different entries may be met by
    // the same line. Their order says nothing about the order in the report.
    std::vector<std::vector<std::string>> lines;  // each a set of fragments that one line holds
};

// One way to break the tree and what each release says about it. The releases often disagree: the
// upper-case extension gives exit status 1 in 1.3 and 0 in 1.4, while a default named only in an
// attribute plays in 1.3 and not in 1.4.
struct BrokenCase {
    // Becomes the last part of the test's name, so it has to be unique in its table and made of
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    // Takes a const Tree because the tree's methods change files on disk and not the object. It
    // runs once for each case, before the first check.
    std::function<void(const Tree&)> breakIt;
    Expectation release13;
    Expectation release14;
    // Options placed before the release and the three names, such as another prefix. The default
    // lets the cases that need none end after release14.
    std::vector<std::string> extraArgs = {};
};

// The text after "NOT PLAYED: " is used again for the lines format, which leaves out that marker.
// The 12 characters of the marker are cut off there with substr(12), so the text has to keep this
// beginning.
const std::string kBellMissing13 = "NOT PLAYED: Can not open file: Failed to open the file \"bell.wav\".";

// Each case starts from a fresh copy of the example, so the order of the entries does not matter.
// The sound files made here hold nothing but zero bytes: they are refused for their format, and
// what they sound like plays no part.
const BrokenCase kBrokenCases[] = {
    {"PhaseFileDeleted",
     [](const Tree& tree) { fs::remove(tree.Path(kFiles + "bell.wav")); },
     {1, {{"bell.wav", kBellMissing13}}},
     {1, {{"bell.wav", "NOT PLAYED: Loading failed. The file cannot be opened or read."}}}},
    {"PhaseFileOutsideTheAssetsFolder",
     [](const Tree& tree) {
         // The target folder must exist before the rename, because fs::rename does not make parent
         // folders. The new folder stands beside Assets in the tree's root, so the file is there
         // and readable but lies outside Assets.
         fs::create_directories(tree.Path("outside"));
         fs::rename(tree.Path(kFiles + "bell.wav"), tree.Path("outside/bell.wav"));
         // Seven steps up lead from Files through Horn, Loco, Tonwerk, Tonwerk, Merrow and Assets
         // to the tree's root. One step fewer would end inside Assets and look for
         // Assets/outside/bell.wav, which would be a file that is missing and not one that lies
         // outside.
         tree.Edit("main=\"bell.wav\"", "main=\"../../../../../../../outside/bell.wav\"");
     },
     {1, {{"outside/bell.wav", "NOT PLAYED: the file lies outside the Assets folder"}}},
     {1, {{"outside/bell.wav", "NOT PLAYED: Loading failed. The file lies outside the Assets folder"}}}},
    {"ConfigurationOutsideTheAssetsFolder",
     [](const Tree& tree) { fs::rename(tree.Path("Assets/Merrow/Tonwerk/Tonwerk"), tree.Path("Tonwerk")); },
     {1, {{"Failed to load the XML config."}, {"the location lies outside the Assets folder"}}},
     {1, {{"Assets/../Tonwerk/Loco/Horn/Set1.xml: the location lies outside the Assets folder"}}},
     {"--prefix", "../"}},
    {"UpperCaseExtension",
     [](const Tree& tree) {
         // File and configuration change together, so the name still matches on a file system that
         // tells letter case apart. What is left to judge is the extension alone, which 1.3
         // refuses and 1.4 accepts.
         fs::rename(tree.Path(kFiles + "bell.wav"), tree.Path(kFiles + "bell.WAV"));
         tree.Edit("main=\"bell.wav\"", "main=\"bell.WAV\"");
     },
     {1, {{"bell.WAV", "NOT PLAYED: extension is not wav or ogg (letter case matters)"}}},
     {0, {{"bell.WAV", "ok"}}}},
    {"FloatingPointWav",
     [](const Tree& tree) {
         // The arguments are the format tag, the channels, the sample rate and the bits per
         // sample; tag 3 is floating-point in WAV files. 4000 bytes at 4 bytes each make 1000
         // samples. The file is well formed, so the refusal is about its format and not about
         // damage.
         tree.Write(kFiles + "bell.wav",
                    sg::RiffFile({sg::FmtChunk(3, 1, 22050, 32), sg::DataChunk(sg::Bytes(4000, 0))}));
     },
     {1,
      {{"bell.wav",
        "NOT PLAYED: Corrupted WAVE File: WAV invalid sound format in "
        "\"Assets\\Merrow\\Tonwerk\\Tonwerk\\Loco\\Horn\\Files\\bell.wav\"."}}},
     {1, {{"bell.wav", "NOT PLAYED: Loading failed. The sound format is not integer PCM."}}}},
    {"TwentyFourBitWav",
     [](const Tree& tree) {
         // Integer PCM this time (tag 1), with 24 bits: 3000 bytes at 3 bytes each are again 1000
         // samples. Only the sample size is at fault here, so the releases answer with other
         // reasons than for floating-point data.
         tree.Write(kFiles + "bell.wav",
                    sg::RiffFile({sg::FmtChunk(1, 1, 22050, 24), sg::DataChunk(sg::Bytes(3000, 0))}));
     },
     {1, {{"bell.wav", "NOT PLAYED: WAV format not supported: The given format is not supported."}}},
     {1, {{"bell.wav", "NOT PLAYED: Loading failed. The given format is not supported"}}}},
    {"IndexShadowedByALaterExplicitOne",
     [](const Tree& tree) {
         // Both files get the same new sound, so that the name query reads the same list as the
         // play rule. The bell has no index and counts on from 0 to 1; the sound added after it
         // claims 1 explicitly and becomes #3, which pushes the bell out of play.
         for (const std::string& config : {kConfig, kQueryConfig}) {
             tree.Edit("<Sound main=\"bell.wav\"/>",
                       "<Sound main=\"bell.wav\"/>\n<Sound index=\"1\" main=\"horn_main.wav\"/>", config);
         }
     },
     // The play rule prefers the explicit index; the name query takes the first match.
     {1,
      {{"#2", "number 1 (counted on)"},
       {"NEVER PLAYS: index 1 plays sound #3 instead; name query: index 1 answers \"bell.wav\""},
       {"plays with index 1; name query: never (index 1 answers with sound #2 instead)"}}},
     {1, {{"NEVER PLAYS: index 1 plays sound #3 instead"}, {"#3", "number 1 (index=\"1\")"}}}},
    {"IndexElementHidesTheAttribute",
     [](const Tree& tree) { tree.Edit("position=\"Roof\"/>", "position=\"Roof\"><index/></Sound>"); },
     // Release 1.3's lookup prefers the element and counts on, so index 5 reaches nothing there;
     // release 1.4 reads the attribute.
     {1,
      {{"#3", "number 2 (counted on; an index element hides index=\"5\")"},
       {"#4", "number 6 (index=\"6\")"},
       {"error: an <index> element hides index=\"5\" from release 1.3: the sound is counted on as number 2"}}},
     {0, {{"#3", "number 5 (index=\"5\")"}, {"#4", "number 6 (index=\"6\")"}}}},
    {"MalformedXml",
     [](const Tree& tree) {
         // The column counts characters: each ä is two bytes.
         tree.Write(kConfig, "<Tonwerk>\n  <Sounds>\n    <Sound main=\"\xC3\xA4\xC3\xA4.wav\"/></Sundz>\n</Tonwerk>\n");
     },
     {1,
      {{"Release 1.3: the configuration does not load"},
       {"Failed to load the XML config. Is the path correct?: " + kConfig},
       {"XML error at line 3, column 29: Start-end tags mismatch"}}},
     {1,
      {{"Release 1.4: the configuration does not load"},
       {kConfig + ": XML error at line 3, column 29: Start-end tags mismatch"}}}},
    {"ConfigurationMissing",
     [](const Tree& tree) { fs::remove(tree.Path(kConfig)); },
     {1,
      {{"play location", "missing"},
       {"Failed to load the XML config. Is the path correct?: " + kConfig},
       {"the file does not exist"}}},
     {1, {{kConfig + ": the file does not exist"}}}},
    {"ConfigurationOver16MiB",
     [](const Tree& tree) {
         // The filler goes into a comment, so the file remains well-formed XML with one playable
         // sound. Its size is then the only reason left for refusing it.
         const std::string start = "<Tonwerk><Sounds><Sound main=\"bell.wav\"/></Sounds><!--";
         const std::string end = "--></Tonwerk>\n";
         // The blanks are counted so that start, filler and end come to 16 * 1024 * 1024 + 1 =
         // 16777217 bytes, exactly one more than the limit. The size_t literal keeps the
         // arithmetic in the type that the string constructor takes.
         tree.Write(kConfig, start + std::string((std::size_t{16} << 20) + 1 - start.size() - end.size(), ' ') + end);
     },
     {1,
      {{"Failed to load the XML config. Is the path correct?: " + kConfig},
       {"the configuration is larger than the 16 MiB limit"}}},
     {1, {{kConfig + ": the configuration is larger than the 16 MiB limit"}}}},
    {"NoSoundsElement",
     [](const Tree& tree) { tree.Write(kConfig, "<Tonwerk><Sound main=\"bell.wav\"/></Tonwerk>"); },
     {1, {{"Release 1.3: no sounds to play"}, {"Missing Tonwerk/Sounds/ Is the file correct?: " + kConfig}}},
     {1, {{kConfig + ": the root has no Sounds element"}}}},
    {"NoSoundInIt",
     [](const Tree& tree) { tree.Write(kConfig, "<Tonwerk><Sounds><Main file='bell.wav'/></Sounds></Tonwerk>"); },
     {1, {{"Release 1.3: 0 sounds"}, {"NO SOUND: there is no Sounds/Sound element; nothing plays"}}},
     {1, {{"NO SOUND: there is no Sounds/Sound element; nothing plays"}}}},
    {"RootRenamed",
     [](const Tree& tree) {
         // The opening and closing tags are changed in two edits, because each edit replaces one
         // occurrence. With only the first one the tags would not match, and the case would test
         // malformed XML and not the root's name.
         tree.Edit("<Tonwerk>", "<Config>");
         tree.Edit("</Tonwerk>", "</Config>");
     },
     {0, {{"Release 1.3: 4 sounds"}}},
     {1,
      {{"Release 1.4: no sounds to play"},
       {kConfig + ": the root element is <Config>; this release reads only a root named Tonwerk"}}}},
    {"DefaultOnlyAsAttribute",
     [](const Tree& tree) {
         // The example names its default both in the attribute and in the file element, and this
         // takes away the element. The edit after it adds a sound with no files of its own, so
         // that sound depends on the default: 1.3 plays horn_main.wav for it, and 1.4 finds no
         // phase file.
         tree.Edit("<file>horn_main.wav</file>", "");
         tree.Edit("</Sounds>", "<Sound index=\"9\"/>\n</Sounds>");
     },
     {0, {{"#5", "number 9"}, {"Main", "horn_main.wav", "ok"}}},
     {1,
      {{"DEFAULT NOT USED: Sounds/Main names horn_main.wav only in a file attribute"},
       {"NO PHASE FILE: nothing plays"}}}},
    {"DefaultOnlyAsElement",
     [](const Tree& tree) { tree.Edit("<Main file=\"horn_main.wav\">", "<Main>"); },
     {1, {{"DEFAULT NOT USED: Sounds/Main names horn_main.wav only in a file element"}}},
     {0, {{"Main", "horn_main.wav", "ok"}}}},
    {"OtherProvider",
     [](const Tree& tree) {
         // Only the folder with the play files moves; the copy for the queries stays under Merrow.
         // With the prefix "Maker/Pack/" the query location is therefore missing, yet both
         // releases exit with 0, since the queries do not decide what plays.
         fs::create_directories(tree.Path("Assets/Maker/Pack"));
         fs::rename(tree.Path("Assets/Merrow/Tonwerk/Tonwerk"), tree.Path("Assets/Maker/Pack/Tonwerk"));
     },
     {0,
      {{"play location", "Assets/Maker/Pack/Tonwerk/Loco/Horn/Set1.xml", "exists"},
       {"query location", "Assets/Maker/Pack/Loco/Horn/Set1.xml", "missing"}}},
     {0, {{"Release 1.4: 4 sounds"}}},
     {"--prefix", "Maker/Pack/"}},
};

// GoogleTest finds this through the argument's namespace and uses it when it prints the parameter.
// A struct without such a function would be shown as raw bytes.
void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.name; }

class CheckBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(CheckBroken, EachReleaseGivesItsVerdictAndReason) {
    // The parameter outlives the test body, so the reference and the pointers to its two
    // expectations stay valid.
    const BrokenCase& c = GetParam();
    const Tree tree;
    c.breakIt(tree);
    // A failed assertion inside Edit or Write only leaves that method. Without this return the
    // checks would run on a half-broken tree and add misleading failures to the real one.
    if (::testing::Test::HasFatalFailure()) return;
    // Pairs each release's name with its expectation so that one loop serves both. The
    // expectations are held by pointer, which spares a copy of their nested vectors.
    const std::vector<std::pair<std::string, const Expectation*>> releases = {{"1.3", &c.release13},
                                                                              {"1.4", &c.release14}};
    for (const auto& [release, expected] : releases) {
        std::vector<std::string> args = c.extraArgs;
        // The options come first and the three names last, for example --prefix ../ --release 1.3
        // Loco Horn Set1. The vector is made anew in each round, so the first release's words do
        // not stay in for the second.
        args.insert(args.end(), {"--release", release, "Loco", "Horn", "Set1"});
        const ToolResult result = tree.Check(args);
        EXPECT_EQ(result.exitCode, expected->exitCode) << release << "\n" << result.out << result.err;
        for (const std::vector<std::string>& fragments : expected->lines) {
            // Gathers the fragments only for the failure message, since HasLine itself returns
            // just true or false and does not say what it looked for.
            std::string wanted;
            for (const std::string& fragment : fragments) wanted += "[" + fragment + "] ";
            EXPECT_TRUE(HasLine(result.out, fragments)) << release << ": no line with " << wanted << "\n" << result.out;
        }
        // Only the release asked for is reported.
        EXPECT_FALSE(HasLine(result.out, {"Release " + std::string(release == "1.3" ? "1.4" : "1.3")})) << result.out;
    }
    // Both releases together: the check fails when either would.
    std::vector<std::string> args = c.extraArgs;
    args.insert(args.end(), {"Loco", "Horn", "Set1"});
    const ToolResult both = tree.Check(args);
    // With statuses of 0 and 1 the larger one means that at least one release fails. The
    // upper-case extension gives max(1, 0) = 1, the other provider max(0, 0) = 0.
    EXPECT_EQ(both.exitCode, std::max(c.release13.exitCode, c.release14.exitCode)) << both.out;
    EXPECT_TRUE(HasLine(both.out, {"Release 1.3"}) && HasLine(both.out, {"Release 1.4"})) << both.out;
}

// ValuesIn copies the table's entries, and the lambda turns each entry's name into the end of the
// test name, so that a single case can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Cases, CheckBroken, ::testing::ValuesIn(kBrokenCases),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- JSON

// A small JSON reader, strict enough to refuse what a JSON parser would refuse.
struct Json {
    // Null is the default, and the reader counts on it: for the word null it sets nothing and
    // simply succeeds.
    enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    // A map keeps the members sorted by key and not in the order of the document. No test here
    // depends on the order of an object's members.
    std::map<std::string, Json> fields;

    // An unknown key gives a shared empty value and not an exception, so a long path such as
    // report["releases"][0]["sounds"] can be followed without a check at each step. The type Null
    // therefore stands both for a null in the document and for a key that is not there.
    const Json& operator[](const std::string& key) const {
        static const Json missing;
        const auto found = fields.find(key);
        return found == fields.end() ? missing : found->second;
    }
    // Past the end this gives the same kind of empty value as an unknown key. A literal 0 picks
    // this overload and not the one for strings, because converting int to std::size_t ranks
    // before building a std::string from a null pointer.
    const Json& operator[](std::size_t i) const {
        static const Json missing;
        return i < items.size() ? items[i] : missing;
    }
};

// A recursive descent parser over one position, at, which only moves forward. Value chooses by the
// next character and calls itself for members and items. The methods return false at the first
// mistake and leave at where it is, so after a failure neither the reader nor the half-filled
// value is of use.
class JsonReader {
public:
    // Keeps a reference and copies nothing, so the text must outlive the reader. ParseJson meets
    // this by making and using the reader within one expression.
    explicit JsonReader(const std::string& text) : text(text) {}

    // Only blanks may follow the value. Text behind it, such as a stray message on the output or a
    // second document, makes the result false, which is how the tests notice that --json did not
    // print exactly one document.
    bool Document(Json& value) {
        if (!Value(value)) return false;
        Blanks();
        return at == text.size();
    }

private:
    void Blanks() {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    }
    // Moves on only after a full match, so the callers can try one word after another from the
    // same place. std::string::compare shortens the range at the end of the text, so a cut-off
    // "tru" is unequal and nothing is read past the end.
    bool Literal(const char* word) {
        const std::string w(word);
        if (text.compare(at, w.size(), w) != 0) return false;
        at += w.size();
        return true;
    }
    // Expects at on the opening quote and leaves it just behind the closing one. The decoded
    // characters are appended to out, so out has to be empty at the start; the callers pass a new
    // key or the text of a new value.
    bool String(std::string& out) {
        if (text[at] != '"') return false;
        for (++at; at < text.size(); ++at) {
            const char c = text[at];
            if (c == '"') {
                ++at;
                return true;
            }
            // JSON does not allow raw control characters inside a string. Refusing them here makes
            // a report that forgets to escape one fail in ParseJson. The cast matters where char
            // is signed: bytes from 0x80 up would be negative and be refused as well.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            // Steps from the backslash to the character that it escapes. A text that ends right
            // after the backslash is refused before the switch looks at it.
            if (++at >= text.size()) return false;
            switch (text[at]) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                // The four digits stand at at + 1 to at + 4, so at + 4 has to be a valid position.
                if (at + 4 >= text.size()) return false;
                const unsigned code = static_cast<unsigned>(std::stoul(text.substr(at + 1, 4), nullptr, 16));
                // The report escapes only control characters: C0, DEL and C1.
                if (code >= 0xA0) return false;
                if (code < 0x80) {
                    out += static_cast<char>(code);
                } else {
                    out += static_cast<char>(0xC0 | code >> 6);
                    out += static_cast<char>(0x80 | (code & 0x3F));
                }
                // Ends on the last of the four digits; the loop's own ++at then moves behind the
                // escape.
                at += 4;
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }
    // Expects a newly made value, because the branches set only what they need: false leaves
    // boolean at its default and null leaves the type. Blanks in front of the value are skipped
    // here, those behind it by the caller.
    bool Value(Json& value) {
        Blanks();
        if (at >= text.size()) return false;
        const char c = text[at];
        if (c == '{') {
            value.type = Json::Type::Object;
            ++at;
            Blanks();
            // An empty object has to be handled before the loop, which demands a key at once. For
            // the same reason a comma before the closing brace is refused: the loop goes round and
            // finds '}' where a key should begin.
            if (at < text.size() && text[at] == '}') return ++at, true;
            for (;;) {
                Blanks();
                std::string key;
                if (at >= text.size() || !String(key)) return false;
                Blanks();
                if (at >= text.size() || text[at++] != ':') return false;
                // A key that occurs twice makes the document invalid, although many parsers would
                // keep one of the two. count must come first, since fields[key] creates the entry
                // that Value then fills in place.
                if (value.fields.count(key) || !Value(value.fields[key])) return false;
                Blanks();
                if (at >= text.size()) return false;
                if (text[at] == '}') return ++at, true;
                if (text[at++] != ',') return false;
            }
        }
        if (c == '[') {
            value.type = Json::Type::Array;
            ++at;
            Blanks();
            if (at < text.size() && text[at] == ']') return ++at, true;
            for (;;) {
                // The item is added first and filled where it stands. The reference from back()
                // stays valid meanwhile, because the nested call grows only the item's own vectors
                // and not this one. An item that fails is left in the list, which does not matter
                // as the whole document is refused then.
                value.items.emplace_back();
                if (!Value(value.items.back())) return false;
                Blanks();
                if (at >= text.size()) return false;
                if (text[at] == ']') return ++at, true;
                if (text[at++] != ',') return false;
            }
        }
        if (c == '"') return value.type = Json::Type::String, String(value.text);
        // The words are tried only after the structural characters, and what matches none of them
        // is taken for a number. The comma expressions set the type and the value and then return
        // true.
        if (Literal("true")) return value.type = Json::Type::Bool, value.boolean = true, true;
        if (Literal("false")) return value.type = Json::Type::Bool, true;
        if (Literal("null")) return true;
        std::size_t used = 0;
        try {
            // stod reports through used how many characters belong to the number, and at moves on
            // by that many. It throws when no number begins here, for instance at the ']' after a
            // trailing comma, and when the number is out of range; both count as a mistake in the
            // document.
            value.number = std::stod(text.substr(at), &used);
        } catch (...) {
            return false;
        }
        value.type = Json::Type::Number;
        at += used;
        return true;
    }

    const std::string& text;
    std::size_t at = 0;
};

// Reports a failed parse without ending the test and then returns what was read so far. The
// lookups that follow give empty values where something is lacking, and the message holds the full
// text. The result owns its strings, so the argument may be a temporary.
Json ParseJson(const std::string& text) {
    Json document;
    EXPECT_TRUE(JsonReader(text).Document(document)) << text;
    return document;
}

// Content that is no regular file is missing, and nothing waits on it: a FIFO as the
// configuration or as a sound file ends check and play-file in time with exit 1.
TEST(CheckContent, FifosAreMissingAndHoldNothing) {
    struct Case {
        const char* fifo;                  // replaced in the tree by a FIFO
        std::vector<std::string> command;  // run with --root
    };
    // Three readers are covered: the configuration in either release, and a sound file played
    // directly. The last two entries differ only in the release option.
    const Case cases[] = {
        {"Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml", {"check", "Loco", "Horn", "Set1", "--release", "1.3"}},
        {"Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml", {"check", "Loco", "Horn", "Set1", "--release", "1.4"}},
        {"Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Files/horn_post.ogg",
         {"play-file", "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Files/horn_post.ogg"}},
        {"Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Files/horn_post.ogg",
         {"play-file", "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Files/horn_post.ogg", "--release", "1.4"}},
    };
    for (const Case& c : cases) {
        // A new tree for each case, so that one case's FIFO is not still in place when the next
        // one runs.
        Tree tree;
        // mkfifo fails when the name is already taken, so the real file has to go first.
        fs::remove(tree.Path(c.fifo));
        // Opening a FIFO for reading normally waits until somebody opens it for writing, and
        // nobody does so here. A command that simply opened the path would hang, so reaching the
        // exit status at all is part of what is tested.
        ASSERT_EQ(mkfifo(tree.Path(c.fifo).c_str(), 0644), 0);
        std::vector<std::string> args = c.command;
        // The root goes right behind the command word: play-file FILE becomes play-file --root
        // ROOT FILE. Tree::Check cannot be used here, because it puts check in front.
        args.insert(args.begin() + 1, {"--root", tree.Root()});
        const ToolResult result = RunTool(args);
        EXPECT_EQ(result.exitCode, 1) << c.command[0] << " " << c.fifo << "\n" << result.err << result.out;
    }
}

TEST(CheckJson, TheExampleAsOneDocument) {
    const Tree tree;
    const ToolResult result = tree.Check({"--json", "Loco", "Horn", "Set1"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const Json report = ParseJson(result.out);
    EXPECT_TRUE(report["ok"].boolean);
    EXPECT_EQ(report["locations"]["play"]["path"].text, kConfig);
    EXPECT_TRUE(report["locations"]["query"]["exists"].boolean);
    // An assertion that ends the test, since the lines below look into both releases and would
    // only repeat the same failure.
    ASSERT_EQ(report["releases"].items.size(), 2u);
    const Json& release13 = report["releases"][0];
    EXPECT_EQ(release13["release"].text, "1.3");
    EXPECT_TRUE(release13["loaded"].boolean);
    // Items count from 0 and the sounds in the text report from 1, so this is the bell, #2 there.
    const Json& bell = release13["sounds"][1];
    EXPECT_EQ(bell["number"].number, 1);
    EXPECT_FALSE(bell["explicitIndex"].boolean);
    // index holds the attribute as it is written, and the bell has none; number is what the
    // release made of it by counting on. The two are checked apart because only the second decides
    // what plays.
    EXPECT_EQ(bell["index"].type, Json::Type::Null);
    EXPECT_EQ(bell["nameQuery"]["index"].number, 1);
    EXPECT_EQ(bell["main"].text, "bell.wav");
    EXPECT_EQ(bell["phases"][0]["phase"].text, "Main");
    EXPECT_TRUE(bell["phases"][0]["plays"].boolean);
    // Release 1.4 has no queries.
    EXPECT_EQ(report["releases"][1]["sounds"][1]["nameQuery"].type, Json::Type::Null);
}

TEST(CheckJson, ReasonsAndFailuresKeepTheirTextsExactly) {
    const Tree tree;
    // A name with a quote and a backslash: release 1.3's reason quotes the path with backslashes.
    tree.Edit("main=\"bell.wav\"", "main=\"be&quot;ll.wav\" index=\"0x1\"");
    // The file really exists under the decoded name, with a quote in it, so the release gets as
    // far as reading the data and gives its reason about the format. &quot; in the configuration
    // and \" in this source are the same character.
    tree.Write(kFiles + "be\"ll.wav", sg::RiffFile({sg::FmtChunk(3, 1, 22050, 32), sg::DataChunk(sg::Bytes(400, 0))}));
    const Json report = ParseJson(tree.Check({"--json", "Loco", "Horn", "Set1"}).out);
    EXPECT_FALSE(report["ok"].boolean);

    const Json& bell13 = report["releases"][0]["sounds"][1];
    // atoi reads 0x1 as 0: release 1.3's sound #1 takes that index first.
    EXPECT_EQ(bell13["number"].number, 0);
    // The text of the attribute is passed on unchanged, although both releases turn it into a
    // number and come to different ones.
    EXPECT_EQ(bell13["index"].text, "0x1");
    EXPECT_EQ(bell13["play"]["index"].type, Json::Type::Null);
    // takenBy is a sound's place counted from 1, not an index: the horn is #1 and holds index 0.
    // As the bell's play index is gone, its entry is null.
    EXPECT_EQ(bell13["play"]["takenBy"].number, 1);
    EXPECT_EQ(bell13["phases"][0]["file"].text, "be\"ll.wav");
    EXPECT_EQ(bell13["phases"][0]["reason"].text,
              "Corrupted WAVE File: WAV invalid sound format in "
              "\"Assets\\Merrow\\Tonwerk\\Tonwerk\\Loco\\Horn\\Files\\be\"ll.wav\".");
    // Release 1.4 reads 0x1 as 1.
    const Json& bell14 = report["releases"][1]["sounds"][1];
    EXPECT_EQ(bell14["number"].number, 1);
    // In 1.4 the bell has index 1 to itself, so the index is settled there. What is left to fail
    // is the file's format, which the next check looks at.
    EXPECT_EQ(bell14["play"]["index"].number, 1);
    EXPECT_FALSE(bell14["phases"][0]["plays"].boolean);

    tree.Write(kConfig, "<Tonwerk>\n<Sounds>\n<Sound main='a.wav'>\n</Tonwerk>\n");
    const Json broken = ParseJson(tree.Check({"--json", "--release", "1.3", "Loco", "Horn", "Set1"}).out);
    ASSERT_EQ(broken["releases"].items.size(), 1u);
    const Json& failure = broken["releases"][0]["failure"];
    EXPECT_EQ(failure["kind"].text, "malformed");
    EXPECT_EQ(failure["title"].text, "Failed to load the XML config.");
    EXPECT_EQ(failure["line"].number, 4);
    EXPECT_EQ(failure["column"].number, 3);
    // The failure to load counts as one problem; no problems of single sounds are added, as no
    // sounds were read.
    EXPECT_EQ(broken["problems"].number, 1);
}

// The queries read a file of their own; the name query is answered from it, or not at all.
TEST(Check, TheNameQueryAnswersFromTheQueryFile) {
    const Tree tree;
    // Changes only the file that the queries read. The play file still names bell.wav, so an
    // answer of gong.wav can have come from nowhere but the query file.
    tree.Edit("main=\"bell.wav\"", "main=\"gong.wav\"", kQueryConfig);
    ToolResult result = tree.Check({"--release", "1.3", "Loco", "Horn", "Set1"});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_TRUE(HasLine(result.out, {"query location", "not the same as the play file"})) << result.out;
    EXPECT_TRUE(HasLine(result.out, {"Name query, from " + kQueryConfig})) << result.out;
    EXPECT_TRUE(HasLine(result.out, {"#2", "number 1: index 1 answers \"gong.wav\""})) << result.out;
    // The play file's name must not appear as an answer, or the report would have mixed the two
    // files.
    EXPECT_FALSE(HasLine(result.out, {"answers \"bell.wav\""})) << result.out;
    const Json report = ParseJson(tree.Check({"--json", "--release", "1.3", "Loco", "Horn", "Set1"}).out);
    const Json& queries = report["releases"][0]["queryFile"];
    EXPECT_EQ(queries["location"].text, kQueryConfig);
    EXPECT_EQ(queries["sounds"][1]["main"].text, "gong.wav");
    EXPECT_EQ(queries["sounds"][1]["nameQuery"]["index"].number, 1);
    // With a query file that differs, the answers stand under queryFile. The sound in the play
    // file's list then has no nameQuery, so that the two lists are not taken for one.
    EXPECT_EQ(report["releases"][0]["sounds"][1]["nameQuery"].type, Json::Type::Null);

    // Neither element is closed. The text is 17 characters long, 9 for <Tonwerk> and 8 for
    // <Sounds>, and the error is placed on the last of them.
    tree.Write(kQueryConfig, "<Tonwerk><Sounds>");
    result = tree.Check({"--release", "1.3", "Loco", "Horn", "Set1"});
    EXPECT_EQ(result.exitCode, 0) << "the queries do not decide what plays\n" << result.out;
    EXPECT_TRUE(HasLine(result.out, {"Name query, from " + kQueryConfig + ": XML error at line 1, column 17"}))
        << result.out;

    // The third state after different and malformed: no query file at all. The report then leaves
    // out the name query altogether, in the sounds' lines ("name query") as well as in the section
    // of its own ("Name query").
    fs::remove(tree.Path(kQueryConfig));
    result = tree.Check({"--release", "1.3", "Loco", "Horn", "Set1"});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_TRUE(HasLine(result.out, {"query location", "missing (the queries find nothing)"})) << result.out;
    EXPECT_FALSE(HasLine(result.out, {"name query"})) << result.out;
    EXPECT_FALSE(HasLine(result.out, {"Name query"})) << result.out;
}

// ---------------------------------------------------------------- the command line

TEST(CheckUsage, WrongCommandLinesExitTwo) {
    // Among these are too few and too many names, an unknown release, an option of another
    // command, a value for an option that takes none, and check's --json given to play. They are
    // refused for the words alone, so no tree is needed.
    const std::vector<std::vector<std::string>> cases = {
        {"check"},
        {"check", "Loco", "Horn"},
        {"check", "Loco", "Horn", "Set1", "0"},
        {"check", "--release", "1.5", "Loco", "Horn", "Set1"},
        {"check", "--out", "x.wav", "Loco", "Horn", "Set1"},
        {"check", "--json=yes", "Loco", "Horn", "Set1"},
        {"play", "--json", "Loco", "Horn", "Set1", "0"},
    };
    for (const std::vector<std::string>& args : cases) {
        const ToolResult result = RunTool(args);
        // Exit status 2 tells a wrong command line from a check that ran and found problems, which
        // gives 1. The output stays empty so that a script reading it does not take the usage text
        // for a report.
        EXPECT_EQ(result.exitCode, 2) << args.size() << " words: " << result.out << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("usage: tonwerk"), std::string::npos) << result.err;
    }
}

TEST(CheckUsage, HelpExplainsItAndTheListNamesIt) {
    const ToolResult help = RunTool({"check", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(HasLine(help.out, {"usage: tonwerk check [options] FOLDER1 FOLDER2 CONFIG"})) << help.out;
    EXPECT_TRUE(HasLine(help.out, {"--json"})) << help.out;
    // The help of one command lists only the options that it takes; --out is also among the
    // command lines refused above.
    EXPECT_FALSE(HasLine(help.out, {"--out"})) << help.out;
    const ToolResult list = RunTool({"--help"});
    EXPECT_TRUE(HasLine(list.out, {"check FOLDER1 FOLDER2 CONFIG"})) << list.out;
    // --json belongs to check alone.
    EXPECT_FALSE(HasLine(list.out, {"--json"})) << list.out;
}

TEST(CheckUsage, AMissingRootFails) {
    // The command line is well formed and only the folder does not exist, so the status is 1 and
    // not 2.
    const ToolResult result = RunTool({"check", "--root", "/nonexistent/folder", "Loco", "Horn", "Set1"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("cannot use the root folder /nonexistent/folder"), std::string::npos) << result.err;
}

// ---------------------------------------------------------------- mistakes in the text

// One mistake an author makes, the finding it gives in --format=lines (path:line:column:
// severity: message) and the exit status of each release's check.
struct LintCase {
    const char* name;
    // Applied in order through Tree::Edit. Renaming an element takes two pairs, one for the
    // opening and one for the closing tag, because an edit replaces a single occurrence.
    std::vector<std::pair<std::string, std::string>> edits;  // in the configuration at path
    std::string message;                                     // a part of the finding's message
    // Line and column count from 1 in the file after the edits. For the bell, <Sound begins at
    // column 5, so its first attribute stands at 5 + 7 = 12; an attribute added behind
    // main="bell.wav" and a blank stands 16 further on, at 28.
    int line;
    int column;
    // An error means that a sound stops playing and goes with exit status 1 in the release that
    // reports it; a warning leaves the status at 0.
    const char* severity;
    // Separate from the exit statuses, because a release can report a finding and still exit with
    // 0, as it does with each warning here.
    bool in13, in14;  // whether each release reports it
    int exit13, exit14;
    // The file that is edited and in which the finding is expected. It stands last so that its
    // default serves the cases about the play file.
    std::string path = kConfig;
};

void PrintTo(const LintCase& c, std::ostream* out) { *out << c.name; }

const LintCase kLintCases[] = {
    {"MisspelledPhaseAttribute",
     {{"<Sound main=\"bell.wav\"", "<Sound mian=\"bell.wav\""}},
     "unknown attribute \"mian\" on <Sound>, did you mean \"main\"? The sound's own Main file is not used",
     31,
     12,
     "error",
     true,
     true,
     1,
     1},
    {"MiscasedIndex",
     {{"<Sound index=\"5\"", "<Sound Index=\"5\""}},
     "unknown attribute \"Index\" on <Sound>, did you mean \"index\"? The sound is counted on as number 2 instead",
     35,
     12,
     "error",
     true,
     true,
     1,
     1},
    {"MiscasedSoundElement",
     {{"<Sound index=\"6\"", "<sound index=\"6\""}},
     "unknown element \"sound\" in <Sounds>, did you mean \"Sound\"? It is no sound",
     38,
     5,
     "error",
     true,
     true,
     1,
     1},
    {"SoundOutsideSounds",
     {{"</Sounds>", "</Sounds>\n<Sound main=\"bell.wav\"/>"}},
     "<Sound> is not read under the root element; it belongs in <Sounds>",
     40,
     1,
     "error",
     true,
     true,
     1,
     1},
    // Release 1.3 does not look at the root's name.
    {"MiscasedRoot",
     {{"<Tonwerk>", "<tonwerk>"}, {"</Tonwerk>", "</tonwerk>"}},
     "the root element is <tonwerk>; release 1.4 reads only <Tonwerk>, did you mean \"Tonwerk\"?",
     13,
     1,
     "error",
     false,
     true,
     0,
     1},
    // Release 1.3 reads the default from the attribute, release 1.4 from the element.
    {"DefaultAttributeMiscased",
     {{"<Main file=", "<Main File="}},
     "unknown attribute \"File\" on <Main>, did you mean \"file\"? This default names no file",
     16,
     11,
     "error",
     true,
     false,
     1,
     0},
    {"DefaultElementMisspelled",
     {{"<file>horn_main.wav</file>", "<flie>horn_main.wav</flie>"}},
     "unknown element \"flie\" in <Main>, did you mean \"file\"?",
     16,
     32,
     "error",
     false,
     true,
     0,
     1},
    {"IndexElementHidesTheAttribute",
     {{"position=\"Roof\"/>", "position=\"Roof\">\n      <index/></Sound>"}},
     "an <index> element hides index=\"5\" from release 1.3: the sound is counted on as number 2 instead",
     36,
     7,
     "error",
     true,
     false,
     1,
     0},
    // atoi reads 0x5 as 0; release 1.4 reads it as 5.
    {"HexadecimalIndex",
     {{"index=\"5\"", "index=\"0x5\""}},
     "index=\"0x5\" is not a whole number in decimal digits: the sound gets number 0",
     35,
     12,
     "error",
     true,
     false,
     1,
     0},
    {"IndexOfLetters",
     {{"index=\"5\"", "index=\"five\""}},
     "index=\"five\" is not a whole number: the sound gets number 0",
     35,
     12,
     "error",
     true,
     true,
     1,
     1},
    {"MisspelledReverb",
     {{"reverb=\"1\"", "revreb=\"1\""}},
     "unknown attribute \"revreb\" on <Sound>, did you mean \"reverb\"? Nothing that plays depends on it",
     35,
     62,
     "warning",
     true,
     true,
     0,
     0},
    {"AttributeNoReleaseReads",
     {{"<Sound main=\"bell.wav\"", "<Sound main=\"bell.wav\" volume=\"3\""}},
     "unknown attribute \"volume\" on <Sound>; no release reads it",
     31,
     28,
     "warning",
     true,
     true,
     0,
     0},
    // The toot counts on to 6 in the copy that the queries read, whose largest index is 5.
    {"MaxPlayIndexBelowTheHighestNumber",
     {{"<Sound index=\"6\"", "<Sound"}},
     "merrow_GetMaxPlayIndex answers 5, but this sound has the number 6 (counted on)",
     40,
     5,
     "warning",
     true,
     false,
     0,
     0,
     kQueryConfig},
};

class CheckLint : public ::testing::TestWithParam<LintCase> {};

TEST_P(CheckLint, FindsTheMistakeWhereItIsWritten) {
    const LintCase& c = GetParam();
    const Tree tree;
    for (const auto& [from, to] : c.edits) tree.Edit(from, to, c.path);
    // Edit's assertion does not end this test by itself. If the example no longer holds the text
    // to replace, this stops before the search for a finding that cannot be there.
    if (::testing::Test::HasFatalFailure()) return;
    // The full beginning of a line in the lines format, for example
    // ROOT/Assets/.../Set1.xml:31:12: error: followed by a blank. The path is absolute because the
    // root given to the tool is.
    const std::string start =
        tree.Path(c.path) + ":" + std::to_string(c.line) + ":" + std::to_string(c.column) + ": " + c.severity + ": ";
    // Each tuple gives a release, whether it reports the mistake, and its exit status. std::tuple
    // is spelled out so that both entries have one type, which the braced list needs for the loop.
    for (const auto& [release, reported, exitCode] :
         {std::tuple{"1.3", c.in13, c.exit13}, std::tuple{"1.4", c.in14, c.exit14}}) {
        const ToolResult result = tree.Check({"--format=lines", "--release", release, "Loco", "Horn", "Set1"});
        EXPECT_EQ(result.exitCode, exitCode) << release << "\n" << result.out << result.err;
        bool found = false;
        for (const std::string& line : Lines(result.out)) {
            // Lines are picked by the message alone and only then compared with the place. A
            // finding at the wrong line or column thus fails with the line shown, and does not
            // just count as not found.
            if (line.find(c.message) == std::string::npos) continue;
            found = true;
            // Its place comes first, and it says which release it affects.
            EXPECT_EQ(line.rfind(start, 0), 0u) << release << ": " << line;
            EXPECT_NE(line.find(std::string("(release ") + release), std::string::npos) << line;
            // The end of the message must agree with the severity: an error says that a sound
            // stops playing, a warning that nothing does.
            const bool silences = std::string(c.severity) == "error";
            EXPECT_NE(line.find(silences ? "a sound stops playing)" : "nothing stops playing)"), std::string::npos)
                << line;
        }
        // Compares in both directions, so a release that ought to be silent about the mistake
        // fails the test when it mentions it.
        EXPECT_EQ(found, reported) << release << ": " << c.message << "\n" << result.out;
    }
    // The grouped report names it too, and the exit status holds for both releases together.
    const ToolResult both = tree.Check({"Loco", "Horn", "Set1"});
    EXPECT_EQ(both.exitCode, std::max(c.exit13, c.exit14)) << both.out;
    // The grouped report gives the place as line and column without the path, so the fragment
    // starts at the line number.
    EXPECT_TRUE(
        HasLine(both.out, {std::to_string(c.line) + ":" + std::to_string(c.column) + ": " + c.severity, c.message}))
        << both.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckLint, ::testing::ValuesIn(kLintCases),
                         [](const ::testing::TestParamInfo<LintCase>& info) { return info.param.name; });

// What a release would not play is a line as well, at the attribute or element that causes it.
struct ProblemLine {
    // Used for the test's name, like the names in the other tables.
    const char* name;
    std::function<void(const Tree&)> breakIt;
    const char* release;
    // Begins with line and column, and the test puts the path and a colon in front. The text may
    // stop early, since it is looked for as a part of the line.
    std::string line;  // after the configuration's path
};

void PrintTo(const ProblemLine& c, std::ostream* out) { *out << c.name; }

class CheckProblemLine : public ::testing::TestWithParam<ProblemLine> {};

TEST_P(CheckProblemLine, StandsWhereItIsWritten) {
    const ProblemLine& c = GetParam();
    const Tree tree;
    c.breakIt(tree);
    const ToolResult result = tree.Check({"--format=lines", "--release", c.release, "Loco", "Horn", "Set1"});
    // Each case here keeps something from playing, so one status holds for the whole table.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(HasLine(result.out, {tree.Path(kConfig) + ":" + c.line})) << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckProblemLine,
    ::testing::Values(
        ProblemLine{"SoundsOwnFileMissing", [](const Tree& tree) { fs::remove(tree.Path(kFiles + "bell.wav")); }, "1.3",
                    "31:12: error: Main file \"bell.wav\" is not played: " + kBellMissing13.substr(12)},
        ProblemLine{"DefaultFileMissing", [](const Tree& tree) { fs::remove(tree.Path(kFiles + "horn_main.wav")); },
                    "1.4", "16:32: error: Main file \"horn_main.wav\" is not played: Loading failed."},
        ProblemLine{"DefaultInTheOtherForm",
                    [](const Tree& tree) { tree.Edit("<Main file=\"horn_main.wav\">", "<Main>"); }, "1.3",
                    "16:5: error: default not used: Sounds/Main names horn_main.wav only in a file element"},
        ProblemLine{"IndexTakenByAnother", [](const Tree& tree) { tree.Edit("index=\"5\"", "index=\"1\""); }, "1.4",
                    "31:5: error: sound #2 (number 1) never plays: index 1 plays sound #3 instead [release 1.4]"},
        ProblemLine{"Malformed", [](const Tree& tree) { tree.Edit("</Sounds>", "</Sound>"); }, "1.4",
                    "39:5: error: XML error at line 39, column 5: Start-end tags mismatch [release 1.4]"},
        ProblemLine{"Missing", [](const Tree& tree) { fs::remove(tree.Path(kConfig)); }, "1.3",
                    "1:1: error: Failed to load the XML config. Is the path correct?: " + kConfig +
                        ": the file does not exist"}),
    [](const ::testing::TestParamInfo<ProblemLine>& info) { return info.param.name; });

TEST(CheckLint, TheExampleHasNoMistakeAtAll) {
    const Tree tree;
    const ToolResult lines = tree.Check({"--format=lines", "Loco", "Horn", "Set1"});
    EXPECT_EQ(lines.exitCode, 0) << lines.out;
    // Colons and blanks are part of the pattern, so the word error inside a path or a message does
    // not match; only the severity field does.
    EXPECT_EQ(lines.out.find(": error: "), std::string::npos) << lines.out;
    EXPECT_EQ(lines.out.find(": warning: "), std::string::npos) << lines.out;
    const ToolResult json = tree.Check({"--json", "Loco", "Horn", "Set1"});
    const Json report = ParseJson(json.out);
    // The type is checked first, because a lookup of a key that is not there also has empty items.
    // Only an array that is really in the document passes both checks.
    EXPECT_EQ(report["findings"].type, Json::Type::Array) << json.out;
    EXPECT_TRUE(report["findings"].items.empty()) << json.out;
    EXPECT_EQ(report["warnings"].number, 0) << json.out;
}

// ---------------------------------------------------------------- hints

struct HintCase {
    const char* name;
    std::function<void(const Tree&)> breakIt;
    const char* release;
    // The first one has to begin with "hint: ", since the test cuts off these 6 characters to look
    // for the rest in the lines format. Further fragments are searched only in the grouped report.
    std::vector<std::string> fragments;  // on one line of the grouped report
};

void PrintTo(const HintCase& c, std::ostream* out) { *out << c.name; }

const HintCase kHintCases[] = {
    {"NearestFileName",
     [](const Tree& tree) { tree.Edit("main=\"bell.wav\"", "main=\"bel.wav\""); },
     "1.3",
     {"hint: there is no \"bel.wav\" in \"Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Files/\"; did you mean "
      "\"bell.wav\"?"}},
    {"NearestFolderName",
     [](const Tree& tree) {
         // The configuration names the folder sub, and only sup exists, one letter away. The hint
         // is about the first part of the path that cannot be found; the new folder is empty, so
         // bell.wav is not in it either.
         tree.Edit("main=\"bell.wav\"", "main=\"sub/bell.wav\"");
         fs::create_directory(tree.Path(kFiles + "sup"));
     },
     "1.4",
     {"hint: there is no \"sub\"", "did you mean \"sup\"?"}},
    {"AcceptedFormats",
     [](const Tree& tree) {
         // The data is replaced under the same name, so name and extension are in order and the
         // hint can only be about the format. It spells out what the file holds: 24 bits, 1
         // channel, 22050 Hz.
         tree.Write(kFiles + "bell.wav",
                    sg::RiffFile({sg::FmtChunk(1, 1, 22050, 24), sg::DataChunk(sg::Bytes(3000, 0))}));
     },
     "1.3",
     {"hint: the releases play WAV files of integer PCM with 8 or 16 bits and 1 or 2 channels, and Ogg Vorbis; "
      "this file is integer PCM, 24 bits, 1 channel, 22050 Hz"}},
    {"ExtensionInUpperCase",
     [](const Tree& tree) {
         // Renames the file as well, so the name in the configuration is found and its extension
         // is the only obstacle.
         fs::rename(tree.Path(kFiles + "bell.wav"), tree.Path(kFiles + "bell.WAV"));
         tree.Edit("main=\"bell.wav\"", "main=\"bell.WAV\"");
     },
     "1.3",
     {"hint: release 1.3 plays only the lower-case extensions .wav and .ogg: write \"bell.wav\""}},
    {"WavNamedOgg",
     [](const Tree& tree) {
         // A copy and not a rename, so bell.wav stays in the folder. The configuration names the
         // copy, whose extension says Ogg while its content is still WAV.
         fs::copy_file(tree.Path(kFiles + "bell.wav"), tree.Path(kFiles + "bell.ogg"));
         tree.Edit("main=\"bell.wav\"", "main=\"bell.ogg\"");
     },
     "1.4",
     {"hint: the file holds WAV data: give it the extension .wav"}},
    {"LeadingBlank",
     // A trailing blank is dropped as on Windows; a leading one stays part of the name in 1.4.
     [](const Tree& tree) { tree.Edit("main=\"bell.wav\"", "main=\" bell.wav\""); },
     "1.4",
     {"hint: the name \" bell.wav\" begins with a blank"}},
};

class CheckHint : public ::testing::TestWithParam<HintCase> {};

TEST_P(CheckHint, FollowsTheReleasesOwnReason) {
    const HintCase& c = GetParam();
    const Tree tree;
    c.breakIt(tree);
    const ToolResult result = tree.Check({"--release", c.release, "Loco", "Horn", "Set1"});
    EXPECT_EQ(result.exitCode, 1) << result.out;
    // The hint must come in addition to the release's own reason and not replace it.
    EXPECT_TRUE(HasLine(result.out, {"NOT PLAYED: "})) << result.out;
    EXPECT_TRUE(HasLine(result.out, c.fragments)) << result.out;
    // The lines form carries the same hint after the reason.
    const ToolResult lines = tree.Check({"--format=lines", "--release", c.release, "Loco", "Horn", "Set1"});
    // In the lines format reason and hint share one line, joined by "; hint: ". That text is put
    // in front of the first fragment after its own "hint: ", 6 characters, has been cut off.
    EXPECT_TRUE(HasLine(lines.out, {": error: Main file ", "; hint: " + c.fragments[0].substr(6)})) << lines.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckHint, ::testing::ValuesIn(kHintCases),
                         [](const ::testing::TestParamInfo<HintCase>& info) { return info.param.name; });

// How near a misspelt name must be for a did-you-mean: one edit when the name or the
// candidate has 4 characters or fewer, two edits when both are longer. The names are those of
// a folder in the files folder, so that no extension lengthens them.
struct NearCase {
    const char* name;
    const char* written;  // the folder the configuration names
    const char* folder;   // the only folder there is
    // Whether a suggestion is expected. The cases without one matter as much, since a limit that
    // is too generous would suggest unrelated names.
    bool hinted;
};

// Each pair sits at a limit. hron to horn swaps two neighbours and counts as one edit; hxrx to
// horn takes two, too many for four characters. hxrxs to horns also takes two and is accepted, as
// both names have five. hornxx and hor differ from their folders by two letters, but one name of
// each pair is short, so one edit is the limit.
const NearCase kNearCases[] = {
    {"FourCharactersOneEdit", "hron", "horn", true},
    {"FourCharactersTwoEdits", "hxrx", "horn", false},
    {"FiveCharactersTwoEdits", "hxrxs", "horns", true},
    {"FiveCharactersThreeEdits", "hxxxs", "horns", false},
    {"LongNameShortCandidateTwoEdits", "hornxx", "horn", false},
    {"ShortNameLongCandidateTwoEdits", "hor", "horns", false},
};

class CheckNearName : public ::testing::TestWithParam<NearCase> {};

TEST_P(CheckNearName, HintsOnlyATypoAway) {
    const NearCase& c = GetParam();
    const Tree tree;
    // Only the folder is made, with no sound in it. The file is missing in each case, so the exit
    // status is 1 whether a hint is given or not.
    fs::create_directory(tree.Path(kFiles + c.folder));
    tree.Edit("main=\"bell.wav\"", std::string("main=\"") + c.written + "/bell.wav\"");
    const ToolResult result = tree.Check({"--format=lines", "--release", "1.4", "Loco", "Horn", "Set1"});
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_TRUE(HasLine(result.out, {": error: Main file \"" + std::string(c.written) + "/bell.wav\" is not played"}))
        << result.out;
    const std::vector<std::string> hint = {"there is no \"" + std::string(c.written) + "\"",
                                           "did you mean \"" + std::string(c.folder) + "\"?"};
    EXPECT_EQ(HasLine(result.out, hint), c.hinted) << result.out;
    // Looks through the whole output as well, so that a suggestion of some other name does not
    // slip past in the cases that expect none.
    EXPECT_EQ(result.out.find("did you mean") != std::string::npos, c.hinted) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckNearName, ::testing::ValuesIn(kNearCases),
                         [](const ::testing::TestParamInfo<NearCase>& info) { return info.param.name; });

TEST(CheckHint, AConfigGivenWithItsExtensionOrMisspelled) {
    const Tree tree;
    // The release adds .xml itself, so this request looks for Set1.xml.xml. The general advice
    // about a near name would help less here than the remark on the extension.
    ToolResult result = tree.Check({"Loco", "Horn", "Set1.xml"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(HasLine(result.out, {"hint: CONFIG is the name without .xml (the release adds it): give Set1"}))
        << result.out;
    result = tree.Check({"--release", "1.4", "Loco", "Horn", "Sett1"});
    EXPECT_TRUE(HasLine(result.out, {"hint: there is no \"Sett1.xml\"", "did you mean \"Set1.xml\"?"})) << result.out;
    // The misspelt part is a folder now. The hint names the folder that cannot be found and not
    // the configuration below it.
    result = tree.Check({"--release", "1.4", "Loco", "Horns", "Set1"});
    EXPECT_TRUE(HasLine(result.out, {"hint: there is no \"Horns\"", "did you mean \"Horn\"?"})) << result.out;
}

// ---------------------------------------------------------------- paths, folders, layout

TEST(CheckPaths, AFileOrAFolderIsCheckedAsItsLocationIs) {
    const Tree tree;
    // The play file and the copy the queries read are one configuration.
    for (const std::string& path : {tree.Path(kConfig), tree.Path(kQueryConfig)}) {
        // Given a path and no root, the tool has to work out root, prefix and names from the path
        // itself: Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml gives the prefix
        // Merrow/Tonwerk/ and the request Loco/Horn/Set1.
        const ToolResult result = RunTool({"check", path});
        EXPECT_EQ(result.exitCode, 0) << path << "\n" << result.out << result.err;
        EXPECT_TRUE(HasLine(result.out, {"Checking Loco/Horn/Set1 (prefix Merrow/Tonwerk/)"})) << result.out;
    }
    // A second pack with its own prefix and one mistake in it, to show that a folder is searched
    // for packs of any provider. The misspelt attribute is at column 25: 9 characters for
    // <Tonwerk>, 8 for <Sounds> and 7 for <Sound and its blank stand before it.
    tree.Write("Assets/Maker/Pack/Tonwerk/Tram/Bell/Ding.xml",
               "<Tonwerk><Sounds><Sound mian='ding.wav'/></Sounds></Tonwerk>");
    // An XML file under Assets that lies at no place a request could name. It has to be listed as
    // skipped and not as broken.
    tree.Write("Assets/readme.xml", "<notes/>");
    // Runs in the tree's root with a relative path, as an author would type it. The two
    // configurations are the horn and the new Ding; the horn's query copy is not counted as a
    // third.
    const ToolResult folder = RunTool(ToolRun{{"check", "Assets"}, tree.Root(), {}});
    EXPECT_EQ(folder.exitCode, 1) << folder.out << folder.err;
    EXPECT_TRUE(HasLine(folder.out, {"Checking Tram/Bell/Ding (prefix Maker/Pack/)"})) << folder.out;
    EXPECT_TRUE(HasLine(folder.out, {"Not checked: \"Assets/readme.xml\": no request reads it"})) << folder.out;
    EXPECT_TRUE(HasLine(folder.out, {"Checked 2 configurations: 1 with problems."})) << folder.out;
    // Lines name each file as the user would open it.
    const ToolResult lines = RunTool(ToolRun{{"check", "--format=lines", "."}, tree.Root(), {}});
    EXPECT_TRUE(
        HasLine(lines.out, {"./Assets/Maker/Pack/Tonwerk/Tram/Bell/Ding.xml:1:25: error: unknown attribute \"mian\""}))
        << lines.out;
    const Json all = ParseJson(RunTool(ToolRun{{"check", "--json", "Assets"}, tree.Root(), {}}).out);
    EXPECT_EQ(all["configurations"].items.size(), 2u);
    EXPECT_EQ(all["skipped"][0]["path"].text, "Assets/readme.xml");
    EXPECT_FALSE(all["ok"].boolean);
    // A file that no request reads is not checked, and checking nothing is no success.
    const ToolResult stray = RunTool(ToolRun{{"check", "Assets/readme.xml"}, tree.Root(), {}});
    // The status keeps a mistyped path in a build script from passing as a successful check.
    EXPECT_EQ(stray.exitCode, 1) << stray.out;
    EXPECT_TRUE(HasLine(stray.out, {"Checked 0 configurations: nothing to check."})) << stray.out;
}

TEST(CheckPaths, ErrorsAreJsonWithJson) {
    // The three are a root that does not exist, a path that does not exist and a wrong command
    // line. The vectors are written with their full type so that the outer braces form one list to
    // loop over.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check", "--json", "--root", "/nonexistent/folder", "Loco", "Horn", "Set1"},
          std::vector<std::string>{"check", "--json", "/nonexistent/Assets/x.xml"},
          std::vector<std::string>{"check", "--json", "Loco", "Horn"}}) {
        const ToolResult result = RunTool(args);
        // Only compared with 0, because the cases do not share a status: a wrong command line
        // gives 2, a root that cannot be used gives 1.
        EXPECT_NE(result.exitCode, 0);
        const Json error = ParseJson(result.out);
        EXPECT_FALSE(error["ok"].boolean);
        EXPECT_FALSE(error["error"].text.empty()) << result.out;
        // The message goes to the error stream as well, so a person sees it even when the JSON is
        // sent to a file.
        EXPECT_NE(result.err, "");
    }
}

TEST(CheckLayout, OnATerminalLongReasonsWrapAtBlanksAndLoseNothing) {
    const Tree tree;
    // bel.wav leads to a long reason and a hint, both of which are wider than 60 columns and have
    // to be wrapped.
    tree.Edit("main=\"bell.wav\"", "main=\"bel.wav\"");
    const ToolResult result =
        RunTool(ToolRun{{"check", "--release", "1.3", "--root", tree.Root(), "Loco", "Horn", "Set1"},
                        {},
                        {{"COLUMNS", "60"}},
                        /*terminal=*/true});
    std::string joined;
    for (std::string line : Lines(result.out)) {
        // A terminal turns '\n' into '\r' and '\n', and Lines cuts off only the second. The rest
        // would count as a character of the line's width.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t text = line.find_first_not_of(' ');
        // Only a word longer than the width (a path) may stand alone beyond it.
        if (line.size() > 60) {
            EXPECT_EQ(line.find(' ', text), std::string::npos) << line;
        }
        // Takes off each line's indent and joins the lines with one blank, which undoes a wrap at
        // a blank. The long sentence can then be looked for in one piece, and a lost or repeated
        // word would break the match.
        if (text != std::string::npos) joined += " " + line.substr(text);
    }
    EXPECT_NE(joined.find("NOT PLAYED: Can not open file: Failed to open the file \"bel.wav\". Does the file exist and "
                          "have you enough access rights?"),
              std::string::npos)
        << result.out;
    EXPECT_NE(joined.find("did you mean \"bell.wav\"?"), std::string::npos) << result.out;
}

// ---------------------------------------------------------------- what authors meet

// A tone as 16-bit mono PCM at 22050 Hz, with digital silence before and after it.
sg::Bytes ToneWav(double seconds, double amplitude, double silenceBefore = 0, double silenceAfter = 0) {
    // The silent parts are counted in samples, so 0.1 s is 2205 of them and 0.05 s is 1102, the
    // fraction being cut off. The tone stands between them, and the length of the file is the sum
    // of the three parts.
    sg::Tone tone;
    tone.seconds = seconds;
    tone.amplitude = amplitude;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(silenceBefore * 22050), 0);
    for (const std::int16_t sample : sg::ToneSamples16(tone)) samples.push_back(sample);
    samples.resize(samples.size() + static_cast<std::size_t>(silenceAfter * 22050), 0);
    sg::Bytes pcm;
    // The cast keeps the bits of a negative sample, so -1 becomes 0xFFFF, which is how signed PCM
    // is stored.
    for (const std::int16_t sample : samples) sg::PutU16(pcm, static_cast<std::uint16_t>(sample));
    return sg::RiffFile({sg::FmtChunk(1, 1, 22050, 16), sg::DataChunk(pcm)});
}

// A sine driven far past full scale: long runs of clipped samples.
sg::Bytes ClippedWav() {
    sg::Bytes pcm;
    for (int i = 0; i < 11025; ++i) {
        // Three times full scale, so a sample clips when the sine is beyond a third either way.
        // That is about 78 percent of the time, and with some 50 samples in a period each half
        // wave gives a run of about 20 clipped samples. 11025 samples are half a second.
        const double value = 3.0 * std::sin(2 * 3.14159265358979 * 440 * i / 22050.0);
        // The upper limit is 32767 / 32768 because 1.0 * 32768 would not fit into 16 bits. The
        // limits thus give exactly 32767 and -32768, the two ends of the range.
        sg::PutU16(pcm, static_cast<std::uint16_t>(
                            static_cast<std::int16_t>(std::clamp(value, -1.0, 32767 / 32768.0) * 32768)));
    }
    return sg::RiffFile({sg::FmtChunk(1, 1, 22050, 16), sg::DataChunk(pcm)});
}

// Puts a zero byte behind each character, which is right for ASCII only. The byte order mark is
// optional because the tool has to recognise the encoding with it and without it.
std::string Utf16Le(const std::string& ascii, bool bom) {
    std::string out = bom ? "\xFF\xFE" : "";
    // The zero is added as a char. As a string literal "\0" it would count as empty and add
    // nothing.
    for (const char c : ascii) out += std::string(1, c) + '\0';
    return out;
}

// Thirteen lines; the misspelt attribute stands on the last but two, at column 12 (18 after x="ä").
std::string ConfigWithTypo(const std::string& before = "") {
    std::string text = "<Tonwerk>\n";
    for (int line = 2; line <= 11; ++line) text += "  <!-- line " + std::to_string(line) + " -->\n";
    return text + "  <Sounds>\n    <Sound " + before + "mian=\"bell.wav\"/>\n  </Sounds>\n</Tonwerk>\n";
}

// Unlike the tables above, the status and the texts hold for both releases in one run, as most of
// these mistakes are about the files and not about one release's rules.
struct AuthorCase {
    const char* name;
    std::function<void(const Tree&)> setUp;
    int exitCode;
    std::vector<std::vector<std::string>> grouped;  // each: the fragments of one line
    // Looked for as part of a line, so an entry may start at the path below the root and stop
    // before the end of the message.
    std::vector<std::string> placed;                // lines of --format=lines that hold each
    // For messages that would be wrong or confusing beside the right one, such as a second
    // explanation of the same mistake.
    std::vector<std::string> notSaid = {};          // on no line of the grouped report
    // A request by three names unless a case gives something else; the pack with the other layout
    // is checked by its folder.
    std::vector<std::string> args = {"Loco", "Horn", "Set1"};
};

void PrintTo(const AuthorCase& c, std::ostream* out) { *out << c.name; }

// The length of 10 is given because the literal contains zero bytes, and a string made from a
// plain pointer would end at the first. The constant stands before the table that uses it.
const std::string kMp3 =
    std::string("ID3\x03\x00\x00\x00\x00\x00\x00", 10) + "\xFF\xFB\x90\x64" + std::string(400, 'x');

const AuthorCase kAuthorCases[] = {
    {"PackWithoutTheMerrowTonwerkPrefix",
     [](const Tree& tree) {
         // Removes the play files and the queries' copy together, so the pack written next is the
         // only one under Assets.
         fs::remove_all(tree.Path("Assets/Merrow"));
         tree.Write("Assets/Tonwerk/Tram/Bell/Ding.xml",
                    "<Tonwerk><Sounds><Sound main=\"bell.wav\"/></Sounds></Tonwerk>");
         // The sound is converted to a string to use the overload of Write that makes the parent
         // folders; Files does not exist yet. With a playable file in place the missing prefix
         // remains the only remark, a warning with exit status 0.
         const sg::Bytes bell = ToneWav(0.2, 0.5);
         tree.Write("Assets/Tonwerk/Tram/Bell/Files/bell.wav", std::string(bell.begin(), bell.end()));
     },
     0,
     {{"warning: no call with four arguments finds this configuration: they read "
       "Assets/Merrow/Tonwerk/Tonwerk/Tram/Bell/Ding.xml",
       "The pack needs the prefix \"Merrow/Tonwerk/\"",
       "merrow_PlaySoundFile(\"\", \"Tram\", \"Bell\", \"Ding\", INDEX)", "a call with four arguments plays nothing"}},
     {"Assets/Tonwerk/Tram/Bell/Ding.xml:1:1: warning: no call with four arguments finds this configuration"},
     {},
     {"Assets"}},
    {"Utf16WithByteOrderMark",
     [](const Tree& tree) { tree.Write(kConfig, Utf16Le(ConfigWithTypo(), true)); },
     1,
     {{"13:12: error: unknown attribute \"mian\" on <Sound>, did you mean \"main\"?"}},
     {kConfig + ":13:12: error: unknown attribute \"mian\""}},
    {"Utf16WithoutByteOrderMark",
     [](const Tree& tree) { tree.Write(kConfig, Utf16Le(ConfigWithTypo(), false)); },
     1,
     {{"13:12: error: unknown attribute \"mian\" on <Sound>, did you mean \"main\"?"}},
     {kConfig + ":13:12: error: unknown attribute \"mian\""}},
    {"Latin1Declared",
     [](const Tree& tree) {
         // 0xE4 is ä in ISO-8859-1. The declaration adds a line at the top, which moves the typo
         // from 13 to 14, and the column stays 18 because the byte counts as one character. As the
         // encoding is declared, the warning about UTF-8 must not appear.
         tree.Write(kConfig, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + ConfigWithTypo("x=\"\xE4\" "));
     },
     1,
     {{"14:18: error: unknown attribute \"mian\""}},
     {kConfig + ":14:18: error: unknown attribute \"mian\""},
     {"is read as UTF-8"}},
    {"Latin1ReadAsUtf8",
     [](const Tree& tree) { tree.Write(kConfig, ConfigWithTypo("x=\"\xE4\" ")); },
     1,
     {{"13:15: warning: the file is read as UTF-8, but the byte 0xE4 here is no UTF-8", "encoding=\"ISO-8859-1\""}},
     {kConfig + ":13:18: error: unknown attribute \"mian\"", kConfig + ":13:15: warning: the file is read as UTF-8"}},
    {"Utf16ThatLooksLikeUtf8",
     // A line break before the first '<': the parser cannot tell it from UTF-8.
     [](const Tree& tree) { tree.Write(kConfig, Utf16Le("\n" + ConfigWithTypo(), false)); },
     1,
     {{"the file holds zero bytes: it seems to be UTF-16 or UTF-32", "Save it as UTF-8"}},
     {}},
    {"SoundNeverClosed",
     [](const Tree& tree) {
         tree.Write(kConfig,
                    "<Tonwerk>\n  <Sounds>\n    <Main file=\"horn_main.wav\">\n      <file>horn_main.wav</file>\n"
                    "    </Main>\n\n    <Sound index=\"0\" main=\"bell.wav\"/>\n\n    <Sound index=\"1\" "
                    "main=\"bell.wav\">\n\n  </Sounds>\n</Tonwerk>\n");
     },
     1,
     {{"XML error at line 11, column 5: <Sound> opened at line 9 is never closed"},
      {"the file is there and was read, but it is not well-formed XML"}},
     {kConfig + ":9:5: error: XML error at line 11, column 5: <Sound> opened at line 9 is never closed"},
     {"Start-end tags mismatch", "hint:"}},
    {"IdenticalCopiesThatDoNotLoad",
     [](const Tree& tree) {
         // The same broken text in both places. The files are equal as bytes, yet the report says
         // that they could not be compared, because neither loads.
         const std::string broken = "<Tonwerk><Sounds><Sound main=\"bell.wav\"></Sounds></Tonwerk>";
         tree.Write(kConfig, broken);
         tree.Write(kQueryConfig, broken);
     },
     1,
     {{"query location", "could not be compared with the play file: neither file loads as XML"}},
     {},
     {"shown apart"}},
    {"Mp3NamedWav",
     [](const Tree& tree) { tree.Write(kFiles + "bell.wav", kMp3); },
     1,
     {{"bell.wav", "NOT PLAYED"},
      {"hint: this file holds MP3 data: convert it to 16-bit PCM WAV or Ogg Vorbis",
       "ffmpeg -i bell.wav -c:a pcm_s16le bell-pcm.wav", "sox -t mp3 bell.wav -b 16 -e signed-integer bell-pcm.wav"}},
     {kConfig + ":31:12: error: Main file \"bell.wav\" is not played"}},
    {"FlacNamedOgg",
     [](const Tree& tree) {
         // The length is given again because of the zero bytes inside the literal. The beginning
         // is enough for the tool to name the format; no FLAC data follows, only zeros.
         tree.Write(kFiles + "horn_short.ogg", std::string("fLaC\0\0\0\x22", 8) + std::string(64, '\0'));
     },
     1,
     {{"hint: this file holds FLAC data: convert it to 16-bit PCM WAV or Ogg Vorbis",
       "ffmpeg -i horn_short.ogg -c:a pcm_s16le horn_short-pcm.wav", "sox -t flac horn_short.ogg"}},
     {}},
    {"ExtensibleWavOf24Bits",
     [](const Tree& tree) {
         // 0xFFFE is 65534, the tag of the extensible WAV format, which holds the real format in a
         // longer header. The report has to name that real format, integer PCM, and must not show
         // the bare tag. 600 bytes at 2 channels of 3 bytes are 100 frames.
         tree.Write(kFiles + "bell.wav",
                    sg::RiffFile({sg::FmtChunk(0xFFFE, 2, 48000, 24, 40), sg::DataChunk(sg::Bytes(600, 0))}));
     },
     1,
     {{"this file is integer PCM in the extensible format, 24 bits, 2 channels, 48000 Hz",
       "ffmpeg -i bell.wav -c:a pcm_s16le bell-pcm.wav", "sox bell.wav -b 16 -e signed-integer bell-pcm.wav"}},
     {},
     {"format tag 65534"}},
    {"FloatWav",
     [](const Tree& tree) {
         // The hint has to describe the file and offer a command that converts it, here for
         // floating-point data of 4 bytes a sample.
         tree.Write(kFiles + "bell.wav",
                    sg::RiffFile({sg::FmtChunk(3, 1, 22050, 32), sg::DataChunk(sg::Bytes(400, 0))}));
     },
     1,
     {{"this file is floating-point, 32 bits, 1 channel, 22050 Hz",
       "sox bell.wav -b 16 -e signed-integer bell-pcm.wav"}},
     {}},
    {"NameWithoutItsExtension",
     [](const Tree& tree) { tree.Edit("main=\"bell.wav\"", "main=\"bell\""); },
     1,
     {{"\"bell\"", "NOT PLAYED"}, {"hint: only .wav and .ogg files play: did you mean \"bell.wav\"?"}},
     {"; hint: only .wav and .ogg files play: did you mean \"bell.wav\"? [release 1.4]"}},
    {"DuplicateIndex",
     [](const Tree& tree) { tree.Edit("index=\"5\"", "index=\"0\""); },
     1,
     {{"NEVER PLAYS: index 0 plays sound #1 instead"},
      {"hint: give it an index that no sound has; the lowest free one is index=\"2\""}},
     {kConfig + ":35:5: error: sound #3 (number 0) never plays: index 0 plays sound #1 instead [release 1.4]",
      kConfig + ":35:5: note: the lowest free index is 2 [release 1.4]"}},
    {"SilenceBeforeAJoin",
     [](const Tree& tree) { tree.Write(kFiles + "horn_pre.wav", ToneWav(0.3, 0.5, 0, 0.1)); },
     0,
     {{"28:22: warning: \"horn_pre.wav\" ends with 100 ms of digital silence before \"horn_main.wav\" joins it",
       "(release 1.3 and 1.4: heard as a gap, although the join is gapless)"}},
     {kConfig + ":28:22: warning: \"horn_pre.wav\" ends with 100 ms of digital silence"}},
    {"SilenceAfterAJoin",
     [](const Tree& tree) {
         sg::Tone tone;
         tone.seconds = 0.3;
         // 2205 samples at 22050 Hz are 100 ms. Vorbis is lossy and need not give back exact zeros
         // up to the last silent sample, so the expectation leaves the number of milliseconds
         // open.
         std::vector<std::int16_t> samples(2205 * 2, 0);  // 200 ms
         for (const std::int16_t sample : sg::ToneSamples16(tone)) samples.push_back(sample);
         tree.Write(kFiles + "horn_post.ogg", sg::EncodeOgg(samples, 1, 22050));
     },
     0,
     {{"28:41: warning: \"horn_post.ogg\" begins with", "ms of digital silence where it joins \"horn_main.wav\""}},
     {kConfig + ":28:41: warning: \"horn_post.ogg\" begins with"}},
    {"Clipping",
     [](const Tree& tree) { tree.Write(kFiles + "bell.wav", ClippedWav()); },
     0,
     {{"31:12: warning: \"bell.wav\" clips:", "runs of samples at full scale", "heard as distortion"}},
     {kConfig + ":31:12: warning: \"bell.wav\" clips:"}},
    {"NearSilent",
     [](const Tree& tree) { tree.Write(kFiles + "bell.wav", ToneWav(0.3, 0.003)); },
     0,
     {{"31:12: warning: \"bell.wav\" is near-silent: its peak is -50."}},
     {kConfig + ":31:12: warning: \"bell.wav\" is near-silent"}},
};

class CheckAuthors : public ::testing::TestWithParam<AuthorCase> {};

TEST_P(CheckAuthors, HearWhatIsWrongAndWhere) {
    const AuthorCase& c = GetParam();
    const Tree tree;
    c.setUp(tree);
    // Needed because setUp may call Edit or Write, whose assertions end only those calls.
    if (::testing::Test::HasFatalFailure()) return;
    const ToolResult grouped = tree.Check(c.args);
    EXPECT_EQ(grouped.exitCode, c.exitCode) << grouped.out << grouped.err;
    for (const std::vector<std::string>& fragments : c.grouped) {
        EXPECT_TRUE(HasLine(grouped.out, fragments)) << "[" << fragments[0] << "]\n" << grouped.out;
    }
    for (const std::string& unsaid : c.notSaid) {
        EXPECT_FALSE(HasLine(grouped.out, {unsaid})) << "[" << unsaid << "]\n" << grouped.out;
    }
    std::vector<std::string> args = c.args;
    // The option goes in front of the case's own words, which may be three names or a folder. The
    // first place is then used again for --json.
    args.insert(args.begin(), "--format=lines");
    const ToolResult lines = tree.Check(args);
    EXPECT_EQ(lines.exitCode, c.exitCode) << lines.out;
    for (const std::string& placed : c.placed) EXPECT_TRUE(HasLine(lines.out, {placed})) << placed << "\n" << lines.out;
    // The JSON form holds the same and stays a document.
    args[0] = "--json";
    const ToolResult json = tree.Check(args);
    // The three forms must agree on the exit status, so that a script may choose any of them for
    // its result.
    EXPECT_EQ(json.exitCode, c.exitCode);
    EXPECT_EQ(ParseJson(json.out).type, Json::Type::Object) << json.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckAuthors, ::testing::ValuesIn(kAuthorCases),
                         [](const ::testing::TestParamInfo<AuthorCase>& info) { return info.param.name; });

// Names from content that hold terminal commands: ESC sequences, BEL, a C1 CSI.
TEST(CheckOutput, NoControlByteFromContentReachesTheTerminal) {
    const Tree tree;
    // Through character references in the names and raw in an attribute value; release 1.3's
    // loader reason quotes the name again.
    tree.Edit("main=\"bell.wav\"", "main=\"&#27;[2J&#7;b&#155;.wav\" index=\"\x1b]0;title\x07\"");
    for (const std::vector<std::string>& form :
         {std::vector<std::string>{}, std::vector<std::string>{"--format=lines"}}) {
        std::vector<std::string> args = form;
        args.insert(args.end(), {"Loco", "Horn", "Set1"});
        const ToolResult result = tree.Check(args);
        EXPECT_EQ(result.exitCode, 1) << result.out;
        for (std::size_t i = 0; i < result.out.size(); ++i) {
            // The cast makes the comparisons work for bytes from 0x80 up, which are negative where
            // char is signed.
            const auto byte = static_cast<unsigned char>(result.out[i]);
            // In UTF-8 the characters U+0080 to U+009F are the byte 0xC2 and one from 0x80 to
            // 0x9F. Masking with 0xE0 leaves 0x80 for just this range: 0x9B gives 0x80, while
            // 0xA0, a printable character's second byte, gives 0xA0 and is accepted.
            const bool c1 = byte == 0xC2 && i + 1 < result.out.size() &&
                            (static_cast<unsigned char>(result.out[i + 1]) & 0xE0) == 0x80;
            // Of the bytes below 0x20 only the line feed is allowed, as the report needs it. This
            // is an assertion because one leak would otherwise be reported again for each byte
            // that follows it.
            ASSERT_FALSE((byte < 0x20 && byte != '\n') || byte == 0x7F || c1)
                << "byte " << int(byte) << " at " << i << "\n"
                << result.out;
        }
        EXPECT_TRUE(HasLine(result.out, {"\\x1B[2J\\x07b\\u009B.wav"})) << result.out;
    }
    // JSON keeps the exact name, escaped so that the document shows no control byte either.
    const ToolResult json = tree.Check({"--json", "--release", "1.4", "Loco", "Horn", "Set1"});
    EXPECT_EQ(json.out.find('\x1b'), std::string::npos);
    EXPECT_NE(json.out.find("\\u009b"), std::string::npos) << json.out;
    const Json report = ParseJson(json.out);
    // The expected name is written in pieces because a hexadecimal escape takes as many digits as
    // follow: in "\x07b" the b would be read as a part of the number. The same holds for the
    // letters that the split keeps apart here.
    EXPECT_EQ(report["releases"][0]["sounds"][1]["phases"][0]["file"].text,
              "\x1b[2J\x07"
              "b\xC2\x9B.wav");
}

TEST(CheckJson, CarriesTheLevelsOfEachFileThatPlays) {
    const Tree tree;
    // 50 ms of silence, 300 ms of tone and 100 ms of silence, 0.45 s in all. The two silent parts
    // differ in length so that swapping them would be noticed.
    tree.Write(kFiles + "horn_pre.wav", ToneWav(0.3, 0.5, 0.05, 0.1));
    const ToolResult result = tree.Check({"--json", "--release", "1.4", "Loco", "Horn", "Set1"});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    const Json report = ParseJson(result.out);
    const Json& pre = report["releases"][0]["sounds"][0]["phases"][0];
    ASSERT_EQ(pre["file"].text, "horn_pre.wav");
    const Json& levels = pre["levels"];
    EXPECT_NEAR(levels["seconds"].number, 0.45, 0.001);
    // An amplitude of 0.5 is 20 * log10(0.5) = -6.02 dB.
    EXPECT_NEAR(levels["peakDb"].number, -6.0, 0.1);
    // A sine with that peak has an RMS 3 dB lower, about -9. The tone fills 0.3 of the 0.45 s, and
    // the silence lowers the mean power by 10 * log10(1.5) = 1.76 dB, which is what the factors
    // here come to. About -10.8 is expected.
    EXPECT_NEAR(levels["rmsDb"].number, -9.0 - 20 * std::log10(0.45 / 0.3) / 2 * 2 / 2, 0.6);
    EXPECT_NEAR(levels["leadingSilenceSeconds"].number, 0.05, 0.001);
    EXPECT_NEAR(levels["trailingSilenceSeconds"].number, 0.1, 0.001);
    EXPECT_EQ(levels["clipRuns"].number, 0);
    // The silence at its end, where the main phase joins, is a warning of the levels.
    bool found = false;
    for (const Json& finding : report["findings"].items) {
        // 28:22 is the place of the pre attribute. The topic is compared too, so that a finding of
        // another kind at the same place is not taken for this one.
        if (finding["topic"].text == "levels" && finding["line"].number == 28 && finding["column"].number == 22) {
            found = finding["message"].text.find("ends with 100 ms of digital silence") != std::string::npos;
        }
    }
    EXPECT_TRUE(found) << result.out;
    // The trailing silence is the only warning. The 50 ms at the start do not add one, since no
    // phase comes before this one to join it.
    EXPECT_EQ(report["warnings"].number, 1);
    // A file that does not play has no figures.
    tree.Edit("main=\"bell.wav\"", "main=\"bel.wav\"");
    const Json broken = ParseJson(tree.Check({"--json", "--release", "1.4", "Loco", "Horn", "Set1"}).out);
    // The levels are null in the entry of a phase whose file cannot be read, so a reader of the
    // JSON does not mistake zeros for measured values.
    EXPECT_EQ(broken["releases"][0]["sounds"][1]["phases"][0]["levels"].type, Json::Type::Null);
}

TEST(CheckLayout, ANarrowTerminalKeepsWordsWholeUnderAShallowIndent) {
    const Tree tree;
    tree.Write(kFiles + "bell.wav",
               sg::RiffFile({sg::FmtChunk(0xFFFE, 2, 48000, 24, 40), sg::DataChunk(sg::Bytes(600, 0))}));
    // Together with the unsuitable bell.wav this brings long reasons, commands and paths into the
    // report, the material that is hard to fit into 40 columns.
    tree.Edit("main=\"horn_short.ogg\"", "main=\"hron_short.ogg\"");
    const std::vector<std::string> args = {"check", "--root", tree.Root(), "Loco", "Horn", "Set1"};
    // The same command without a terminal gives the text to compare with: its words are the ones
    // that the narrow form has to keep.
    const ToolResult plain = RunTool(args);
    const ToolResult narrow = RunTool(ToolRun{args, {}, {{"COLUMNS", "40"}}, /*terminal=*/true});
    // Lines that go on: joined without a blank after a separator, where a path was broken.
    std::string joined;
    for (std::string line : Lines(narrow.out)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t text = line.find_first_not_of(' ');
        if (text == std::string::npos) {
            // The blank also stops the gluing below: if a paragraph ends in a slash, the next one
            // must not be joined to it as the rest of a path.
            joined += ' ';  // a paragraph ends: nothing goes on across it
            continue;
        }
        const std::string words = line.substr(text);
        // Only a single word wider than the line (a name without a separator) may pass 40.
        if (line.size() > 40) {
            EXPECT_EQ(words.find(' '), std::string::npos) << line;
        }
        // More than 8 blanks in front would waste a good part of 40 columns. Lines that begin with
        // # are exempt.
        if (text > 8 && words.rfind("#", 0) != 0) ADD_FAILURE() << "deep indent: " << line;
        // A path may be broken behind a slash or backslash, and its next part then continues the
        // same word. Joining without a blank restores it: "Assets/Merrow/" and "Tonwerk" become
        // one word again.
        const bool glued = !joined.empty() && (joined.back() == '/' || joined.back() == '\\');
        joined += (joined.empty() || glued ? "" : " ") + words;
    }
    std::string all;
    // Both texts are reduced to words with single blanks between them, so indents and line breaks
    // no longer count. What the comparison then proves is that no word was lost, split, repeated
    // or moved.
    for (const std::string& line : Lines(plain.out)) {
        std::istringstream words(line);
        for (std::string word; words >> word;) all += (all.empty() ? "" : " ") + word;
    }
    std::string wrapped;
    std::istringstream words(joined);
    for (std::string word; words >> word;) wrapped += (wrapped.empty() ? "" : " ") + word;
    EXPECT_EQ(wrapped, all) << narrow.out;
}

// Many findings on one line and many misses in a large folder: every place and every hint
// as in a small file, and each folder read once (counted by the platform's listing seam in
// NearestName's tests; here the answers).
TEST(CheckScale, EveryPlaceAndHintHoldsInALargeFile) {
    const Tree tree;
    std::string line = "<Tonwerk><Sounds>";
    std::vector<std::size_t> columns;
    for (int i = 0; i < 20000; ++i) {
        // Seven characters, <Sound and its blank, come before the attribute, and columns count
        // from 1, hence 8. The first typo is at 17 + 8 = 25; each element is 21 characters long,
        // so the second is at 46 and the last at 420004.
        columns.push_back(line.size() + 8);  // of "mian", from 1
        line += "<Sound mian=\"x.wav\"/>";
    }
    // And 200 sounds with nine misspelt files each in a folder of 3000.
    std::string sounds;
    const char* phases[] = {"prepre", "pre", "postpre", "premain", "main", "postmain", "prepost", "post", "postpost"};
    for (int s = 0; s < 200; ++s) {
        sounds += "\n<Sound";
        for (int k = 0; k < 9; ++k)
            sounds += std::string(" ") + phases[k] + "=\"sond_" + std::to_string(s * 9 + k) + ".wav\"";
        sounds += "/>";
    }
    tree.Write(kConfig, line + sounds + "\n</Sounds></Tonwerk>\n");
    // The numbers reach beyond the 1800 that are asked for, so each sond_N.wav has its sound_N.wav
    // one letter away, while names with other numbers are further off. The files are empty because
    // a hint about a near name needs only the names in the folder.
    for (int i = 0; i < 3000; ++i) tree.Write(kFiles + "sound_" + std::to_string(i) + ".wav", "");
    const ToolResult result = tree.Check({"--format=lines", "--release", "1.4", "Loco", "Horn", "Set1"});
    EXPECT_EQ(result.exitCode, 1);
    std::size_t placed = 0, hinted = 0;
    for (const std::string& out : Lines(result.out)) {
        const std::string typo = tree.Path(kConfig) + ":1:";
        if (out.rfind(typo, 0) == 0 && out.find("unknown attribute \"mian\"") != std::string::npos) {
            // stoul stops at the colon behind the column. The findings are compared with the
            // columns in order, so they have to come out from left to right without a gap or a
            // repeat.
            const std::size_t column = std::stoul(out.substr(typo.size()));
            // Must come before the access: with more findings than typos, columns[placed] would
            // read past the end.
            ASSERT_LT(placed, columns.size());
            EXPECT_EQ(column, columns[placed]) << out;
            ++placed;
        }
        const std::size_t miss = out.find("there is no \"sond_");
        if (miss != std::string::npos) {
            // The searched text is 18 characters long, from "there" to the underscore, so the
            // number starts there and runs to the dot of ".wav". The hint has to offer the same
            // number, which shows that a near name with other digits was not taken.
            const std::string number = out.substr(miss + 18, out.find('.', miss) - miss - 18);
            EXPECT_NE(out.find("did you mean \"sound_" + number + ".wav\"?"), std::string::npos) << out;
            ++hinted;
        }
    }
    // The counts close the gap that the loop leaves: with findings or hints left out, each line
    // that is there could still be right.
    EXPECT_EQ(placed, columns.size());
    EXPECT_EQ(hinted, 200u * 9);
}

}  // namespace
}  // namespace tonwerk::testing
