// tonwerk check [--prefix P] FOLDER1 FOLDER2 CONFIG: says, for content authors, what each
// release makes of a sound configuration and why a sound would stay silent. Every rule and
// every verdict comes from the release's own code (release13::, release14::), so that the
// check cannot disagree with what a script would hear.

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <pugixml.hpp>

#include "platform/folder_listing.h"
#include "platform/platform.h"
#include "release13/audio/Playability.h"
#include "release13/config/SoundConfiguration.h"
#include "release13/kest/kestEntityPath.h"
#include "release14/Playability.h"
#include "release14/SoundConfiguration.h"
#include "tools/tonwerk/check_levels.h"
#include "tools/tonwerk/check_lint.h"
#include "tools/tonwerk/check_report.h"
#include "tools/tonwerk/check_watch.h"
#include "tools/tonwerk/host.h"
#include "tools/tonwerk/options.h"
#include "tools/tonwerk/reason_hints.h"
#include "tools/tonwerk/text_layout.h"
#include "tools/tonwerk/text_positions.h"
#include "tools/tonwerk/xml_scan.h"

namespace tonwerk::tool {
namespace {

namespace fs = std::filesystem;
using namespace check;

using tonwerk::platform::ReadStatus;

// The file's bytes as the releases read them; status, when given, says why there are none.
std::optional<std::string> ReadBytes(const std::string& name, ReadStatus* status = nullptr) {
    // Bytes and status come from one read, so they describe the same moment of the file. The
    // status is handed out on success as well, which lets a caller tell Ok from each kind of
    // failure.
    tonwerk::platform::WholeFile file = tonwerk::platform::ReadWholeFile(name);
    if (status) *status = file.status;
    if (file.status != ReadStatus::Ok) return std::nullopt;
    // The move is written out because a member of a local object is not moved on return by itself;
    // without it the whole file would be copied.
    return std::move(file.bytes);
}

// Places in a file as the parser counts them: in its text after conversion to UTF-8.
using Positions = std::shared_ptr<const TextPositions>;

// The files of one check, each read and indexed once however often it is asked about (both
// releases and the lint read the play file).
struct ReadFile {
    // The three fields are filled together by Read: bytes and positions are both present after a
    // good read and both absent otherwise, so a test of bytes also covers positions.
    ReadStatus status = ReadStatus::NotFound;
    std::optional<std::string> bytes;
    Positions positions;
};
// One map serves the whole program run, and CheckConfiguration empties it at its end. References
// into it stay valid while other files are added, because std::map never moves its entries, but
// they die with that clear().
std::map<std::string, ReadFile>& FilesOfThisCheck() {
    static std::map<std::string, ReadFile> files;
    return files;
}

// Failures are kept too: a file that was missing at the first question stays missing for the rest
// of the check, so both releases and the lint judge the same state. The key is the name as given,
// so two spellings of one path are read separately.
const ReadFile& Read(const std::string& name) {
    auto found = FilesOfThisCheck().find(name);
    if (found != FilesOfThisCheck().end()) return found->second;
    ReadFile file;
    file.bytes = ReadBytes(name, &file.status);
    // The index is built over the text converted to UTF-8, while bytes keeps the file as it was on
    // disk. Offsets from the parser fit the converted text only, so they must not be applied to
    // bytes.
    if (file.bytes) file.positions = std::make_shared<const TextPositions>(AsParsed(*file.bytes).utf8);
    return FilesOfThisCheck().emplace(name, std::move(file)).first->second;
}

// Gives null when the file could not be read; status then says why. The shared pointer keeps the
// positions alive even after the map of files is cleared.
Positions PositionsOf(const std::string& name, ReadStatus* status) {
    const ReadFile& file = Read(name);
    if (status) *status = file.status;
    return file.positions;
}

// Zero stands for an unknown line: no text to count in, or an element without a source offset. The
// '<' need not be subtracted here, since an element's name follows it on the same line.
int LineOf(const pugi::xml_node& element, const Positions& bytes) {
    const std::ptrdiff_t offset = element.offset_debug();
    if (!bytes || offset < 0) return 0;
    int line = 0, column = 0;
    bytes->Place(offset, line, column);
    return line;
}

// Where an element begins (its '<'), as line and column.
void PlaceOf(const pugi::xml_node& element, const Positions& bytes, int& line, int& column) {
    // pugixml's offset points at the element's name, one past the '<'. For an element written at
    // offset 10 it is 11, and 11 - 1 gives the '<' again. An offset below 1 has no such character
    // before it, so line and column stay 0.
    line = column = 0;
    if (!element || !bytes || element.offset_debug() < 1) return;
    bytes->Place(element.offset_debug() - 1, line, column);
}

// Where an attribute of element begins; the element's place when it has no such attribute.
void PlaceOf(const pugi::xml_node& element, const char* attribute, const Positions& bytes, int& line, int& column) {
    // The element's own place is set first, so that each way out below without a match leaves a
    // usable position.
    PlaceOf(element, bytes, line, column);
    if (!element || !bytes) return;
    const std::vector<std::ptrdiff_t> offsets = AttributeOffsets(bytes->Text(), element.offset_debug());
    // Attributes are matched to their offsets by order: the i-th attribute the parser lists
    // belongs to the i-th offset found in the text. The size test covers a list of offsets that is
    // shorter. With a repeated name the first one counts, as it does in pugixml's own lookup.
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
                  const Positions& bytes, PhaseFile& file) {
    // An attribute that is present but empty reads the same as a missing one, because pugixml
    // gives an empty string for both; the place then falls through to the default.
    const char* attribute = release13::kPhaseAttributeNames[slot];
    if (*sound.attribute(attribute).value()) {
        PlaceOf(sound, attribute, bytes, file.line, file.column);
        return;
    }
    // Release 1.4 comes through here as well, with its own slot numbers, so both releases must
    // list their phases in the same order. When the phase element is missing, line and column end
    // up 0.
    const pugi::xml_node phase = sounds.child(release13::kPhaseElementNames[slot]);
    if (defaultAsAttribute) {
        PlaceOf(phase, "file", bytes, file.line, file.column);
    } else {
        PlaceOf(phase.child("file") ? phase.child("file") : phase, bytes, file.line, file.column);
    }
}

// The load failed: say whether the file is missing (or out of bounds), too large, or where the
// parser stopped.
LoadFailure DescribeLoadFailure(const pugi::xml_parse_result& result, const Positions& bytes, const std::string& place,
                                ReadStatus read) {
    // The order of the tests matters. Missing comes first, then the size limit, then other read
    // errors together with absent text; the last branch can therefore rely on bytes being there.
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
        // The shift by 20 turns bytes into MiB: a limit of 16777216 bytes would be shown as 16.
        failure.detail = "the configuration is larger than the " +
                         std::to_string(tonwerk::platform::kWholeFileLimit >> 20) + " MiB limit";
    } else if (result.status == pugi::status_io_error || !bytes) {
        failure.kind = "unreadable";
        failure.detail = "the file cannot be read";
    } else {
        failure.kind = "malformed";
        // The parser's offset counts in the converted text, which is what the positions index.
        // This is where parsing stopped; the place where an unclosed element opens is kept apart
        // in openedLine and openedColumn.
        bytes->Place(result.offset, failure.line, failure.column);
        std::string what = result.description();
        // The parser stops at the parent's closing tag; the author needs the element before it.
        const std::optional<UnclosedElement> unclosed =
            result.status == pugi::status_end_element_mismatch || result.status == pugi::status_bad_start_element
                ? FindUnclosedElement(bytes->Text())
                : std::nullopt;
        // The scan's answer is used only if it explains the parser's error. A mismatched end tag
        // needs an element whose tag is complete, and a bad start element needs one whose tag
        // lacks its '>'. If the two disagree, the parser's own description stays.
        if (unclosed && unclosed->tagUnfinished == (result.status == pugi::status_bad_start_element)) {
            failure.unclosed = unclosed->name;
            bytes->Place(static_cast<std::ptrdiff_t>(unclosed->offset), failure.openedLine, failure.openedColumn);
            what = "<" + unclosed->name + "> opened at line " + std::to_string(failure.openedLine) +
                   (unclosed->tagUnfinished ? " has no '>' to end its tag" : " is never closed");
        }
        failure.detail = std::string("XML error at line ") + std::to_string(failure.line) + ", column " +
                         std::to_string(failure.column) + ": " + what;
        // A file in UTF-16 or UTF-32 that the parser could not tell from UTF-8.
        if (bytes->Text().find('\0') != std::string::npos) {
            failure.detail +=
                "; the file holds zero bytes: it seems to be UTF-16 or UTF-32, which the releases "
                "read only with a byte order mark or with '<' as its first character. Save it as UTF-8";
        }
    }
    return failure;
}

// Release 1.3's document at a location, read as its host functions read it, with the bytes
// for line numbers; the failure when it does not load.
struct Release13Document {
    // Owns the tree that all nodes found later point into, so a caller must keep the struct alive
    // as long as it uses them. It is null when the path was refused.
    std::unique_ptr<kest::Xml::Document> document;
    Positions bytes;
    ReadStatus read = ReadStatus::NotFound;
    // Empty exactly when the document is there and loaded; callers test it before they touch
    // document.
    std::optional<LoadFailure> failure;
};

// Gathers each way of not loading into one failure, so that callers have a single thing to test.
// The document comes from the release's own loader and the text for positions from the full path,
// read through the shared map.
Release13Document LoadRelease13Document(const std::string& place) {
    Release13Document loaded;
    try {
        // Building the path can throw, and so the load sits in the same try block: after an
        // exception document is still null, and the test below reports a missing file.
        const kest::Entity::Path path(place.c_str());
        loaded.document = release13::LoadConfiguration(place);
        loaded.bytes = PositionsOf(tonwerk::platform::Utf16ToUtf8(path.FullPath()), &loaded.read);
    } catch (...) {
        // The path itself was refused; a request fails as for a missing file.
    }
    if (!loaded.document || !loaded.document->IsLoaded()) {
        // A default parse result carries pugixml's internal error, which would not be described as
        // a missing file, so the status is set by hand.
        pugi::xml_parse_result missing;
        missing.status = pugi::status_file_not_found;
        loaded.failure = DescribeLoadFailure(loaded.document ? loaded.document->ParseResult() : missing, loaded.bytes,
                                             place, loaded.read);
    }
    return loaded;
}

// Returned by both release checks when the release's own code gives no play location or no files
// folder; nothing is read in that case.
LoadFailure TooLong() {
    LoadFailure failure;
    failure.kind = "too-long";
    failure.detail = "the location is longer than 4095 characters";
    return failure;
}

// The attribute's raw text, kept beside the number the release made of it. An absent attribute and
// an empty one both give an empty text.
std::string IndexText(const pugi::xml_node& sound) {
    const pugi::xml_attribute index = sound.attribute("index");
    return index ? index.value() : "";
}

// Defaults that the release read as empty (defaults, in slot order, from its own code) while
// the phase element names a file in the form that the other release reads.
void FindUnusedDefaults(const pugi::xml_node& sounds, const std::array<std::string, release13::kPhaseCount>& defaults,
                        bool readsAttribute, const Positions& bytes, Release& release) {
    // The array is walked by slot and each slot is looked up by its element name, so defaults must
    // be in the same order as kPhaseElementNames.
    for (std::size_t slot = 0; slot < defaults.size(); ++slot) {
        const char* name = release13::kPhaseElementNames[slot];
        const pugi::xml_node phase = sounds.child(name);
        // A slot that already has a default needs no warning, even if the other form names a file
        // too: this release reads something there.
        if (!phase || !defaults[slot].empty()) continue;
        const std::string other = readsAttribute ? phase.child("file").child_value() : phase.attribute("file").value();
        if (other.empty()) continue;
        release.unusedDefaults.push_back(std::string("Sounds/") + name + " names " + other +
                                         (readsAttribute
                                              ? " only in a file element; this release reads the file attribute"
                                              : " only in a file attribute; this release reads a file element"));
        // The places run parallel to unusedDefaults: entry k of one belongs to entry k of the
        // other, so the two must be extended together.
        std::pair<int, int> place;
        PlaceOf(phase, bytes, place.first, place.second);
        release.unusedDefaultPlaces.push_back(place);
    }
}

// takenBy is a position counted from 1, as in the printed list. Unselected(5, 2, "plays") gives
// "index 5 plays sound #2 instead".
Selection Unselected(long long number, int takenBy, const std::string& rule) {
    Selection selection;
    selection.takenBy = takenBy;
    selection.why = "index " + std::to_string(number) + " " + rule + " sound #" + std::to_string(takenBy) + " instead";
    return selection;
}

// For each sound, the sound that a request for its number selects, by the release's own rule
// (choose: the position in the sounds given, or nothing). A rule looks only at the sounds of
// the requested number, so it runs once on each such group: a file of many sounds costs its
// length, not its length squared.
template <typename Numbered, typename Choose>
std::vector<std::optional<std::size_t>> ChoicesByNumber(const std::vector<Numbered>& sounds, const Choose& choose) {
    // Each group holds positions in the full list, in rising order, so the rule sees the sounds of
    // one number in the order they had there. A rule that prefers the first or last of equals
    // depends on this.
    std::unordered_map<long long, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < sounds.size(); ++i) groups[sounds[i].number].push_back(i);
    std::vector<std::optional<std::size_t>> chosen(sounds.size());
    for (const auto& [number, members] : groups) {
        std::vector<Numbered> group;
        group.reserve(members.size());
        for (const std::size_t member : members) group.push_back(sounds[member]);
        // The pick is a position within the group and has to go back through members. With the
        // numbers 1, 2, 1 the group for 1 holds the positions 0 and 2; a pick of 1 means sound 2,
        // which becomes the choice for sounds 0 and 2 alike.
        const std::optional<std::size_t> pick = choose(group, number);
        for (const std::size_t member : members) {
            // Without a pick the members keep an empty choice. Each group writes only to its own
            // members, so the unordered walk over the groups does not affect the result.
            if (pick) chosen[member] = members[*pick];
        }
    }
    return chosen;
}

