// tonwerk check [--prefix P] FOLDER1 FOLDER2 CONFIG: says, for content authors, what each
// release makes of a sound configuration and why a sound would stay silent. Every rule and
// every verdict comes from the release's own code (release13::, release14::), so that the
// check cannot disagree with what a script would hear.

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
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
#include "tools/tonwerk/check_lint.h"
#include "tools/tonwerk/check_report.h"
#include "tools/tonwerk/check_watch.h"
#include "tools/tonwerk/host.h"
#include "tools/tonwerk/options.h"
#include "tools/tonwerk/reason_hints.h"
#include "tools/tonwerk/text_layout.h"
#include "tools/tonwerk/text_positions.h"

namespace tonwerk::tool {
namespace {

namespace fs = std::filesystem;
using namespace check;

using tonwerk::platform::ReadStatus;

// The file's bytes as the releases read them; status, when given, says why there are none.
std::optional<std::string> ReadBytes(const std::string& name, ReadStatus* status = nullptr) {
    tonwerk::platform::WholeFile file = tonwerk::platform::ReadWholeFile(name);
    if (status) *status = file.status;
    if (file.status != ReadStatus::Ok) return std::nullopt;
    return std::move(file.bytes);
}

// Places in the file as the parser counts them: in its text after conversion to UTF-8.
std::optional<TextPositions> PositionsOf(const std::optional<std::string>& bytes) {
    if (!bytes) return std::nullopt;
    return TextPositions(AsParsed(*bytes).utf8);
}

int LineOf(const pugi::xml_node& element, const std::optional<TextPositions>& bytes) {
    const std::ptrdiff_t offset = element.offset_debug();
    if (!bytes || offset < 0) return 0;
    int line = 0, column = 0;
    bytes->Place(offset, line, column);
    return line;
}

// Where an element begins (its '<'), as line and column.
void PlaceOf(const pugi::xml_node& element, const std::optional<TextPositions>& bytes, int& line, int& column) {
    line = column = 0;
    if (!element || !bytes || element.offset_debug() < 1) return;
    bytes->Place(element.offset_debug() - 1, line, column);
}

// Where an attribute of element begins; the element's place when it has no such attribute.
void PlaceOf(const pugi::xml_node& element, const char* attribute, const std::optional<TextPositions>& bytes, int& line,
             int& column) {
    PlaceOf(element, bytes, line, column);
    if (!element || !bytes) return;
    const std::vector<std::ptrdiff_t> offsets = AttributeOffsets(bytes->Text(), element.offset_debug());
    std::size_t i = 0;
    for (const pugi::xml_attribute candidate : element.attributes()) {
        if (std::string(candidate.name()) == attribute && i < offsets.size()) {
            bytes->Place(offsets[i], line, column);
            return;
        }
        ++i;
    }
}

// The place of what names a phase's file: the sound's own attribute when it names one, else
// the default (release 1.3: the file attribute of the phase element; 1.4: its file element).
void PlaceOfPhase(const pugi::xml_node& sound, const pugi::xml_node& sounds, std::size_t slot, bool defaultAsAttribute,
                  const std::optional<TextPositions>& bytes, PhaseFile& file) {
    const char* attribute = release13::kPhaseAttributeNames[slot];
    if (*sound.attribute(attribute).value()) {
        PlaceOf(sound, attribute, bytes, file.line, file.column);
        return;
    }
    const pugi::xml_node phase = sounds.child(release13::kPhaseElementNames[slot]);
    if (defaultAsAttribute) {
        PlaceOf(phase, "file", bytes, file.line, file.column);
    } else {
        PlaceOf(phase.child("file") ? phase.child("file") : phase, bytes, file.line, file.column);
    }
}

// The load failed: say whether the file is missing (or out of bounds), too large, or where the
// parser stopped.
LoadFailure DescribeLoadFailure(const pugi::xml_parse_result& result, const std::optional<TextPositions>& bytes,
                                const std::string& place, ReadStatus read) {
    LoadFailure failure;
    if (result.status == pugi::status_file_not_found) {
        failure.kind = "missing";
        failure.detail = tonwerk::platform::IsInTree(place)
                             ? "the file does not exist"
                             : "the location lies outside the Assets folder, and the releases read "
                               "configurations only inside it (as if the file did not exist)";
    } else if (read == ReadStatus::TooLarge) {
        // Both releases refuse it before they parse a byte of it.
        failure.kind = "unreadable";
        failure.detail = "the configuration is larger than the " +
                         std::to_string(tonwerk::platform::kWholeFileLimit >> 20) + " MiB limit";
    } else if (result.status == pugi::status_io_error || !bytes) {
        failure.kind = "unreadable";
        failure.detail = "the file cannot be read";
    } else {
        failure.kind = "malformed";
        bytes->Place(result.offset, failure.line, failure.column);
        failure.detail = std::string("XML error at line ") + std::to_string(failure.line) + ", column " +
                         std::to_string(failure.column) + ": " + result.description();
    }
    return failure;
}

// Release 1.3's document at a location, read as its host functions read it, with the bytes
// for line numbers; the failure when it does not load.
struct Release13Document {
    std::unique_ptr<kest::Xml::Document> document;
    std::optional<TextPositions> bytes;
    ReadStatus read = ReadStatus::NotFound;
    std::optional<LoadFailure> failure;
};

Release13Document LoadRelease13Document(const std::string& place) {
    Release13Document loaded;
    try {
        const kest::Entity::Path path(place.c_str());
        loaded.document = release13::LoadConfiguration(place);
        loaded.bytes = PositionsOf(ReadBytes(tonwerk::platform::Utf16ToUtf8(path.FullPath()), &loaded.read));
    } catch (...) {
        // The path itself was refused; a request fails as for a missing file.
    }
    if (!loaded.document || !loaded.document->IsLoaded()) {
        pugi::xml_parse_result missing;
        missing.status = pugi::status_file_not_found;
        loaded.failure = DescribeLoadFailure(loaded.document ? loaded.document->ParseResult() : missing, loaded.bytes,
                                             place, loaded.read);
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
void FindUnusedDefaults(const pugi::xml_node& sounds, const std::array<std::string, release13::kPhaseCount>& defaults,
                        bool readsAttribute, const std::optional<TextPositions>& bytes, Release& release) {
    for (std::size_t slot = 0; slot < defaults.size(); ++slot) {
        const char* name = release13::kPhaseElementNames[slot];
        const pugi::xml_node phase = sounds.child(name);
        if (!phase || !defaults[slot].empty()) continue;
        const std::string other = readsAttribute ? phase.child("file").child_value() : phase.attribute("file").value();
        if (other.empty()) continue;
        release.unusedDefaults.push_back(std::string("Sounds/") + name + " names " + other +
                                         (readsAttribute
                                              ? " only in a file element; this release reads the file attribute"
                                              : " only in a file attribute; this release reads a file element"));
        std::pair<int, int> place;
        PlaceOf(phase, bytes, place.first, place.second);
        release.unusedDefaultPlaces.push_back(place);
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
    const std::optional<TextPositions>& bytes = loaded.bytes;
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
    const std::optional<TextPositions>& bytes = loaded.bytes;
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
        LoadFailure failure;
        failure.kind = "no-sounds";
        failure.title = error.title;
        failure.description = error.description;
        failure.detail = "the root has no Sounds element";
        release.failure = failure;
        return release;
    }
    const release13::PhaseFiles defaults = release13::PhaseDefaults(*document);
    FindUnusedDefaults(sounds.Element(), defaults, true, bytes, release);
    const std::vector<release13::NumberedSound> numbered = release13::NumberSounds(*document);
    for (std::size_t i = 0; i < numbered.size(); ++i) {
        const release13::NumberedSound& entry = numbered[i];
        Sound sound;
        sound.position = static_cast<int>(i + 1);
        PlaceOf(entry.sound.Element(), bytes, sound.line, sound.column);
        sound.offset = entry.sound.Element().offset_debug();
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
        for (std::size_t slot = 0; slot < release13::kPhaseCount; ++slot) {
            if (slots[slot].empty()) continue;
            const std::string joined = *folder + slots[slot];
            PhaseFile file;
            file.phase = release13::kPhaseElementNames[slot];
            file.file = slots[slot];
            file.path = joined;
            file.reason = release13::WhyNotPlayable(joined, true);
            if (file.reason) file.hint = HintFor(joined, file.file, *file.reason);
            PlaceOfPhase(entry.sound.Element(), sounds.Element(), slot, true, bytes, file);
            sound.files.push_back(std::move(file));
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
    ReadStatus read = ReadStatus::NotFound;
    const std::optional<TextPositions> bytes = PositionsOf(ReadBytes(*place, &read));
    if (!result) {
        release.failure = DescribeLoadFailure(result, bytes, *place, read);
        return release;
    }
    const pugi::xml_node sounds = release14::FindSounds(document);
    if (!sounds) {
        const pugi::xml_node root = document.document_element();
        LoadFailure failure;
        failure.kind = "no-sounds";
        failure.detail = std::string(root.name()) == "Tonwerk" ? "the root has no Sounds element"
                                                               : std::string("the root element is <") + root.name() +
                                                                     ">; this release reads only a root named Tonwerk";
        release.failure = failure;
        return release;
    }
    const std::array<std::wstring, release14::kPhaseCount> defaults = release14::PhaseDefaults(sounds);
    std::array<std::string, release13::kPhaseCount> narrowDefaults;
    for (std::size_t slot = 0; slot < defaults.size(); ++slot) {
        narrowDefaults[slot] = tonwerk::platform::WideToUtf8(defaults[slot]);
    }
    FindUnusedDefaults(sounds, narrowDefaults, false, bytes, release);
    const pugi::xpath_node_set candidates = release14::Candidates(document);
    const std::vector<release14::NumberedSound> numbered = release14::NumberSounds(candidates);
    const std::wstring wideFolder = tonwerk::platform::MultiByteToWide(*folder);
    for (std::size_t i = 0; i < numbered.size(); ++i) {
        const release14::NumberedSound& entry = numbered[i];
        Sound sound;
        sound.position = static_cast<int>(i + 1);
        PlaceOf(entry.sound, bytes, sound.line, sound.column);
        sound.offset = entry.sound.offset_debug();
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
        for (std::size_t slot = 0; slot < release14::kPhaseCount; ++slot) {
            if (job.phaseFiles[slot].empty()) continue;
            const std::wstring joined = wideFolder + job.phaseFiles[slot];
            PhaseFile file;
            file.phase = release14::kPhaseElementNames[slot];
            file.file = tonwerk::platform::WideToUtf8(job.phaseFiles[slot]);
            file.path = tonwerk::platform::WideToUtf8(joined);
            file.reason = release14::WhyNotPlayable(joined, true);
            if (file.reason) file.hint = HintFor(file.path, file.file, *file.reason);
            PlaceOfPhase(entry.sound, sounds, slot, false, bytes, file);
            sound.files.push_back(std::move(file));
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
    locations.play.exists = IsRegularFile(locations.play.path);
    locations.query.exists = IsRegularFile(locations.query.path);
    if (locations.play.exists && locations.query.exists) {
        const std::optional<std::string> play = Canonical(locations.play.path);
        const std::optional<std::string> query = Canonical(locations.query.path);
        if (play && query) locations.querySameAsPlay = *play == *query;
    }
    return locations;
}

// merrow_GetMaxPlayIndex as release 1.3 answers it from the file the queries read (only an
// index attribute counts, only the first Sounds element), against the highest number of the
// play numbering: a script that asks for the indices up to that answer misses the sound.
std::optional<Finding> MaxIndexFinding(const std::string& place) {
    const Release13Document loaded = LoadRelease13Document(place);
    if (loaded.failure) return std::nullopt;
    std::int32_t max = -1;
    const kest::Xml::Node sounds = loaded.document->FindNode("Sounds/");
    for (const kest::Xml::Node& sound : sounds.FindNodes("Sound/")) {
        max = std::max(max, sound.GetAttribute("index").AsInt32(0));
    }
    const std::vector<release13::NumberedSound> numbered = release13::NumberSounds(*loaded.document);
    const auto highest = std::max_element(numbered.begin(), numbered.end(),
                                          [](const auto& a, const auto& b) { return a.number < b.number; });
    if (highest == numbered.end() || highest->number <= max) return std::nullopt;
    Finding finding;
    finding.path = place;
    PlaceOf(highest->sound.Element(), loaded.bytes, finding.line, finding.column);
    finding.severity = Severity::Warning;
    finding.releases = {"1.3"};
    finding.message = "merrow_GetMaxPlayIndex answers " + std::to_string(max) + ", but this sound has the number " +
                      std::to_string(highest->number) + (highest->explicitIndex ? "" : " (counted on)") +
                      ": a script that plays the indices up to that answer never plays it; give it index=\"" +
                      std::to_string(highest->number) + "\"";
    return finding;
}

// Hints for a configuration that is not there: a doubled ".xml", the nearest existing name.
void AddMissingHints(const release13::Location& location, const std::string& place, LoadFailure& failure) {
    if (failure.kind != "missing") return;
    const std::string& name = location.configName;
    if (name.size() > 4 && tonwerk::platform::MultiByteToWide(name.substr(name.size() - 4)) == L".xml") {
        failure.hint = "CONFIG is the name without .xml (the release adds it): give " + name.substr(0, name.size() - 4);
    } else if (const std::optional<std::string> nearest = NearestExistingHint(place)) {
        failure.hint = *nearest;
    }
}

// Every check of one configuration, from the folder that holds Assets.
Report CheckConfiguration(const release13::Location& location, const Invocation& invocation,
                          const std::string& shownRoot) {
    Report report;
    report.prefix = location.providerPrefix;
    report.folder1 = location.folder1;
    report.folder2 = location.folder2;
    report.config = location.configName;
    report.shownRoot = shownRoot;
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

    std::vector<std::string> names;
    for (Release& release : report.releases) {
        names.push_back(release.name);
        if (release.failure) AddMissingHints(location, places.play.path, *release.failure);
    }
    const NumberOf numberOf = [&report](const std::string& name, std::ptrdiff_t offset) -> std::optional<long long> {
        for (const Release& release : report.releases) {
            if (release.name != name) continue;
            for (const Sound& sound : release.sounds) {
                if (sound.offset == offset) return sound.number;
            }
        }
        return std::nullopt;
    };
    if (const std::optional<std::string> bytes = ReadBytes(places.play.path); bytes && places.play.exists) {
        report.findings = Lint(places.play.path, *bytes, TextPositions(AsParsed(*bytes).utf8), names, numberOf);
    }
    if (queries != Queries::None && invocation.release.value_or("1.3") == "1.3") {
        if (std::optional<Finding> finding = MaxIndexFinding(places.query.path)) report.findings.push_back(*finding);
    }
    return report;
}

// ---------------------------------------------------------------- configurations by path

// A configuration named by its file: the folder that holds Assets, and the location texts.
struct Target {
    std::string shownRoot;  // as the user would write it
    release13::Location location;
};

std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

std::string Join(const std::vector<std::string>& parts, std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t i = from; i < to; ++i) text += (i > from ? "/" : "") + parts[i];
    return text;
}

bool EndsWithXml(const std::string& name) {
    if (name.size() < 5) return false;
    std::string extension = name.substr(name.size() - 4);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".xml";
}

// Which request reads the file at path: the play request (Assets/<P>Tonwerk/F1/F2/N.xml), or
// the queries of a configuration whose play file exists. Nothing, with the reason, otherwise.
std::optional<Target> TargetOf(const std::string& path, std::string& whyNot) {
    const std::vector<std::string> parts = Split(path);
    std::size_t assets = parts.size();
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] == "Assets") assets = i;
    }
    if (assets == parts.size()) {
        whyNot = "it is not under an Assets folder";
        return std::nullopt;
    }
    Target target;
    target.shownRoot = assets == 0 ? "." : Join(parts, 0, assets);
    if (target.shownRoot.empty()) target.shownRoot = "/";
    const std::size_t first = assets + 1;
    const std::size_t count = parts.size() - first;
    if (count < 3 || !EndsWithXml(parts.back())) {
        whyNot = "no request reads it: a configuration lies at Assets/<prefix>Tonwerk/FOLDER1/FOLDER2/CONFIG.xml";
        return std::nullopt;
    }
    const std::size_t n = parts.size();
    target.location.folder1 = parts[n - 3];
    target.location.folder2 = parts[n - 2];
    target.location.configName = parts[n - 1].substr(0, parts[n - 1].size() - 4);
    auto prefix = [&](std::size_t to) { return to > first ? Join(parts, first, to) + "/" : std::string(); };
    // The copy that the queries read lies without the Tonwerk folder; its play file says so.
    target.location.providerPrefix = prefix(n - 3);
    const std::optional<std::string> play = release13::PlayLocation(target.location);
    std::error_code error;
    if (play && fs::is_regular_file(fs::path(target.shownRoot) / *play, error)) return target;
    if (count >= 4 && parts[n - 4] == "Tonwerk") {
        target.location.providerPrefix = prefix(n - 4);
        return target;
    }
    whyNot = "no request reads it: a configuration lies at Assets/<prefix>Tonwerk/FOLDER1/FOLDER2/CONFIG.xml";
    return std::nullopt;
}

// Every .xml file at or below path (no links followed), in name order.
std::vector<std::string> XmlFiles(const std::string& path) {
    std::vector<std::string> files;
    std::error_code error;
    if (!fs::is_directory(path, error)) return {path};
    fs::recursive_directory_iterator walk(path, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const fs::file_status status = walk->symlink_status(error);
        if (!error && fs::is_regular_file(status) && EndsWithXml(walk->path().filename().string())) {
            files.push_back(walk->path().generic_string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int check::CheckOnce(const Subcommand& self, const Invocation& invocation, std::vector<std::string>* read) {
    // With --json every failure is a JSON document as well, so that stdout is never empty.
    auto usage = [&](const std::string& message) {
        if (invocation.json) PrintJsonUsageError(message, stdout);
        return UsageError(&self, message);
    };
    auto fail = [&](const std::string& message) {
        if (invocation.json) PrintJsonError(message, stdout);
        std::fflush(stdout);
        return Failure(message);
    };
    const std::string format = invocation.format.value_or("grouped");
    if (format != "grouped" && format != "lines")
        return usage("unknown format '" + format + "' (choose grouped or lines)");
    if (invocation.json && invocation.format) return usage("--json and --format exclude each other");
    if (invocation.arguments.size() == 2) {
        return usage("check needs FOLDER1 FOLDER2 CONFIG, or the PATH of a configuration or folder");
    }
    std::string startFolder;
    int exitCode = ExitOk;
    if (!EnterRoot(invocation, startFolder, exitCode)) {
        if (invocation.json) PrintJsonError("cannot use the root folder " + invocation.root.value_or(""), stdout);
        return exitCode;
    }

    std::vector<Report> reports;
    std::vector<Skipped> skipped;
    if (invocation.arguments.size() == 3) {
        release13::Location location;
        location.providerPrefix = invocation.prefix.value_or(release13::kDefaultProviderPrefix);
        location.folder1 = invocation.arguments[0];
        location.folder2 = invocation.arguments[1];
        location.configName = invocation.arguments[2];
        reports.push_back(CheckConfiguration(location, invocation, invocation.root.value_or("")));
    } else {
        // A path is taken from the root folder when it is there, else from the start folder.
        std::string given = invocation.arguments[0];
        std::replace(given.begin(), given.end(), '\\', '/');
        std::error_code error;
        std::string shownPath = given;
        fs::path found = given;
        if (fs::path(given).is_relative()) {
            if (invocation.root && fs::exists(given, error)) {
                shownPath = (fs::path(*invocation.root) / given).generic_string();
            } else {
                found = fs::path(startFolder) / given;
            }
        }
        if (!fs::exists(found, error)) return fail("cannot check " + QuotedName(given) + ": it does not exist");
        std::string absolute = fs::absolute(found, error).lexically_normal().generic_string();
        while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
        while (shownPath.size() > 1 && shownPath.back() == '/') shownPath.pop_back();
        const std::vector<std::string> files = XmlFiles(absolute);
        if (read && fs::is_directory(absolute, error)) read->push_back(absolute + "/");
        std::set<std::string> seen;
        for (const std::string& file : files) {
            // The same file as the user would write it: the given path, then what lies below.
            const std::string shown = shownPath + file.substr(std::min(file.size(), absolute.size()));
            std::string whyNot;
            std::optional<Target> target = TargetOf(file, whyNot);
            if (!target) {
                skipped.push_back({shown, whyNot});
                continue;
            }
            const std::string key = target->shownRoot + "\n" + target->location.providerPrefix + "\n" +
                                    target->location.folder1 + "\n" + target->location.folder2 + "\n" +
                                    target->location.configName;
            if (!seen.insert(key).second) continue;  // a query copy, checked with its play file
            const std::string root = target->shownRoot;
            if (::chdir(root.c_str()) != 0) {
                skipped.push_back({shown, std::string("its root folder cannot be used: ") + std::strerror(errno)});
                continue;
            }
            // The root as the user would write it: what comes before Assets in the shown path.
            const std::size_t assets = ("/" + shown).rfind("/Assets/");
            const std::string shownRoot = assets == std::string::npos || assets == 0 ? "" : shown.substr(0, assets - 1);
            reports.push_back(CheckConfiguration(target->location, invocation, shownRoot));
        }
        if (reports.empty() && skipped.empty()) return fail("there is no .xml file in " + QuotedName(given));
    }

    if (invocation.json) {
        if (reports.size() == 1 && skipped.empty() && invocation.arguments.size() == 3) {
            PrintJson(reports[0], stdout);
        } else {
            PrintJsonAll(reports, skipped, stdout);
        }
    } else if (format == "lines") {
        for (const Report& report : reports) PrintLines(report, stdout);
    } else {
        for (std::size_t i = 0; i < reports.size(); ++i) {
            if (i > 0) std::fprintf(stdout, "\n");
            PrintText(reports[i], stdout);
        }
        if (reports.size() + skipped.size() > 1 || !skipped.empty()) PrintSummary(reports, skipped, stdout);
    }
    std::fflush(stdout);
    if (read) {
        for (const Report& report : reports) AddFilesRead(report, *read);
    }
    // A path that holds no configuration checked nothing, which is no success.
    if (reports.empty()) return ExitFailure;
    for (const Report& report : reports) {
        if (report.Problems() > 0) return ExitFailure;
    }
    return ExitOk;
}

namespace {

int Check(const Subcommand& self, const Invocation& invocation) {
    return invocation.watch ? Watch(self, invocation) : CheckOnce(self, invocation, nullptr);
}

}  // namespace

const Subcommand kCheckCommand = {
    "check",
    "FOLDER1 FOLDER2 CONFIG | PATH",
    "Show what each sound of a configuration plays, and why a file would not.",
    "\nReads the configuration that merrow_PlaySoundFile(FOLDER1, FOLDER2, CONFIG, INDEX) reads,\n"
    "Assets/<P>Tonwerk/FOLDER1/FOLDER2/CONFIG.xml under the root folder (P is Merrow/Tonwerk/\n"
    "unless --prefix gives it), with each release's own rules, and prints:\n"
    "  - the play location, the query location of release 1.3 and the files folder;\n"
    "  - whether the configuration loads, and if not why (with line and column of an XML error);\n"
    "  - mistakes in the text that the releases pass over in silence: element and attribute\n"
    "    names that no release reads (with the name probably meant), index values that cannot\n"
    "    be read, a merrow_GetMaxPlayIndex answer below the highest sound number;\n"
    "  - every sound in document order: its number (index=\"N\" or counted on), the index that\n"
    "    plays it or the sound that takes its index instead, release 1.3's name query answer\n"
    "    (apart, from the query location, when that file holds something else), and its phase\n"
    "    files after defaults and the sound's own attributes;\n"
    "  - for each file whether the release would play it, and if not the loader's reason with\n"
    "    a hint where there is one;\n"
    "  - a phase default written only in the form the other release reads.\n"
    "PATH instead names a configuration file, or a folder: every .xml file below it that lies\n"
    "where a request reads it (under an Assets folder) is checked, and the results summed up.\n"
    "--format=lines prints one line per finding, path:line:column: severity: message, as\n"
    "compilers do; an error silences a sound, a warning does not.\n"
    "--watch checks again within a second of each save of a file the check read\n"
    "(configurations, sound files; with a folder also a configuration added below\n"
    "it) and prints one report per change, until Ctrl-C; TONWERK_WATCH=poll compares\n"
    "the files several times a second where no notifications come (network drives).\n"
    "Both releases are checked unless --release names one. Nothing is played.\n"
    "Exit 0 when every sound's every file would play, 1 when something would not (or the\n"
    "configuration does not load), 2 wrong usage.\n"
    "\nExamples: tonwerk check --root build/examples Loco Horn Set1\n"
    "          tonwerk check --format=lines build/examples/Assets\n"
    "          tonwerk check --watch --format=lines build/examples/Assets",
    {"--release", "--root", "--prefix", "--json", "--format", "--watch"},
    1,
    3,
    Check,
};

}  // namespace tonwerk::tool
