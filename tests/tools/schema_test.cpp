// tonwerk.xsd, the schema that editors check configurations with, as xmllint applies it: the
// example tree and the documented example pass, a misspelt name or an index that is not a
// number fails, and what nothing reads (reverb slots, positions, foreign namespaces) passes.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/tools/tool_process.h"

namespace tonwerk::testing {
namespace {

namespace fs = std::filesystem;

const std::string kSchema = std::string(TONWERK_SOURCE_DIR) + "/tools/tonwerk/tonwerk.xsd";

struct Validation {
    // False until xmllint has accepted the file, so a command that cannot be started counts as a
    // refusal.
    bool valid = false;
    std::string messages;
};

// The command goes through a shell: 2>&1 brings xmllint's complaints into the same pipe, and the
// single quotes allow blanks in a path, though not a single quote.
Validation Validate(const std::string& file) {
    Validation result;
    const std::string command = "xmllint --noout --schema '" + kSchema + "' '" + file + "' 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    // Reads until the pipe is at its end before closing it, so xmllint can write everything and
    // finish by itself. The buffer has no terminating zero, hence the append with a length.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.messages.append(buffer, got);
    const int status = ::pclose(pipe);
    // The exit code means something only if the process ended normally, so that is asked first; an
    // xmllint killed by a signal is not a pass.
    result.valid = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

class Schema : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running. Without it, a missing xmllint would
        // look like a schema that refuses every file.
        if (std::system("xmllint --version >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "xmllint is missing (Debian: libxml2-utils; scripts/install-deps.sh brings it)";
        }
    }

    Validation ValidateText(const std::string& xml) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before xmllint opens it. A second call in the same test replaces the text of
        // the first.
        std::ofstream(dir / "config.xml", std::ios::binary) << xml;
        return Validate(dir / "config.xml");
    }

    TempDir dir;
};

// A file that cannot be opened gives an empty string, so callers check for content they expect.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The xml block after the marker in the authors' guide.
std::string DocumentedExample(const std::string& marker) {
    const std::string guide = Slurp(std::string(TONWERK_SOURCE_DIR) + "/docs/content-authors.md");
    const std::size_t at = guide.find(marker);
    if (at == std::string::npos) return {};
    // The 7 is the length of the opening fence with its line break, so the text starts at the
    // first line of XML and ends before the closing fence. The marker has to be followed by such a
    // block.
    const std::size_t begin = guide.find("```xml\n", at) + 7;
    return guide.substr(begin, guide.find("```", begin) - begin);
}

TEST_F(Schema, PassesTheExampleTreeAndTheDocumentedExample) {
    // Counts the files, because a loop that finds no configuration would otherwise pass without
    // having checked anything.
    int checked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(ExampleRoot() + "/Assets")) {
        if (entry.path().extension() != ".xml") continue;
        const Validation result = Validate(entry.path().string());
        EXPECT_TRUE(result.valid) << entry.path() << "\n" << result.messages;
        ++checked;
    }
    EXPECT_GT(checked, 0) << "the example tree holds no configuration";
    const std::string example = DocumentedExample("<!-- example: config Loco/Whistle/Demo -->");
    // Catches a marker that is gone from the guide, for which DocumentedExample returns an empty
    // text.
    ASSERT_NE(example.find("<Tonwerk>"), std::string::npos);
    const Validation result = ValidateText(example);
    EXPECT_TRUE(result.valid) << result.messages;
}

struct SchemaCase {
    const char* name;
    // Put into the frame as it stands, so a case may also close <Sounds> and open another, as
    // SeveralSoundsAndComments does.
    std::string inSounds;  // what stands inside <Sounds>
    bool valid;
    std::string named;  // when refused: a part of xmllint's message, the name at fault
};

void PrintTo(const SchemaCase& c, std::ostream* os) { *os << c.name; }

// Takes the skip and the temporary folder from Schema. WithParamInterface adds just the parameter;
// TestWithParam would bring in a second Test base.
class SchemaCases : public Schema, public ::testing::WithParamInterface<SchemaCase> {};

TEST_P(SchemaCases, JudgesAConfiguration) {
    const SchemaCase& c = GetParam();
    // The frame is meant to be valid by itself, so the inserted piece alone decides the result. It
    // declares the prefix my, without which the foreign elements would not be well-formed XML.
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<Tonwerk xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:my=\"urn:example:my-pack\"\n"
        "         xsi:noNamespaceSchemaLocation=\"tonwerk.xsd\">\n"
        "  <Sounds>\n"
        "    <Main file=\"main.wav\"><file>main.wav</file></Main>\n" +
        c.inSounds +
        "\n  </Sounds>\n"
        "</Tonwerk>\n";
    const Validation result = ValidateText(xml);
    EXPECT_EQ(result.valid, c.valid) << xml << result.messages;
    if (!c.valid) {
        // A refusal counts only when xmllint names the culprit, so a case cannot pass because of
        // some unrelated error.
        EXPECT_NE(result.messages.find(c.named), std::string::npos) << result.messages;
    }
}

