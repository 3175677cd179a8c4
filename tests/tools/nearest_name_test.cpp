// The name an author meant, found among a release's names or among thousands of files in a
// folder: the index that large folders use gives the answers of a plain scan, and a check
// reads each folder once however many names it asks about.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/folder_listing.h"
#include "platform/platform.h"
#include "tests/support/temp_dir.h"
#include "tools/tonwerk/nearest_name.h"
#include "tools/tonwerk/reason_hints.h"

namespace tonwerk::testing {
namespace {

TEST(NearestName, TheNameMeantOrNone) {
    const std::vector<std::string> names = {"Sounds", "Sound", "PrePre", "Main", "index", "main", "bell.wav"};
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"Sound", std::nullopt},                           // itself
        {"SOUNDS", "Sounds"},                              // another letter case first
        {"Sundz", "Sounds"},                               // two edits in a longer name
        {"mian", "Main"},                                  // a swap is one edit; of equally near ones the first
        {"indx", "index"},         {"idx", std::nullopt},  // two edits are too many for a short name
        {"belll.wav", "bell.wav"}, {"bell.wave", "bell.wav"}, {"horn.wav", std::nullopt},
    };
    for (const auto& [name, meant] : cases) EXPECT_EQ(tool::NearestName(name, names), meant) << name;
}

TEST(NameFinder, AnswersAsAScanDoesOnceItIndexes) {
    // Enough candidates for the index, and names that differ in one or two places.
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) names.push_back("horn_" + std::to_string(i * 7 % 1000) + (i % 3 ? ".wav" : ".ogg"));
    names.push_back("a_very_long_name_that_is_too_long_to_index_in_any_way_at_all.wav");
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    tool::NameFinder finder(names);
    const std::vector<std::string> questions = {
        "horn_12.wav",
        "hron_12.wav",
        "horn_12.wv",
        "horn_912.wave",
        "HORN_5.OGG",
        "horn__5.ogg",
        "orn_77.wav",
        "horn_1234.wav",
        "x.wav",
        "",
        "h",
        "a_very_long_name_that_is_too_long_to_index_in_any_way_at_al.wav",
        "horn_998.wav",
        "horn_99.wav",
        "born_5.ogg",
        "horn_5.og",
    };
    // Asked twice, so that the later answers come from the index.
    for (int round = 0; round < 2; ++round) {
        for (const std::string& question : questions) {
            EXPECT_EQ(finder.Nearest(question), tool::NearestName(question, names)) << question;
        }
    }
}

TEST(FolderListing, ACheckReadsEachFolderOnceForAllItsNames) {
    TempDir dir;
    for (int i = 0; i < 500; ++i) dir.Write("Files/sound_" + std::to_string(1000 + i) + ".wav", "");
    ScopedCurrentDirectory here(dir.Path());
    {
        const platform::FolderListingScope scope;
        const std::size_t before = platform::FolderReads();
        for (int i = 0; i < 300; ++i) {
            // A misspelt name: the case lookup of the path, then the hint.
            const std::string path = "Files/sond_" + std::to_string(1000 + i) + ".wav";
            EXPECT_FALSE(platform::ResolvePath(path).empty());
            EXPECT_EQ(tool::NearestExistingHint(path), "there is no \"sond_" + std::to_string(1000 + i) +
                                                           ".wav\" in \"Files/\"; did you mean \"sound_" +
                                                           std::to_string(1000 + i) + ".wav\"?");
            // Another letter case is found through the same listing.
            EXPECT_EQ(platform::ResolvePath("files/SOUND_" + std::to_string(1000 + i) + ".WAV"),
                      "Files/sound_" + std::to_string(1000 + i) + ".wav");
        }
        // The current folder and Files/, each once.
        EXPECT_LE(platform::FolderReads() - before, 2u);
    }
    // With no scope open, a folder is read anew each time: a new file is seen at once.
    dir.Write("Files/late.wav", "");
    const std::size_t before = platform::FolderReads();
    EXPECT_EQ(platform::ResolvePath("Files/LATE.wav"), "Files/late.wav");
    EXPECT_EQ(platform::ResolvePath("Files/LATE.WAV"), "Files/late.wav");
    EXPECT_EQ(platform::FolderReads() - before, 0u) << "the case lookup outside a scope lists on its own";
}

}  // namespace
}  // namespace tonwerk::testing