// The lowest number from 0 that no sound carries: an index that would let a sound play.
template <typename Numbered>
long long LowestFreeNumber(const std::vector<Numbered>& sounds) {
    // For the numbers 0, 1 and 3 the answer is 2. Negative numbers land in the set but are never
    // asked for. The loop ends after at most one step more than there are sounds, since each step
    // uses up a different taken number.
    std::unordered_set<long long> taken;
    for (const Numbered& sound : sounds) taken.insert(sound.number);
    long long free = 0;
    while (taken.count(free)) ++free;
    return free;
}

// A sound that another takes the index of, with the index that is still free.
Selection Shadowed(long long number, int takenBy, long long lowestFree) {
    // Adds the free index to the ordinary explanation, so that the report can offer a number that
    // no sound of the file uses yet.
    Selection selection = Unselected(number, takenBy, "plays");
    selection.lowestFree = lowestFree;
    return selection;
}

// A release's verdict on each file, decided once: many sounds may name one file.
using Verdicts = std::unordered_map<std::string, std::optional<std::string>>;

// An empty verdict means that the file plays, and it is remembered like a reason. That is why the
// map entry is looked for and not its value. decide runs once per path, and so do its side
// effects, such as the level measurement in CheckRelease14.
template <typename Decide>
std::optional<std::string> Verdict(Verdicts& verdicts, const std::string& path, const Decide& decide) {
    const auto found = verdicts.find(path);
    if (found != verdicts.end()) return found->second;
    return verdicts.emplace(path, decide()).first->second;
}

