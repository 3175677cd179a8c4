// tonwerk check [--prefix P] FOLDER1 FOLDER2 CONFIG: says, for content authors, what each
// release makes of a sound configuration and why a sound would stay silent. Every rule and
// every verdict comes from the release's own code (release13::, release14::), so that the
// check cannot disagree with what a script would hear.

#include <array>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>

#include <pugixml.hpp>

#include "platform/platform.h"
#include "release13/audio/Playability.h"
#include "release13/config/SoundConfiguration.h"
#include "release13/kest/kestEntityPath.h"
#include "release14/Playability.h"
#include "release14/SoundConfiguration.h"
#include "tools/tonwerk/check_report.h"
#include "tools/tonwerk/host.h"
#include "tools/tonwerk/options.h"

namespace tonwerk::tool {
namespace {

namespace fs = std::filesystem;
using namespace check;

std::optional<std::string> ReadBytes(const std::string& name) {
    struct Close {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    const std::unique_ptr<std::FILE, Close> file(tonwerk::platform::OpenFile(name, "rb"));
    if (!file) return std::nullopt;
    std::string bytes;
    char block[16384];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file.get())) > 0) bytes.append(block, got);
    if (std::ferror(file.get())) return std::nullopt;
    return bytes;
}

bool IsFile(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::is_regular_file(tonwerk::platform::ResolvePath(path), error);
}

// Line from 1, column from 1 in characters (UTF-8 continuation bytes do not count).
void LineAndColumn(const std::string& bytes, std::ptrdiff_t offset, int& line, int& column) {
    line = 1;
    column = 1;
    const std::size_t end = std::min(bytes.size(), static_cast<std::size_t>(std::max<std::ptrdiff_t>(offset, 0)));
    for (std::size_t i = 0; i < end; ++i) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\n') {
            ++line;
            column = 1;
        } else if ((byte & 0xC0) != 0x80) {
            ++column;
        }
    }
}

int LineOf(const pugi::xml_node& element, const std::optional<std::string>& bytes) {
    const std::ptrdiff_t offset = element.offset_debug();
    if (!bytes || offset < 0) return 0;
    int line = 0, column = 0;
    LineAndColumn(*bytes, offset, line, column);
    return line;
}

// The load failed: say whether the file is missing (or out of bounds) or where the parser stopped.
LoadFailure DescribeLoadFailure(const pugi::xml_parse_result& result, const std::optional<std::string>& bytes,
                                const std::string& place) {
    LoadFailure failure;
    if (result.status == pugi::status_file_not_found) {
        failure.kind = "missing";
        failure.detail = tonwerk::platform::IsInTree(place)
                             ? "the file does not exist"
                             : "the location lies outside the Assets folder, and the releases read "
                               "configurations only inside it (as if the file did not exist)";
    } else if (result.status == pugi::status_io_error || !bytes) {
        failure.kind = "unreadable";
        failure.detail = "the file cannot be read";
    } else {
        failure.kind = "malformed";
        LineAndColumn(*bytes, result.offset, failure.line, failure.column);
        failure.detail = std::string("XML error at line ") + std::to_string(failure.line) + ", column " +
                         std::to_string(failure.column) + ": " + result.description();
    }
    return failure;
}

// Release 1.3's document at a location, read as its host functions read it, with the bytes
// for line numbers; the failure when it does not load.
struct Release13Document {
    std::unique_ptr<kest::Xml::Document> document;
    std::optional<std::string> bytes;
    std::optional<LoadFailure> failure;
};

Release13Document LoadRelease13Document(const std::string& place) {
    Release13Document loaded;
    try {
        const kest::Entity::Path path(place.c_str());
        loaded.document = release13::LoadConfiguration(place);
        loaded.bytes = ReadBytes(tonwerk::platform::Utf16ToUtf8(path.FullPath()));
    } catch (...) {
        // The path itself was refused; a request fails as for a missing file.
    }
    if (!loaded.document || !loaded.document->IsLoaded()) {
        pugi::xml_parse_result missing;
        missing.status = pugi::status_file_not_found;
        loaded.failure =
            DescribeLoadFailure(loaded.document ? loaded.document->ParseResult() : missing, loaded.bytes, place);
    }
    return loaded;
}

LoadFailure TooLong() {
    LoadFailure failure;
    failure.kind = "too-long";
    failure.detail = "the location is longer than 4095 characters";
    return failure;
}

std::string IndexText(const pugi::xml_node& sound) {
    const pugi::xml_attribute index = sound.attribute("index");
    return index ? index.value() : "";
}

