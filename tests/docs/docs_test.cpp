// The documents say what the code does: every example they mark runs through the real tool
// or interpreter, on sound files made for it, and prints and plays what the text next to it
// says. Their pictures are what the drawing script makes, and their links lead somewhere.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "tests/docs/doc_examples.h"
#include "tests/support/files.h"
#include "tests/support/lua_interpreter.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trace.h"
#include "tests/tools/tool_process.h"
#include "tools/soundgen/soundgen.h"

namespace tonwerk::testing {
namespace {

namespace fs = std::filesystem;
namespace sg = tonwerk::soundgen;

const char* const kDocuments[] = {"README.md", "docs/content-authors.md", "docs/scripting.md", "docs/architecture.md"};
// Documents whose purpose is to show scripts and configurations at work.
const std::set<std::string> kDocumentsWithExamples = {"README.md", "docs/content-authors.md", "docs/scripting.md"};

std::string SourcePath(const std::string& relative) { return std::string(TONWERK_SOURCE_DIR) + "/" + relative; }

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Sound files for a configuration: every value that names a .wav or .ogg file, as a short tone.
std::set<std::string> NamedSoundFiles(const std::string& xml) {
    std::set<std::string> names;
    static const std::regex named(R"re(["'>]([^"'<>]+\.(wav|ogg))["'<])re");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), named); it != std::sregex_iterator(); ++it) {
        names.insert((*it)[1]);
    }
    return names;
}

// A short tone as the name's extension says, or in the form given: "wav" (WAV data whatever
// the extension) or "24bit" (a WAV file of 24-bit samples, which no release plays).
void MakeSoundFile(const fs::path& path, int number, const std::string& form = "") {
    ASSERT_TRUE(form.empty() || form == "wav" || form == "24bit") << "unknown form of sound file '" << form << "'";
    fs::create_directories(path.parent_path());
    sg::Tone tone;
    tone.frequency = 300.0 + 50.0 * number;
    tone.seconds = 0.2;
    const bool ogg = form.empty() && path.extension().string() == ".ogg";
    sg::Bytes bytes = ogg ? sg::ToneOgg(tone) : sg::PcmWav(tone);
    if (form == "24bit") bytes = sg::RiffFile({sg::FmtChunk(1, 1, 22050, 24), sg::DataChunk(sg::Bytes(3000, 0))});
    ASSERT_TRUE(sg::WriteFile(path.string(), bytes)) << path;
}

// What an example left for the one after it.
struct Outcome {
    std::string out;
    std::string err;
    bool ran = false;
};

// Lines that say what the host tool played or skipped (a duration "(0.4 s)" may follow them),
// and with messages also the library's message boxes and debug log lines.
std::vector<std::string> PlayLines(const std::string& err, bool messages) {
    std::vector<std::string> lines;
    for (const std::string& line : Lines(err)) {
        const bool played = line.rfind("playing ", 0) == 0 || line.rfind("skipped ", 0) == 0;
        const bool message = line.rfind("merrow_Tonwerk: ", 0) == 0 || line.rfind("debug log: ", 0) == 0;
        if (played || (messages && message)) lines.push_back(line);
    }
    return lines;
}

bool SameLine(const std::string& expected, const std::string& actual) {
    return actual == expected || actual.rfind(expected + " (", 0) == 0;
}

// Whether every line of part is a line of whole, in the same order.
bool InOrder(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
    std::size_t at = 0;
    for (const std::string& line : part) {
        while (at < whole.size() && whole[at] != line) ++at;
        if (at == whole.size()) return false;
        ++at;
    }
    return true;
}

class DocumentRunner {
public:
    explicit DocumentRunner(std::string document) : document(std::move(document)) {
        fs::copy(std::string(TONWERK_BUILD_DIR) + "/examples/Assets", tree / "Assets", fs::copy_options::recursive);
    }