// ---------------------------------------------------------------- release 1.3

std::vector<std::optional<std::size_t>> NameChoices(const std::vector<release13::NumberedSound>& numbered) {
    // The name query has a selection rule of its own beside the one for playing, so for one number
    // the two may pick different sounds; the results are kept in separate lists.
    return ChoicesByNumber(numbered, [](const std::vector<release13::NumberedSound>& group, long long number) {
        return release13::SelectForName(group, static_cast<std::int32_t>(number));
    });
}

Selection NameSelection(const std::vector<release13::NumberedSound>& numbered,
                        const std::vector<std::optional<std::size_t>>& choices, std::size_t i) {
    // An empty choice never equals i, so the comparison is true only when sound i itself was
    // picked. The + 1 below turns the list position into the number shown to the author.
    const std::optional<std::size_t> chosen = choices[i];
    if (chosen == i) return Selection{numbered[i].number, 0, "", std::nullopt};
    return Unselected(numbered[i].number, static_cast<int>(*chosen + 1), "answers with");
}

// The name query's answers from the file the queries read.
QueryFile CheckQueryFile(const std::string& place) {
    // The location is filled in before loading, so that a report of a failure can still name the
    // file. On failure the list of answers stays empty.
    QueryFile queries;
    queries.location = place;
    Release13Document loaded = LoadRelease13Document(place);
    if (loaded.failure) {
        queries.failure = std::move(loaded.failure);
        return queries;
    }
    const std::unique_ptr<kest::Xml::Document>& document = loaded.document;
    const Positions& bytes = loaded.bytes;
    // The sounds are numbered by the same function as in the play file; only the rule that picks
    // among equal numbers is the one for names.
    const std::vector<release13::NumberedSound> numbered = release13::NumberSounds(*document);
    const std::vector<std::optional<std::size_t>> choices = NameChoices(numbered);
    for (std::size_t i = 0; i < numbered.size(); ++i) {
        NameAnswer answer;
        answer.position = static_cast<int>(i + 1);
        answer.line = LineOf(numbered[i].sound.Element(), bytes);
        answer.number = numbered[i].number;
        answer.selection = NameSelection(numbered, choices, i);
        answer.main = release13::MainFileName(numbered[i].sound);
        queries.answers.push_back(std::move(answer));
    }
    return queries;
}

// queries: how the name query is shown: with each sound (the query file holds the same),
// from the query file of its own, or not at all (there is none).
enum class Queries { WithSounds, OwnFile, None };