// Defaults that the release read as empty (defaults, in slot order, from its own code) while
// the phase element names a file in the form that the other release reads.
void FindUnusedDefaults(const pugi::xml_node& sounds, const std::array<std::string, release13::PhaseCount>& defaults,
                        bool readsAttribute, std::vector<std::string>& unused) {
    for (std::size_t slot = 0; slot < defaults.size(); ++slot) {
        const char* name = release13::PhaseElementNames[slot];
        const pugi::xml_node phase = sounds.child(name);
        if (!phase || !defaults[slot].empty()) continue;
        const std::string other = readsAttribute ? phase.child("file").child_value() : phase.attribute("file").value();
        if (other.empty()) continue;
        unused.push_back(std::string("Sounds/") + name + " names " + other +
                         (readsAttribute ? " only in a file element; this release reads the file attribute"
                                         : " only in a file attribute; this release reads a file element"));
    }
}

Selection Unselected(long long number, int takenBy, const std::string& rule) {
    Selection selection;
    selection.takenBy = takenBy;
    selection.why = "index " + std::to_string(number) + " " + rule + " sound #" + std::to_string(takenBy) + " instead";
    return selection;
}

// ---------------------------------------------------------------- release 1.3

Selection NameSelection(const std::vector<release13::NumberedSound>& numbered, std::size_t i) {
    const std::optional<std::size_t> chosen = release13::SelectForName(numbered, numbered[i].number);
    if (chosen == i) return Selection{numbered[i].number, 0, ""};
    return Unselected(numbered[i].number, static_cast<int>(*chosen + 1), "answers with");
}

// The name query's answers from the file the queries read.
QueryFile CheckQueryFile(const std::string& place) {
    QueryFile queries;
    queries.location = place;
    Release13Document loaded = LoadRelease13Document(place);
    if (loaded.failure) {
        queries.failure = std::move(loaded.failure);
        return queries;
    }
    const std::unique_ptr<kest::Xml::Document>& document = loaded.document;
    const std::optional<std::string>& bytes = loaded.bytes;
    const std::vector<release13::NumberedSound> numbered = release13::NumberSounds(*document);
    for (std::size_t i = 0; i < numbered.size(); ++i) {
        NameAnswer answer;
        answer.position = static_cast<int>(i + 1);
        answer.line = LineOf(numbered[i].sound.Element(), bytes);
        answer.number = numbered[i].number;
        answer.selection = NameSelection(numbered, i);
        answer.main = release13::MainFileName(numbered[i].sound);
        queries.answers.push_back(std::move(answer));
    }
    return queries;
}

// queries: how the name query is shown: with each sound (the query file holds the same),
// from the query file of its own, or not at all (there is none).
enum class Queries { WithSounds, OwnFile, None };

Release CheckRelease13(const release13::Location& location, Queries queries) {
    Release release;
    release.name = "1.3";
    const std::optional<std::string> place = release13::PlayLocation(location);
    const std::optional<std::string> folder = release13::FilesFolder(location);
    if (!place || !folder) {
        release.failure = TooLong();
        return release;
    }
    release.location = *place;

    Release13Document loaded = LoadRelease13Document(*place);
    const std::unique_ptr<kest::Xml::Document>& document = loaded.document;
    const std::optional<std::string>& bytes = loaded.bytes;
    if (loaded.failure) {
        release.failure = std::move(loaded.failure);
        const kestExceptionDynamic error = release13::LoadError("merrow_PlaySoundFile", 46, *place);
        release.failure->title = error.title;
        release.failure->description = error.description;
        return release;
    }
    const kest::Xml::Node sounds = release13::FindSounds(*document);
    if (!sounds.IsValid()) {
        const kestExceptionDynamic error = release13::MissingSoundsError("merrow_PlaySoundFile", 51, *place);
        release.failure = LoadFailure{"no-sounds", error.title, error.description, "the root has no Sounds element"};
        return release;
    }
    const release13::PhaseFiles defaults = release13::PhaseDefaults(*document);
    FindUnusedDefaults(sounds.Element(), defaults, true, release.unusedDefaults);
    const std::vector<release13::NumberedSound> numbered = release13::NumberSounds(*document);
    for (std::size_t i = 0; i < numbered.size(); ++i) {
        const release13::NumberedSound& entry = numbered[i];
        Sound sound;
        sound.position = static_cast<int>(i + 1);
        sound.line = LineOf(entry.sound.Element(), bytes);
        sound.number = entry.number;
        sound.explicitIndex = entry.explicitIndex;
        sound.indexText = IndexText(entry.sound.Element());

        const std::optional<std::size_t> forPlay = release13::SelectForPlay(numbered, entry.number);
        if (forPlay == i) {
            sound.play.index = entry.number;
        } else {
            sound.play = Unselected(entry.number, static_cast<int>(*forPlay + 1), "plays");
        }
        if (queries == Queries::WithSounds) {
            sound.nameQuery = NameSelection(numbered, i);
            sound.mainAnswer = release13::MainFileName(entry.sound);
        }

        release13::PhaseFiles slots = defaults;
        release13::ApplyOverrides(entry.sound, slots);
        for (std::size_t slot = 0; slot < release13::PhaseCount; ++slot) {
            if (slots[slot].empty()) continue;
            const std::string joined = *folder + slots[slot];
            sound.files.push_back({release13::PhaseElementNames[slot], slots[slot], joined,
                                   release13::WhyNotPlayable(joined, true)});
        }
        sound.silent = sound.files.empty();
        release.sounds.push_back(std::move(sound));
    }
    if (queries == Queries::OwnFile) {
        if (const std::optional<std::string> queryPlace = release13::QueryLocation(location)) {
            release.queryFile = CheckQueryFile(*queryPlace);
        }
    }
    return release;
}

