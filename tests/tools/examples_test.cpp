// The example asset tree as the build leaves it: every file the horn set names is there and
// decodes, the phase defaults read the same in both releases, the query copy is the same, and
// tonwerk check has nothing to say against it.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/sound_facts.h"
#include "tests/tools/tool_process.h"

namespace tonwerk::testing {
namespace {

namespace fs = std::filesystem;

const std::string kPlayConfig = "/Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml";
const std::string kQueryConfig = "/Assets/Merrow/Tonwerk/Loco/Horn/Set1.xml";
const char* const kPhases[] = {"PrePre",   "Pre",     "PostPre", "PreMain", "Main",
                               "PostMain", "PrePost", "Post",    "PostPost"};

pugi::xml_node Sounds(pugi::xml_document& document, const std::string& path) {
    const pugi::xml_parse_result loaded = document.load_file(path.c_str());
    EXPECT_TRUE(loaded) << path << ": " << loaded.description();
    return document.child("Tonwerk").child("Sounds");
}

TEST(ExampleTree, EveryNamedSoundFileIsGeneratedAndDecodes) {
    pugi::xml_document document;
    const pugi::xml_node sounds = Sounds(document, ExampleRoot() + kPlayConfig);
    ASSERT_TRUE(sounds);
    std::set<std::string> named;
    for (const char* phase : kPhases) {
        if (const pugi::xml_node element = sounds.child(phase)) named.insert(element.attribute("file").value());
    }
    for (const pugi::xml_node sound : sounds.children("Sound")) {
        for (const pugi::xml_attribute attribute : sound.attributes()) {
            const std::string name = attribute.name();
            if (name != "index" && name != "reverb" && name != "position") named.insert(attribute.value());
        }
    }
    named.erase("");
    ASSERT_FALSE(named.empty());
    const fs::path files = fs::path(ExampleRoot() + kPlayConfig).parent_path() / "Files";
    for (const std::string& name : named) {
        const std::optional<PcmShape> shape = FileShape((files / name).string());
        ASSERT_TRUE(shape) << name << " is not in " << files;
        const double seconds = static_cast<double>(shape->bytes) / (shape->channels * shape->bits / 8) / shape->rate;
        EXPECT_GE(seconds, 0.3) << name;
        EXPECT_LE(seconds, 1.0) << name;
    }
    // Release 1.4 writes its debug log only into a folder that exists.
    EXPECT_TRUE(fs::is_directory(ExampleRoot() + "/Assets/Pellmore/Tonwerk"));
}

TEST(ExampleTree, PhaseDefaultsAreTheSameForBothReleases) {
    pugi::xml_document document;
    const pugi::xml_node sounds = Sounds(document, std::string(TONWERK_SOURCE_DIR) + "/examples" + kPlayConfig);
    int defaults = 0;
    for (const char* phase : kPhases) {
        const pugi::xml_node element = sounds.child(phase);
        if (!element) continue;
        ++defaults;
        // Release 1.3 reads the attribute, release 1.4 the child element.
        EXPECT_STREQ(element.attribute("file").value(), element.child_value("file")) << phase;
    }
    EXPECT_GT(defaults, 0);
}

TEST(ExampleTree, QueryCopyHoldsTheSameConfiguration) {
    // Comments are not parsed, so the two may explain themselves differently.
    auto text = [](const std::string& path) {
        pugi::xml_document document;
        EXPECT_TRUE(document.load_file(path.c_str())) << path;
        std::ostringstream out;
        document.save(out);
        return out.str();
    };
    const std::string source = std::string(TONWERK_SOURCE_DIR) + "/examples";
    EXPECT_EQ(text(source + kPlayConfig), text(source + kQueryConfig));
}

// The example shows good practice: check finds nothing to warn about in either release, in
// the report a user reads and in the lines an editor reads.
TEST(ExampleTree, ChecksCleanInBothReleases) {
    const std::vector<std::vector<std::string>> releases = {{}, {"--release", "1.3"}, {"--release", "1.4"}};
    for (const std::vector<std::string>& release : releases) {
        for (const char* format : {"--format=grouped", "--format=lines"}) {
            std::vector<std::string> args = {"check", "--root", ExampleRoot(), format, "Loco", "Horn", "Set1"};
            args.insert(args.begin() + 1, release.begin(), release.end());
            const ToolResult result = RunTool(args);
            const std::string shown = (release.empty() ? std::string("both releases") : release[1]) + " " + format;
            EXPECT_EQ(result.exitCode, 0) << shown << "\n" << result.out << result.err;
            EXPECT_EQ(result.out.find("warning"), std::string::npos) << shown << "\n" << result.out;
            EXPECT_EQ(result.out.find("error"), std::string::npos) << shown << "\n" << result.out;
            EXPECT_EQ(result.err, "") << shown;
        }
    }
}

}  // namespace
}  // namespace tonwerk::testing