    void Run(const DocExample& example) {
        SCOPED_TRACE(document + ":" + std::to_string(example.line) + ": example " + example.kind);
        const std::string directory = Directory(example);
        if (example.kind == "config") return Config(example);
        if (example.kind == "output") return Output(example);
        if (example.kind == "tonwerk") return Tool(example, directory);
        if (example.kind == "run") return Script(example, directory);
        if (example.kind == "lua5.1" || example.kind == "luajit") return RunInterpreter(example, directory);
        ADD_FAILURE() << "unknown kind of example '" << example.kind << "'";
    }

private:
    std::string Directory(const DocExample& example) const {
        for (std::size_t i = 0; i + 1 < example.args.size(); ++i) {
            if (example.args[i] != "in") continue;
            // Named as the README names it from the source folder: build/ is the build folder.
            const std::string folder = example.args[i + 1];
            EXPECT_EQ(folder.rfind("build/", 0), 0u) << "'in' takes a folder of the build: build/...";
            return std::string(TONWERK_BUILD_DIR) + folder.substr(5);
        }
        return tree.Path();
    }

    // The number after word among the directive's words; fallback without one.
    static int NumberAfter(const DocExample& example, const char* word, int fallback) {
        for (std::size_t i = 0; i + 1 < example.args.size(); ++i) {
            if (example.args[i] == word) return std::stoi(example.args[i + 1]);
        }
        return fallback;
    }

    static int Plays(const DocExample& example) { return NumberAfter(example, "plays", -1); }

    void Config(const DocExample& example) {
        ASSERT_EQ(example.language, "xml");
        ASSERT_FALSE(example.args.empty()) << "config needs FOLDER1/FOLDER2/NAME";
        const std::string location = example.args[0];
        const fs::path folders = fs::path(location).parent_path();
        // The play location and the queries' one, as a content author would ship both.
        tree.Write("Assets/Merrow/Tonwerk/Tonwerk/" + location + ".xml", example.code);
        tree.Write("Assets/Merrow/Tonwerk/" + location + ".xml", example.code);
        // Every file the configuration names, or with "files NAME[=FORM] ..." exactly those.
        std::vector<std::pair<std::string, std::string>> files;
        if (example.args.size() > 1) {
            ASSERT_EQ(example.args[1], "files") << "config FOLDER1/FOLDER2/NAME [files NAME[=FORM] ...]";
            for (std::size_t i = 2; i < example.args.size(); ++i) {
                const std::string& word = example.args[i];
                const std::size_t equals = word.find('=');
                files.emplace_back(word.substr(0, equals), equals == std::string::npos ? "" : word.substr(equals + 1));
            }
        } else {
            for (const std::string& name : NamedSoundFiles(example.code)) files.emplace_back(name, "");
        }
        int number = 0;
        for (const auto& [name, form] : files) {
            MakeSoundFile(fs::path(tree.Path()) / "Assets/Merrow/Tonwerk/Tonwerk" / folders / "Files" / name, ++number,
                          form);
        }
    }

    void Output(const DocExample& example) {
        ASSERT_EQ(example.language, "text");
        ASSERT_TRUE(last.ran) << "an output block follows no example";
        const auto has = [&](const char* flag) {
            return std::find(example.args.begin(), example.args.end(), flag) != example.args.end();
        };
        std::vector<std::string> expected = Lines(example.code);
        if (has("stdout")) {  // all that the tool printed on standard output
            EXPECT_EQ(expected, Lines(last.out)) << "the document says:\n"
                                                 << example.code << "the example printed:\n"
                                                 << last.out;
            return;
        }
        if (has("excerpt")) {  // lines of standard output and error, in their order
            std::vector<std::string> printed = Lines(last.out);
            for (const std::string& line : Lines(last.err)) printed.push_back(line);
            EXPECT_TRUE(InOrder(expected, printed)) << "the document says:\n"
                                                    << example.code << "the example printed:\n"
                                                    << last.out << last.err;
            return;
        }
        std::vector<std::string> actual = PlayLines(last.err, has("messages"));
        if (has("any-order")) {  // sounds that play at the same time start in no fixed order
            std::sort(expected.begin(), expected.end());
            std::sort(actual.begin(), actual.end());
        }
        bool same = expected.size() == actual.size();
        for (std::size_t i = 0; same && i < expected.size(); ++i) same = SameLine(expected[i], actual[i]);
        EXPECT_TRUE(same) << "the document says:\n" << example.code << "the example wrote:\n" << last.err;
    }