// ---------------------------------------------------------------- release 1.4

Release CheckRelease14(const release13::Location& location) {
    Release release;
    release.name = "1.4";
    const std::optional<std::string> place =
        release14::PlayLocation(location.providerPrefix, location.folder1, location.folder2, location.configName);
    const std::optional<std::string> folder =
        release14::FilesFolder(location.providerPrefix, location.folder1, location.folder2);
    if (!place || !folder) {
        release.failure = TooLong();
        return release;
    }
    release.location = *place;

    pugi::xml_document document;
    pugi::xml_parse_result result;
    result.status = pugi::status_file_not_found;  // merrow_PlaySoundFile reads nothing outside Assets
    if (tonwerk::platform::IsInTree(*place)) result = release14::ParseConfiguration(*place, document);
    const std::optional<std::string> bytes = ReadBytes(*place);
    if (!result) {
        release.failure = DescribeLoadFailure(result, bytes, *place);
        return release;
    }
    const pugi::xml_node sounds = release14::FindSounds(document);
    if (!sounds) {
        const pugi::xml_node root = document.document_element();
        LoadFailure failure;
        failure.kind = "no-sounds";
        failure.detail = std::string(root.name()) == "Tonwerk"
                             ? "the root has no Sounds element"
                             : std::string("the root element is <") + root.name() +
                                   ">; this release reads only a root named Tonwerk";
        release.failure = failure;
        return release;
    }
    const std::array<std::wstring, release14::PhaseCount> defaults = release14::PhaseDefaults(sounds);
    std::array<std::string, release13::PhaseCount> narrowDefaults;
    for (std::size_t slot = 0; slot < defaults.size(); ++slot) {
        narrowDefaults[slot] = tonwerk::platform::WideToUtf8(defaults[slot]);
    }
    FindUnusedDefaults(sounds, narrowDefaults, false, release.unusedDefaults);
    const pugi::xpath_node_set candidates = release14::Candidates(document);
    const std::vector<release14::NumberedSound> numbered = release14::NumberSounds(candidates);
    const std::wstring wideFolder = tonwerk::platform::MultiByteToWide(*folder);
    for (std::size_t i = 0; i < numbered.size(); ++i) {
        const release14::NumberedSound& entry = numbered[i];
        Sound sound;
        sound.position = static_cast<int>(i + 1);
        sound.line = LineOf(entry.sound, bytes);
        sound.number = entry.number;
        sound.explicitIndex = entry.explicitIndex;
        sound.indexText = IndexText(entry.sound);

        if (entry.number < INT_MIN || entry.number > INT_MAX) {
            sound.play.why = "its number " + std::to_string(entry.number) + " is beyond any index a script can pass";
        } else {
            const pugi::xml_node selected = release14::SelectSound(candidates, static_cast<int>(entry.number));
            if (selected == entry.sound) {
                sound.play.index = entry.number;
            } else {
                int takenBy = 0;
                for (std::size_t j = 0; j < numbered.size(); ++j) {
                    if (numbered[j].sound == selected) takenBy = static_cast<int>(j + 1);
                }
                sound.play = Unselected(entry.number, takenBy, "plays");
            }
        }

        release14::PlayJob job;
        job.phaseFiles = defaults;
        release14::ApplyPhaseAttributes(entry.sound, job);
        for (std::size_t slot = 0; slot < release14::PhaseCount; ++slot) {
            if (job.phaseFiles[slot].empty()) continue;
            const std::wstring joined = wideFolder + job.phaseFiles[slot];
            sound.files.push_back({release14::PhaseElementNames[slot],
                                   tonwerk::platform::WideToUtf8(job.phaseFiles[slot]),
                                   tonwerk::platform::WideToUtf8(joined), release14::WhyNotPlayable(joined, true)});
        }
        sound.silent = sound.files.empty();
        release.sounds.push_back(std::move(sound));
    }
    return release;
}