// Follows the release step by step: locations, load, Sounds element, phase defaults, numbering,
// choice by number, overrides, and then each file. Every failure returns early with the reason set
// and no sounds listed.
Release CheckRelease13(const release13::Location& location, Queries queries) {
    Release release;
    release.name = "1.3";
    const std::optional<std::string> place = release13::PlayLocation(location);
    const std::optional<std::string> folder = release13::FilesFolder(location);
    // Both texts are needed: one to find the configuration, the other to join with every phase
    // file. Either one missing ends the check before a file is opened.
    if (!place || !folder) {
        release.failure = TooLong();
        return release;
    }
    // Set before the load, so that a report of a failure still says which file was tried.
    release.location = *place;

    Release13Document loaded = LoadRelease13Document(*place);
    // References into loaded, which must outlive every node taken from the document below.
    const std::unique_ptr<kest::Xml::Document>& document = loaded.document;
    const Positions& bytes = loaded.bytes;
    if (loaded.failure) {
        release.failure = std::move(loaded.failure);
        // The title and description are the release's own error texts, added to the tool's detail,
        // so a failure shows both what the release reports and where the cause lies.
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
    // Must use the defaults before any sound's overrides, since an override would hide an empty
    // default.
    FindUnusedDefaults(sounds.Element(), defaults, true, bytes, release);
    const std::vector<release13::NumberedSound> numbered = release13::NumberSounds(*document);
    const std::vector<std::optional<std::size_t>> playChoices =
        ChoicesByNumber(numbered, [](const std::vector<release13::NumberedSound>& group, long long number) {
            return release13::SelectForPlay(group, static_cast<std::int32_t>(number));
        });
    // Filled only when the queries are shown with each sound; otherwise the vector is empty and
    // must not be indexed. The loop below repeats the same condition before it does so.
    const std::vector<std::optional<std::size_t>> nameChoices =
        queries == Queries::WithSounds ? NameChoices(numbered) : std::vector<std::optional<std::size_t>>();
    const long long lowestFree = LowestFreeNumber(numbered);
    // Verdicts belong to one release. Sharing the map with the other release would let one
    // loader's answer stand for both.
    Verdicts verdicts;
    for (std::size_t i = 0; i < numbered.size(); ++i) {
        const release13::NumberedSound& entry = numbered[i];
        Sound sound;
        sound.position = static_cast<int>(i + 1);
        PlaceOf(entry.sound.Element(), bytes, sound.line, sound.column);
        // The offset identifies the sound in the text: the numberOf lookup in CheckConfiguration
        // finds a sound's number by it.
        sound.offset = entry.sound.Element().offset_debug();
        sound.number = entry.number;
        sound.explicitIndex = entry.explicitIndex;
        sound.indexText = IndexText(entry.sound.Element());

        const std::optional<std::size_t> forPlay = playChoices[i];
        if (forPlay == i) {
            sound.play.index = entry.number;
        } else {
            sound.play = Shadowed(entry.number, static_cast<int>(*forPlay + 1), lowestFree);
        }
        if (queries == Queries::WithSounds) {
            sound.nameQuery = NameSelection(numbered, nameChoices, i);
            sound.mainAnswer = release13::MainFileName(entry.sound);
        }

        // Every sound starts from a fresh copy of the defaults and then lays its own attributes
        // over them. Reusing one copy would carry a sound's overrides into the next sound.
        release13::PhaseFiles slots = defaults;
        release13::ApplyOverrides(entry.sound, slots);
        for (std::size_t slot = 0; slot < release13::kPhaseCount; ++slot) {
            if (slots[slot].empty()) continue;
            // Nothing is put between the two parts, so the folder text has to bring its own ending
            // separator.
            const std::string joined = *folder + slots[slot];
            PhaseFile file;
            file.phase = release13::kPhaseElementNames[slot];
            file.file = slots[slot];
            file.path = joined;
            // Decided on the first sound that names this path; later sounds get the stored answer,
            // while hint and place are worked out for each sound.
            file.reason = Verdict(verdicts, joined, [&] { return release13::WhyNotPlayable(joined, true); });
            if (file.reason) file.hint = HintFor(joined, file.file, *file.reason);
            PlaceOfPhase(entry.sound.Element(), sounds.Element(), slot, true, bytes, file);
            sound.files.push_back(std::move(file));
        }
        // Silent means that no phase names a file at all. A sound whose files exist in name but
        // would all be refused is not marked here; its reasons stand with the files.
        sound.silent = sound.files.empty();
        release.sounds.push_back(std::move(sound));
    }
    if (queries == Queries::OwnFile) {
        // The query location can be missing just like the play location; the report then goes
        // without a query file.
        if (const std::optional<std::string> queryPlace = release13::QueryLocation(location)) {
            release.queryFile = CheckQueryFile(*queryPlace);
        }
    }
    return release;
}

// ---------------------------------------------------------------- release 1.4

Release CheckRelease14(const release13::Location& location, MeasuredFiles& measured) {
    // The steps match those for release 1.3, with two differences: strings are wide and have to be
    // converted for the report, and the playability test also delivers the samples, whose levels
    // go into measured.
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

    // Declared here because sounds, candidates and the numbered nodes are only handles into it; it
    // must live until the function returns.
    pugi::xml_document document;
    pugi::xml_parse_result result;
    result.status = pugi::status_file_not_found;  // merrow_PlaySoundFile reads nothing outside Assets
    if (tonwerk::platform::IsInTree(*place)) result = release14::ParseConfiguration(*place, document);
    ReadStatus read = ReadStatus::NotFound;
    // The text comes from the shared map, separately from the release's own parse. It supplies the
    // lines and, through read, tells a file over the size limit from other failures.
    const Positions bytes = PositionsOf(*place, &read);
    if (!result) {
        release.failure = DescribeLoadFailure(result, bytes, *place, read);
        return release;
    }
    const pugi::xml_node sounds = release14::FindSounds(document);
    if (!sounds) {
        const pugi::xml_node root = document.document_element();
        LoadFailure failure;
        failure.kind = "no-sounds";
        // Two causes look alike to the release: a root with the right name but no Sounds inside,
        // and a root with another name. The second is told apart by naming the root that was
        // found.
        failure.detail = std::string(root.name()) == "Tonwerk" ? "the root has no Sounds element"
                                                               : std::string("the root element is <") + root.name() +
                                                                     ">; this release reads only a root named Tonwerk";
        release.failure = failure;
        return release;
    }
    const std::array<std::wstring, release14::kPhaseCount> defaults = release14::PhaseDefaults(sounds);
    std::array<std::string, release13::kPhaseCount> narrowDefaults;
    // The narrow copy exists so that FindUnusedDefaults can serve both releases. It has release
    // 1.3's number of slots and is filled by release 1.4's, so the two counts must agree.
    for (std::size_t slot = 0; slot < defaults.size(); ++slot) {
        narrowDefaults[slot] = tonwerk::platform::WideToUtf8(defaults[slot]);
    }
    FindUnusedDefaults(sounds, narrowDefaults, false, bytes, release);
    const pugi::xpath_node_set candidates = release14::Candidates(document);
    const std::vector<release14::NumberedSound> numbered = release14::NumberSounds(candidates);
    const std::vector<std::optional<std::size_t>> playChoices = ChoicesByNumber(
        numbered,
        [](const std::vector<release14::NumberedSound>& group, long long number) -> std::optional<std::size_t> {
            // The rule takes an int. A cast would fold a larger number onto a small one,
            // 4294967297 onto 1, and compare it with sounds it has nothing to do with, so such a
            // group gets no choice.
            if (number < INT_MIN || number > INT_MAX) return std::nullopt;
            // This release's rule answers with a node and not with a position. The loop finds the
            // position by comparing handles, and two pugixml handles are equal when they point at
            // the same element.
            const pugi::xml_node selected = release14::SelectNumbered(group, static_cast<int>(number));
            for (std::size_t k = 0; k < group.size(); ++k) {
                if (group[k].sound == selected) return k;
            }
            return std::nullopt;
        });
    const long long lowestFree = LowestFreeNumber(numbered);
    Verdicts verdicts;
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

        // The same range test as in the selection lambda. It has to come first: these sounds have
        // an empty choice because of their number, not because another sound took their index.
        if (entry.number < INT_MIN || entry.number > INT_MAX) {
            sound.play.why = "its number " + std::to_string(entry.number) + " is beyond any index a script can pass";
        } else {
            const std::optional<std::size_t> selected = playChoices[i];
            if (selected == i) {
                sound.play.index = entry.number;
            } else {
                sound.play = Shadowed(entry.number, selected ? static_cast<int>(*selected + 1) : 0, lowestFree);
            }
        }

        release14::PlayJob job;
        // Fresh for each sound, for the same reason as the slots of release 1.3: attributes of one
        // sound must not reach the next.
        job.phaseFiles = defaults;
        release14::ApplyPhaseAttributes(entry.sound, job);
        for (std::size_t slot = 0; slot < release14::kPhaseCount; ++slot) {
            if (job.phaseFiles[slot].empty()) continue;
            const std::wstring joined = wideFolder + job.phaseFiles[slot];
            PhaseFile file;
            file.phase = release14::kPhaseElementNames[slot];
            file.file = tonwerk::platform::WideToUtf8(job.phaseFiles[slot]);
            // The narrow form is the key for both verdicts and measured and is what the report
            // prints; the release's test gets the wide form.
            file.path = tonwerk::platform::WideToUtf8(joined);
            // The same read gives the levels of a file that plays.
            file.reason = Verdict(verdicts, file.path, [&] {
                return release14::WhyNotPlayable(joined, true, [&](const auto& format, const auto& buffer) {
                    // Stored under the path and not with the sound, so a file named by many sounds
                    // is measured once, when its verdict is decided. AddLevelFindings later reads
                    // the map together with the finished report.
                    measured[file.path] = MeasurePcm(buffer.pAudioData, buffer.AudioBytes, format.nSamplesPerSec,
                                                     format.nChannels, format.wBitsPerSample);
                });
            });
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
    // Uses the bytes already read for this check. An unreadable file and one that is not XML both
    // give nothing, and FindLocations turns that into the reason why no comparison was made.
    const std::optional<std::string>& bytes = Read(path).bytes;
    pugi::xml_document document;
    if (!bytes || !document.load_buffer(bytes->data(), bytes->size())) return std::nullopt;
    std::ostringstream text;
    // With pugixml's default parse options comments, processing instructions and whitespace
    // between elements never enter the tree, and raw output adds no layout. The order of
    // attributes does survive, so two files that differ in it count as different.
    document.save(text, "", pugi::format_raw);
    return text.str();
}

Locations FindLocations(const release13::Location& location) {
    Locations locations;
    // A location that is too long is kept as an empty text here; the check of each release reports
    // it as a failure.
    locations.play.path = release13::PlayLocation(location).value_or("");
    locations.query.path = release13::QueryLocation(location).value_or("");
    locations.files = release13::FilesFolder(location).value_or("");
    locations.play.exists = IsRegularFile(locations.play.path);
    locations.query.exists = IsRegularFile(locations.query.path);
    // querySameAsPlay gets a value only if both files exist and both load as XML. Otherwise it
    // stays empty, which is not the same as false, and notCompared gives the reason when one of
    // them does not load.
    if (locations.play.exists && locations.query.exists) {
        const std::optional<std::string> play = Canonical(locations.play.path);
        const std::optional<std::string> query = Canonical(locations.query.path);
        if (play && query) {
            locations.querySameAsPlay = *play == *query;
        } else {
            // The text is written from the query file's side: in the last case the play file
            // loaded, and "it" is the query file.
            locations.notCompared = !play && !query ? "neither file loads as XML"
                                    : !play         ? "the play file does not load as XML"
                                                    : "it does not load as XML";
        }
    }
    return locations;
}

// merrow_GetMaxPlayIndex as release 1.3 answers it from the file the queries read (only an
// index attribute counts, only the first Sounds element), against the highest number of the
// play numbering: a script that asks for the indices up to that answer misses the sound.
std::optional<Finding> MaxIndexFinding(const std::string& place) {
    const Release13Document loaded = LoadRelease13Document(place);
    if (loaded.failure) return std::nullopt;
    // Stays -1 when there is no Sound element to raise it.
    std::int32_t max = -1;
    const kest::Xml::Node sounds = loaded.document->FindNode("Sounds/");
    for (const kest::Xml::Node& sound : sounds.FindNodes("Sound/")) {
        max = std::max(max, sound.GetAttribute("index").AsInt32(0));
    }
    const std::vector<release13::NumberedSound> numbered = release13::NumberSounds(*loaded.document);
    // Among equal numbers max_element returns the first, so the finding points at the first sound
    // with the highest number.
    const auto highest = std::max_element(numbered.begin(), numbered.end(),
                                          [](const auto& a, const auto& b) { return a.number < b.number; });
    // The test for an empty list must stand before the dereference. Nothing is reported as long as
    // the answer reaches the highest number: an answer of 4 with a highest number of 4 is silent,
    // an answer of 2 gives the warning and suggests index="4".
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
    // Failures such as bad XML or too large a file concern a file that is there, so a hint about
    // its name would mislead.
    if (failure.kind != "missing") return;
    const std::string& name = location.configName;
    // The pack lies where only the empty prefix finds it.
    release13::Location bare = location;
    // The same request with the prefix taken away. If the file is found there, its name is right
    // and only the prefix is wrong, so this hint comes first and ends the search. With an empty
    // prefix the two places would be the same, hence the test below.
    bare.providerPrefix.clear();
    const std::optional<std::string> barePlace = release13::PlayLocation(bare);
    if (!location.providerPrefix.empty() && barePlace && IsRegularFile(*barePlace)) {
        failure.hint = "the configuration lies at " + *barePlace + ", without the prefix " + location.providerPrefix +
                       ": move the pack below Assets/" + location.providerPrefix +
                       ", or call merrow_PlaySoundFile(\"\", \"" + location.folder1 + "\", \"" + location.folder2 +
                       "\", \"" + location.configName + "\", INDEX) (tonwerk check --prefix \"\" checks it there)";
        return;
    }
    // More than four characters are required, so that something is left after the cut: "Set1.xml"
    // becomes "Set1". Only the lower-case ending is recognised here; other spellings go on to the
    // search for a near name.
    if (name.size() > 4 && tonwerk::platform::MultiByteToWide(name.substr(name.size() - 4)) == L".xml") {
        failure.hint = "CONFIG is the name without .xml (the release adds it): give " + name.substr(0, name.size() - 4);
    } else if (const std::optional<std::string> nearest = NearestExistingHint(place)) {
        failure.hint = *nearest;
    }
}

// A pack found only with the empty prefix (Assets/Tonwerk/...): the calls with four arguments
// use Merrow/Tonwerk/ and never find it. Says which prefix it needs, and the call that finds it.
std::optional<Finding> PrefixFinding(const release13::Location& location, const Report& report) {
    // A pack that was found through a prefix needs no such warning. The usual location below is
    // only built for the message; nothing is looked up there.
    if (!location.providerPrefix.empty()) return std::nullopt;
    release13::Location usual = location;
    usual.providerPrefix = release13::kDefaultProviderPrefix;
    const std::optional<std::string> play = release13::PlayLocation(usual);
    const std::optional<std::string> files = release13::FilesFolder(usual);
    if (!play || !files) return std::nullopt;
    Finding finding;
    finding.path = report.locations.play.path;
    // The finding is about where the file lies and not about an element, so it points at the
    // file's first character.
    finding.line = finding.column = 1;
    finding.severity = Severity::Warning;
    finding.topic = "location";
    for (const Release& release : report.releases) finding.releases.push_back(release.name);
    auto text = [](const std::string& value) { return "\"" + value + "\""; };
    finding.message = "no call with four arguments finds this configuration: they read " + *play +
                      ". The pack needs the prefix " + text(release13::kDefaultProviderPrefix) + " (move " +
                      "Assets/Tonwerk/ to Assets/" + release13::kDefaultProviderPrefix + "Tonwerk/), or each call " +
                      "needs the empty prefix: merrow_PlaySoundFile(\"\", " + text(location.folder1) + ", " +
                      text(location.folder2) + ", " + text(location.configName) + ", INDEX)";
    finding.effect = "a call with four arguments plays nothing";
    return finding;
}

// Every check of one configuration, from the folder that holds Assets.
Report CheckConfiguration(const release13::Location& location, const Invocation& invocation,
                          const std::string& shownRoot) {
    // Thousands of names may be looked up in one folder: it is read once for them all.
    const tonwerk::platform::FolderListingScope listings;
    // Filled by CheckRelease14 alone; when only release 1.3 is checked it stays empty.
    MeasuredFiles measured;
    Report report;
    report.prefix = location.providerPrefix;
    report.folder1 = location.folder1;
    report.folder2 = location.folder2;
    report.config = location.configName;
    report.shownRoot = shownRoot;
    std::error_code error;
    // The locations are relative, so the current folder must already be the one that holds Assets.
    // CheckOnce sees to that before each call.
    report.root = fs::current_path(error).string();
    // Comes before the releases run, because the choice of how to show the queries below depends
    // on which of the two files exist and whether they are equal.
    report.locations = FindLocations(location);

    // Release 1.3's WAV reader shows two boxes per file; asking is not playing.
    tonwerk::platform::SetMessageBoxHook([](const std::string&, const std::string&) {});
    const Locations& places = report.locations;
    Queries queries = Queries::OwnFile;
    if (!places.query.exists) queries = Queries::None;
    // Cannot undo None from the line above: querySameAsPlay is set only when both files exist.
    if (places.querySameAsPlay.value_or(false)) queries = Queries::WithSounds;
    // Without --release each value_or supplies the very name it is compared with, so both tests
    // are true and both releases run. With "1.4" this test fails and only the next one holds.
    if (invocation.release.value_or("1.3") == "1.3") report.releases.push_back(CheckRelease13(location, queries));
    if (invocation.release.value_or("1.4") == "1.4") report.releases.push_back(CheckRelease14(location, measured));
    tonwerk::platform::SetMessageBoxHook(nullptr);

    std::vector<std::string> names;
    for (Release& release : report.releases) {
        names.push_back(release.name);
        if (release.failure) AddMissingHints(location, places.play.path, *release.failure);
    }
    // Lets the lint, which works on the file's text, learn what number a release gave to the sound
    // at an offset. Both sides count offsets in the same converted text. Nothing comes back for a
    // release that was not checked or that listed no sound there.
    const NumberOf numberOf = [&report](const std::string& name, std::ptrdiff_t offset) -> std::optional<long long> {
        for (const Release& release : report.releases) {
            if (release.name != name) continue;
            for (const Sound& sound : release.sounds) {
                if (sound.offset == offset) return sound.number;
            }
        }
        return std::nullopt;
    };
    // The reference points into the shared map, so this has to happen before the clear() below.
    if (const ReadFile& play = Read(places.play.path); play.bytes && places.play.exists) {
        report.findings = Lint(places.play.path, *play.bytes, *play.positions, names, numberOf);
    }
    // The query file is read again here, not the play file, because that is the file the index
    // query answers from. The test on the release keeps the finding out of a check of 1.4 alone.
    if (queries != Queries::None && invocation.release.value_or("1.3") == "1.3") {
        if (std::optional<Finding> finding = MaxIndexFinding(places.query.path)) report.findings.push_back(*finding);
    }
    // Needs the finished reports as well as the measurements, so it runs after both releases.
    AddLevelFindings(report, measured);
    // Required between checks and not only a matter of memory: the names are relative to the
    // current folder, so after CheckOnce moves to another root the same name can mean another
    // file. It also makes a later check read changed files anew.
    FilesOfThisCheck().clear();
    return report;
}

// ---------------------------------------------------------------- configurations by path

// A configuration named by its file: the folder that holds Assets, and the location texts.
struct Target {
    std::string shownRoot;  // as the user would write it
    release13::Location location;
};

// Empty parts are kept: "/a/b" gives "", "a" and "b". The leading empty part is what lets Join
// restore an absolute path.
std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        // In the last round slash is npos and the length becomes huge; substr cuts it to what is
        // left of the text.
        parts.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

// Joins the parts from from up to, but not including, to. An empty first part brings back the
// leading slash: "" and "a" give "/a", while "" alone gives an empty text.
std::string Join(const std::vector<std::string>& parts, std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t i = from; i < to; ++i) text += (i > from ? "/" : "") + parts[i];
    return text;
}

bool EndsWithXml(const std::string& name) {
    // A name needs at least one character before the ending, so a file called just ".xml" does not
    // count.
    if (name.size() < 5) return false;
    std::string extension = name.substr(name.size() - 4);
    // The detour through unsigned char is needed because tolower is undefined for negative values,
    // which bytes of non-ASCII names can be.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".xml";
}

// Which request reads the file at path: the play request (Assets/<P>Tonwerk/F1/F2/N.xml), or
// the queries of a configuration whose play file exists. Nothing, with the reason, otherwise.
std::optional<Target> TargetOf(const std::string& path, std::string& whyNot) {
    // Works backwards from the file name: the last three parts are folder1, folder2 and the
    // configuration, and whatever lies between Assets and them must be the prefix, with or without
    // the Tonwerk folder.
    const std::vector<std::string> parts = Split(path);
    std::size_t assets = parts.size();
    // The last folder named Assets wins when a path has several. The final part is left out
    // because it is the file itself. The value parts.size() serves as the mark for "none found".
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] == "Assets") assets = i;
    }
    if (assets == parts.size()) {
        whyNot = "it is not under an Assets folder";
        return std::nullopt;
    }
    Target target;
    target.shownRoot = assets == 0 ? "." : Join(parts, 0, assets);
    // For "/Assets/..." the only part before Assets is the empty one, which joins to an empty
    // text; the root is then the file system's root.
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
    // Tried first as a query copy. For Assets/Merrow/Tonwerk/Loco/Horn/Set1.xml the prefix is
    // Merrow/Tonwerk/, and its play file would be
    // Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml. The order matters: this copy also has
    // Tonwerk before its folders, so the test below would take it for a play file with the prefix
    // Merrow/.
    const std::optional<std::string> play = release13::PlayLocation(target.location);
    std::error_code error;
    if (play && fs::is_regular_file(fs::path(target.shownRoot) / *play, error)) return target;
    // The play file itself: the Tonwerk folder just before folder1 belongs to the location and not
    // to the prefix. Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml gives Merrow/Tonwerk/, the
    // same target as its query copy.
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
    // A path that is no folder is passed on whatever its ending, so that TargetOf can say why it
    // is not a configuration.
    if (!fs::is_directory(path, error)) return {path};
    // An error ends the walk, and the files found until then are still checked.
    fs::recursive_directory_iterator walk(path, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        // symlink_status looks at the entry itself, so a link to a file is not taken for a regular
        // file.
        const fs::file_status status = walk->symlink_status(error);
        if (!error && fs::is_regular_file(status) && EndsWithXml(walk->path().filename().string())) {
            files.push_back(walk->path().generic_string());
        }
    }
    // The order in which a folder is walked is unspecified; sorting gives the same report order on
    // every run.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