    void Tool(const DocExample& example, const std::string& directory) {
        ASSERT_EQ(example.language, "sh");
        const int exitCode = NumberAfter(example, "exits", 0);
        last = {};
        for (const std::string& line : Lines(example.code)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream words(line);
            std::vector<std::string> args;
            for (std::string word; words >> word;) args.push_back(word);
            ASSERT_EQ(args.front(), "tonwerk") << line;
            args.erase(args.begin());
            const ToolResult result = RunTool(ToolRun{args, directory, {}});
            EXPECT_EQ(result.exitCode, exitCode) << line << "\n" << result.out << result.err;
            last.out += result.out;
            last.err += result.err;
        }
        last.ran = true;
    }

    void Script(const DocExample& example, const std::string& directory) {
        ASSERT_EQ(example.language, "lua");
        const std::string script = scripts.Write("example" + std::to_string(example.line) + ".lua", example.code);
        // The options before the script: every word after it is the script's.
        std::vector<std::string> args = {"run"};
        args.insert(args.end(), example.args.begin(), example.args.end());
        args.push_back(script);
        const std::string trace = scripts / ("example" + std::to_string(example.line) + ".trace");
        const ToolResult result = RunTool(ToolRun{args, directory, {{"TONWERK_AUDIO_TRACE", trace}}});
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        CheckPrints(example, result.out, result.err);
        CheckPlays(example, trace);
        last = {result.out, result.err, true};
    }

    void RunInterpreter(const DocExample& example, const std::string& directory) {
        ASSERT_EQ(example.language, "lua");
        const std::string trace = scripts / ("example" + std::to_string(example.line) + ".trace");
        InterpreterOptions options;
        options.workingDirectory = directory;
        options.environment = {{"TONWERK_AUDIO", "null"},
                               {"TONWERK_AUDIO_TRACE", trace},
                               {"LUA_PATH", std::string(TONWERK_BUILD_DIR) + "/lua/?.lua;;"}};
        const InterpreterResult result =
            RunLua(example.kind == "luajit" ? Interpreter::LuaJIT : Interpreter::Lua51, example.code, options);
        EXPECT_TRUE(result.Succeeded()) << Describe(result);
        CheckPrints(example, result.out, result.err);
        CheckPlays(example, trace);
        last = {result.out, result.err, true};
    }

    static void CheckPrints(const DocExample& example, const std::string& out, const std::string& err) {
        const std::vector<std::string> expected = ExpectedPrints(example.code);
        EXPECT_EQ(Lines(out), expected) << "standard error:\n" << err;
    }

    static void CheckPlays(const DocExample& example, const std::string& trace) {
        const int plays = Plays(example);
        if (plays >= 0) {
            EXPECT_EQ(static_cast<int>(ReadTrace(trace, "start").size()), plays) << ReadFile(trace);
        }
    }

    std::string document;
    TempDir tree;     // the folder that holds the document's Assets
    TempDir scripts;  // the scripts and traces of its examples
    Outcome last;
};

class Document : public ::testing::TestWithParam<const char*> {};