// The index cases mark the border: "-3" and " 7 " with blanks around it pass, while letters,
// "0x10", "2.5" and an empty value fail. EmptyIndex has no value to look for, so it expects the
// attribute's name in the message. Case matters in both directions: phases are capitalised as
// elements and lower case as attributes, so <main> and Main="..." are both refused.
INSTANTIATE_TEST_SUITE_P(
    Configurations, SchemaCases,
    ::testing::Values(
        SchemaCase{"EveryPhaseAndIndex",
                   "<PrePre file=\"a.wav\"/><Pre/><PostPre/><PreMain/><PostMain/><PrePost/><Post/>"
                   "<PostPost><file>z.ogg</file></PostPost>"
                   "<Sound index=\"-3\" prepre=\"a\" pre=\"b\" postpre=\"c\" premain=\"d\" main=\"e\" postmain=\"f\""
                   " prepost=\"g\" post=\"h\" postpost=\"i\"/><Sound/><Sound index=\" 7 \"/>",
                   true, ""},
        SchemaCase{"WhatNothingReads",
                   "<Sound index=\"1\" reverb=\"2\" position=\"Roof\"/>"
                   "<ReverbEffects><ReverbEffect slot=\"0\"/><ReverbEffect slot=\"1\" inheritFromSlot=\"0\"/>"
                   "</ReverbEffects><Positions><Position name=\"Roof\"/></Positions>",
                   true, ""},
        SchemaCase{"ForeignNamespaces",
                   "<my:note>made with care</my:note><Sound my:volume=\"3\" main=\"x.wav\"><my:tag/></Sound>", true,
                   ""},
        SchemaCase{"SeveralSoundsAndComments", "<!-- one -->\n  </Sounds>\n  <Sounds><Sound/>", true, ""},
        SchemaCase{"MisspeltElement", "<Sonud index=\"1\"/>", false, "Sonud"},
        SchemaCase{"MisspeltPhaseElement", "<Mian file=\"b.wav\"/>", false, "Mian"},
        SchemaCase{"LowerCasePhaseElement", "<main file=\"b.wav\"/>", false, "main"},
        SchemaCase{"MisspeltAttribute", "<Sound index=\"1\" mian=\"b.wav\"/>", false, "mian"},
        SchemaCase{"UpperCaseAttribute", "<Sound index=\"1\" Main=\"b.wav\"/>", false, "Main"},
        SchemaCase{"MisspeltDefaultFile", "<Pre flie=\"b.wav\"/>", false, "flie"},
        SchemaCase{"IndexOfLetters", "<Sound index=\"seven\"/>", false, "seven"},
        SchemaCase{"IndexInHexadecimal", "<Sound index=\"0x10\"/>", false, "0x10"},
        SchemaCase{"EmptyIndex", "<Sound index=\"\"/>", false, "index"},
        SchemaCase{"IndexWithAFraction", "<Sound index=\"2.5\"/>", false, "2.5"},
        SchemaCase{"IndexElementUnderSound", "<Sound index=\"8\"><index>8</index></Sound>", false, "index"},
        SchemaCase{"ReverbSlotNotANumber", "<Sound reverb=\"hall\"/>", false, "hall"}),
    [](const auto& info) { return std::string(info.param.name); });

// Bound as the authors' guide says, a configuration passes the schema and still plays as
// before: the releases read over the binding, and the check finds nothing to say about it.
TEST_F(Schema, ABindingChangesNothingThatPlays) {
    // Works on a copy, since the configuration is rewritten below and the example tree serves
    // other tests.
    fs::copy(ExampleRoot() + "/Assets", dir / "Assets", fs::copy_options::recursive);
    const std::string config = dir / "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml";
    std::string xml = Slurp(config);
    const std::size_t root = xml.find("<Tonwerk>");
    ASSERT_NE(root, std::string::npos);
    // The 9 is the length of "<Tonwerk>"; the new tag brings its own closing bracket. The ASSERT
    // above is needed because replace throws when the position is npos.
    xml.replace(root, 9,
                "<Tonwerk xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
                "         xsi:noNamespaceSchemaLocation=\"" +
                    kSchema + "\">");
    std::ofstream(config, std::ios::binary) << xml;
    const Validation validation = Validate(config);
    EXPECT_TRUE(validation.valid) << validation.messages;
    const ToolResult check = RunTool({"check", "--root", dir.Path(), "--format=lines", "Loco", "Horn", "Set1"});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    // With --format=lines an empty output means no findings, so the added attributes on the root
    // element are not reported.
    EXPECT_EQ(check.out, "") << "no finding about the binding";
    const ToolResult play = RunTool({"play", "--root", dir.Path(), "--release", "1.4", "Loco", "Horn", "Set1", "0"});
    EXPECT_EQ(play.exitCode, 0) << play.err;
    // That the horn's file is named shows that release 1.4 still reads the sounds below the
    // changed root element.
    EXPECT_NE(play.err.find("playing Files/horn_post.ogg"), std::string::npos) << play.err;
}

TEST_F(Schema, RefusesAnotherRoot) {
    // Differs from the right root only in the case of one letter, which is a different name in
    // XML.
    const Validation result = ValidateText("<tonwerk><Sounds/></tonwerk>\n");
    EXPECT_FALSE(result.valid);
    EXPECT_NE(result.messages.find("tonwerk"), std::string::npos) << result.messages;
}

}  // namespace
}  // namespace tonwerk::testing