// Checks the options, enters the root folder, gathers one report per configuration, prints them
// and derives the exit code. read may be null; when given, it collects the files and folders this
// check depended on.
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
    // Tests the option as it was given and not the variable format, which is "grouped" by default
    // and would make every use of --json an error.
    if (invocation.json && invocation.format) return usage("--json and --format exclude each other");
    // After this the count is either one, a path, or three, a location; the code below only tells
    // these two apart.
    if (invocation.arguments.size() == 2) {
        return usage("check needs FOLDER1 FOLDER2 CONFIG, or the PATH of a configuration or folder");
    }
    std::string startFolder;
    int exitCode = ExitOk;
    // From here on the current folder is the root; startFolder is needed to find paths that were
    // typed relative to the old one.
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
        // Split and the search for "/Assets/" know only the forward slash.
        std::replace(given.begin(), given.end(), '\\', '/');
        std::error_code error;
        std::string shownPath = given;
        fs::path found = given;
        if (fs::path(given).is_relative()) {
            // The current folder is the root by now, so a plain existence test looks there. With
            // --root build and the path Assets, the shown path becomes "build/Assets"; if it is
            // not there, the path is looked up from the start folder and shown as typed.
            if (invocation.root && fs::exists(given, error)) {
                shownPath = (fs::path(*invocation.root) / given).generic_string();
            } else {
                found = fs::path(startFolder) / given;
            }
        }
        if (!fs::exists(found, error)) return fail("cannot check " + QuotedName(given) + ": it does not exist");
        // Must be absolute, because the loop below changes the current folder for each target and
        // a relative path would lose its meaning after the first.
        std::string absolute = fs::absolute(found, error).lexically_normal().generic_string();
        while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
        while (shownPath.size() > 1 && shownPath.back() == '/') shownPath.pop_back();
        const std::vector<std::string> files = XmlFiles(absolute);
        // The ending slash marks the entry as a folder among the files that are collected.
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
            // The parts are separated by line breaks so that different divisions of the same
            // letters, such as "ab" with "c" and "a" with "bc", do not give the same key.
            const std::string key = target->shownRoot + "\n" + target->location.providerPrefix + "\n" +
                                    target->location.folder1 + "\n" + target->location.folder2 + "\n" +
                                    target->location.configName;
            if (!seen.insert(key).second) continue;  // a query copy, checked with its play file
            const std::string root = target->shownRoot;
            std::error_code entered;
            // CheckConfiguration looks names up from the current folder. If the root cannot be
            // entered, only this file is skipped and the others are still checked.
            fs::current_path(root, entered);
            if (entered) {
                skipped.push_back({shown, "its root folder cannot be used: " + entered.message()});
                continue;
            }
            // The root as the user would write it: what comes before Assets in the shown path.
            const std::size_t assets = ("/" + shown).rfind("/Assets/");
            // The slash put in front lets a path that begins with Assets match too, and it shifts
            // positions by one. For "build/Assets/x.xml" the match is at 6, so the first 5
            // characters, "build", are the root; a match at 0 means there is none.
            const std::string shownRoot = assets == std::string::npos || assets == 0 ? "" : shown.substr(0, assets - 1);
            reports.push_back(CheckConfiguration(target->location, invocation, shownRoot));
            // Runs for paths only, where the prefix was worked out from the file's place; in the
            // other form it comes from --prefix or the default. The finding goes to the front,
            // before those about single sounds.
            if (std::optional<Finding> finding = PrefixFinding(target->location, reports.back())) {
                reports.back().findings.insert(reports.back().findings.begin(), std::move(*finding));
            }
        }
        // Only a folder with no .xml file at all ends here. If files were found but all skipped,
        // the reasons are printed below instead.
        if (reports.empty() && skipped.empty()) return fail("there is no .xml file in " + QuotedName(given));
    }

    if (invocation.json) {
        // The shape of the JSON follows from how the command was called and not from the number of
        // results: a path gives the collected form even for a single report.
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
        // A single report with nothing skipped needs no summary; one skipped file is enough to
        // print it.
        if (reports.size() + skipped.size() > 1 || !skipped.empty()) PrintSummary(reports, skipped, stdout);
    }
    std::fflush(stdout);
    // Done before the exit code is worked out, so the files are collected from failed checks too.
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