TEST_P(Document, ExamplesDoWhatTheTextSays) {
    const std::string name = GetParam();
    const std::string text = Slurp(SourcePath(name));
    ASSERT_FALSE(text.empty()) << name << " is missing";
    const std::vector<DocExample> examples = FindExamples(text);
    if (kDocumentsWithExamples.count(name)) {
        EXPECT_FALSE(examples.empty()) << name << " shows no example that runs";
    }
    DocumentRunner runner(name);
    for (const DocExample& example : examples) runner.Run(example);
}

TEST_P(Document, LinksAndPicturesLeadToFiles) {
    const std::string name = GetParam();
    const std::string text = Slurp(SourcePath(name));
    static const std::regex link(R"(\]\(([^)#\s]+)(#[^)]*)?\))");
    const fs::path folder = fs::path(SourcePath(name)).parent_path();
    for (auto it = std::sregex_iterator(text.begin(), text.end(), link); it != std::sregex_iterator(); ++it) {
        const std::string target = (*it)[1];
        if (target.find("://") != std::string::npos) continue;
        EXPECT_TRUE(fs::exists(folder / target)) << name << " links to " << target << ", which is not there";
    }
}

INSTANTIATE_TEST_SUITE_P(Docs, Document, ::testing::ValuesIn(kDocuments), [](const auto& info) {
    std::string name = fs::path(info.param).stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

TEST(DocPictures, AreWhatTheDrawingScriptMakes) {
    TempDir out;
    InterpreterOptions options;
    options.workingDirectory = TONWERK_SOURCE_DIR;
    const InterpreterResult result = RunLua(
        Interpreter::Lua51, "arg = {" + LuaLiteral(out.Path()) + "}\ndofile('docs/diagrams/render.lua')\n", options);
    ASSERT_TRUE(result.Succeeded()) << Describe(result);
    for (const char* picture : {"phase-timeline.svg", "layers.svg"}) {
        EXPECT_EQ(ReadFile(out / picture), ReadFile(SourcePath(std::string("docs/") + picture)))
            << "docs/" << picture
            << " is not what docs/diagrams/render.lua draws; run: lua5.1 docs/diagrams/render.lua docs";
    }
}

// The picture of a sound in the authors' guide is what "tonwerk show --svg" draws of the
// example horn; after a change to the drawing, make it again with the command in the message.
TEST(DocPictures, TheSoundTimelineIsWhatShowDraws) {
    TempDir out;
    const ToolResult result =
        RunTool({"show", "--root", ExampleRoot(), "--svg", out / "horn-timeline.svg", "Loco", "Horn", "Set1", "0"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadFile(out / "horn-timeline.svg"), ReadFile(SourcePath("docs/horn-timeline.svg")))
        << "docs/horn-timeline.svg is not what tonwerk show draws; run, in build/examples: "
           "../tools/tonwerk show --svg ../../docs/horn-timeline.svg Loco Horn Set1 0";
}

// The markers of the documents, read the way the examples test reads them.
TEST(DocExamples, AreFoundWithTheirKindArgumentsAndExpectedPrints) {
    const std::string markdown =
        "text\n"
        "<!-- example: lua5.1 plays 2 in build/examples -->\n"
        "```lua\n"
        "print(1)  --> 1\n"
        "print('')  -->\n"
        "```\n"
        "<!-- example: output -->\n"
        "not a fence\n";
    const std::vector<DocExample> examples = FindExamples(markdown);
    ASSERT_EQ(examples.size(), 2u);
    EXPECT_EQ(examples[0].line, 2);
    EXPECT_EQ(examples[0].kind, "lua5.1");
    EXPECT_EQ(examples[0].args, (std::vector<std::string>{"plays", "2", "in", "build/examples"}));
    EXPECT_EQ(examples[0].language, "lua");
    EXPECT_EQ(ExpectedPrints(examples[0].code), (std::vector<std::string>{"1", ""}));
    EXPECT_EQ(examples[1].kind, "output");
    EXPECT_EQ(examples[1].language, "") << "a directive without its block must be reported";
}

}  // namespace
}  // namespace tonwerk::testing