// ---------------------------------------------------------------- the command

// The document without comments and layout, so that two copies that differ only in their
// comments count as the same.
std::optional<std::string> Canonical(const std::string& path) {
    const std::optional<std::string> bytes = ReadBytes(path);
    pugi::xml_document document;
    if (!bytes || !document.load_buffer(bytes->data(), bytes->size())) return std::nullopt;
    std::ostringstream text;
    document.save(text, "", pugi::format_raw);
    return text.str();
}

Locations FindLocations(const release13::Location& location) {
    Locations locations;
    locations.play.path = release13::PlayLocation(location).value_or("");
    locations.query.path = release13::QueryLocation(location).value_or("");
    locations.files = release13::FilesFolder(location).value_or("");
    locations.play.exists = IsFile(locations.play.path);
    locations.query.exists = IsFile(locations.query.path);
    if (locations.play.exists && locations.query.exists) {
        const std::optional<std::string> play = Canonical(locations.play.path);
        const std::optional<std::string> query = Canonical(locations.query.path);
        if (play && query) locations.querySameAsPlay = *play == *query;
    }
    return locations;
}

int Check(const Subcommand&, const Invocation& invocation) {
    std::string startFolder;
    int exitCode = ExitOk;
    if (!EnterRoot(invocation, startFolder, exitCode)) return exitCode;

    release13::Location location;
    location.providerPrefix = invocation.prefix.value_or(release13::DefaultProviderPrefix);
    location.folder1 = invocation.arguments[0];
    location.folder2 = invocation.arguments[1];
    location.configName = invocation.arguments[2];

    Report report;
    report.prefix = location.providerPrefix;
    report.folder1 = location.folder1;
    report.folder2 = location.folder2;
    report.config = location.configName;
    std::error_code error;
    report.root = fs::current_path(error).string();
    report.locations = FindLocations(location);

    // Release 1.3's WAV reader shows two boxes per file; asking is not playing.
    tonwerk::platform::SetMessageBoxHook([](const std::string&, const std::string&) {});
    const Locations& places = report.locations;
    Queries queries = Queries::OwnFile;
    if (!places.query.exists) queries = Queries::None;
    if (places.querySameAsPlay.value_or(false)) queries = Queries::WithSounds;
    if (invocation.release.value_or("1.3") == "1.3") report.releases.push_back(CheckRelease13(location, queries));
    if (invocation.release.value_or("1.4") == "1.4") report.releases.push_back(CheckRelease14(location));
    tonwerk::platform::SetMessageBoxHook(nullptr);

    if (invocation.json) {
        PrintJson(report, stdout);
    } else {
        PrintText(report, stdout);
    }
    std::fflush(stdout);
    return report.Problems() == 0 ? ExitOk : ExitFailure;
}

}  // namespace

const Subcommand CheckCommand = {
    "check",
    "FOLDER1 FOLDER2 CONFIG",
    "Show what each sound of a configuration plays, and why a file would not.",
    "\nReads the configuration that merrow_PlaySoundFile(FOLDER1, FOLDER2, CONFIG, INDEX) reads,\n"
    "Assets/<P>Tonwerk/FOLDER1/FOLDER2/CONFIG.xml under the root folder (P is Merrow/Tonwerk/\n"
    "unless --prefix gives it), with each release's own rules, and prints:\n"
    "  - the play location, the query location of release 1.3 and the files folder;\n"
    "  - whether the configuration loads, and if not why (with line and column of an XML error);\n"
    "  - every sound in document order: its number (index=\"N\" or counted on), the index that\n"
    "    plays it or the sound that takes its index instead, release 1.3's name query answer\n"
    "    (apart, from the query location, when that file holds something else), and its phase\n"
    "    files after defaults and the sound's own attributes;\n"
    "  - for each file whether the release would play it, and if not the loader's reason;\n"
    "  - a phase default written only in the form the other release reads.\n"
    "Both releases are checked unless --release names one. Nothing is played.\n"
    "Exit 0 when every sound's every file would play, 1 when something would not (or the\n"
    "configuration does not load), 2 wrong usage.\n"
    "\nExample: tonwerk check --root build/examples Loco Horn Set1",
    {"--release", "--root", "--prefix", "--json"},
    3,
    3,
    Check,
};

}  // namespace tonwerk::tool