// The watching mode needs the list of files read; a single run does not, hence the null.
int Check(const Subcommand& self, const Invocation& invocation) {
    return invocation.watch ? Watch(self, invocation) : CheckOnce(self, invocation, nullptr);
}

}  // namespace

// Two arguments lie within the bounds of 1 and 3 given at the end, so CheckOnce refuses them
// itself.
const Subcommand kCheckCommand = {
    "check",
    "FOLDER1 FOLDER2 CONFIG | PATH",
    "Show what each sound of a configuration plays, and why a file would not.",
    "\nReads the configuration that merrow_PlaySoundFile(FOLDER1, FOLDER2, CONFIG,\n"
    "INDEX) reads, Assets/<P>Tonwerk/FOLDER1/FOLDER2/CONFIG.xml under the root\n"
    "folder (P is Merrow/Tonwerk/ unless --prefix gives it), with each release's\n"
    "own rules, and prints:\n"
    "  - the play location, release 1.3's query location and the files folder;\n"
    "  - whether the configuration loads, and if not why (with the line and\n"
    "    column of an XML error, and the element that was never closed);\n"
    "  - mistakes in the text that the releases pass over in silence: names\n"
    "    that no release reads (with the name probably meant), index values\n"
    "    that cannot be read, a merrow_GetMaxPlayIndex answer below the\n"
    "    highest sound number;\n"
    "  - every sound in document order: its number (index=\"N\" or counted on),\n"
    "    the index that plays it or the sound that takes its index instead (and\n"
    "    the lowest free index), release 1.3's name query answer, and its phase\n"
    "    files after defaults and the sound's own attributes;\n"
    "  - for each file whether the release would play it, and if not the\n"
    "    loader's reason with a hint where there is one; for a file that plays,\n"
    "    its duration, peak and RMS;\n"
    "  - warnings for what is heard as a fault: more than 20 ms of digital\n"
    "    silence where one phase joins the next, clipping, near-silent files;\n"
    "  - a phase default written only in the form the other release reads.\n"
    "PATH instead names a configuration file, or a folder: every .xml file below\n"
    "it that lies where a request reads it (under an Assets folder) is checked,\n"
    "and the results summed up; a pack that only a call with a prefix finds is\n"
    "said to be one.\n"
    "--format=lines prints one line per finding, path:line:column: severity:\n"
    "message, as compilers do; an error silences a sound, a warning does not.\n"
    "--watch checks again within a second of each save of a file the check read\n"
    "(configurations, sound files; with a folder also a configuration added\n"
    "below it) and prints one report per change, until Ctrl-C;\n"
    "TONWERK_WATCH=poll compares the files several times a second where no\n"
    "notifications come (network drives).\n"
    "Both releases are checked unless --release names one. Nothing is played.\n"
    "Exit 0 when every sound's every file would play, 1 when something would\n"
    "not (or the configuration does not load), 2 wrong usage.\n"
    "\nExamples: tonwerk check --root build/examples Loco Horn Set1\n"
    "          tonwerk check --format=lines build/examples/Assets\n"
    "          tonwerk check --watch --format=lines build/examples/Assets",
    {"--release", "--root", "--prefix", "--json", "--format", "--watch"},
    1,
    3,
    Check,
};

}  // namespace tonwerk::tool
