// The sound configuration rules of release 1.3: where a configuration lies, how its sounds
// are numbered and selected, and which file each of a sound's nine phases plays. The host
// functions and the content authors' check tool both build on these blocks, so that there is
// one copy of the rules.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "release13/audio/PlayJob.h"
#include "release13/config/kestXml.h"
#include "release13/kest/kestException.h"

namespace release13 {

// ---------------------------------------------------------------- locations

// Location texts are formatted into a buffer of this many characters, its zero included.
constexpr std::size_t kLocationCapacity = 4096;

constexpr const char* kDefaultProviderPrefix = "Merrow/Tonwerk/";

// The four texts a script names a configuration by. The prefix goes right after "Assets/"
// with nothing in between, so it normally ends with a slash. Each text counts up to its
// first zero character, as a C string would.
struct Location {
    std::string providerPrefix = kDefaultProviderPrefix;
    std::string folder1;
    std::string folder2;
    std::string configName;
};

// "Assets/%sTonwerk/%s/%s/%s.xml": the file merrow_PlaySoundFile reads.
// "Assets/%s%s/%s/%s.xml": the file the four queries read (no "Tonwerk/" folder).
// "Assets/%sTonwerk/%s/%s/Files/": the folder the phase files of a played sound lie in.
// Each is nothing when the text would not fit kLocationCapacity (more than 4095
// characters); callers then fail as for a configuration that cannot be loaded.
std::optional<std::string> PlayLocation(const Location& location);
std::optional<std::string> QueryLocation(const Location& location);
std::optional<std::string> FilesFolder(const Location& location);

// The configuration at a location text, read by the XML access layer from the path that the
// text becomes. A location that resolves outside the Assets folder is read as a file that
// does not exist (not loaded, status_file_not_found): a script's texts cannot point the
// library out of the tree either.
std::unique_ptr<kest::Xml::Document> LoadConfiguration(const std::string& location);

// ---------------------------------------------------------------- errors

// Thrown (as kestExceptionDynamic, file "merrow_Tonwerk") when a configuration did not load:
// missing, unreadable, malformed, or its location too long. The description is
// kLoadErrorPrefix followed by the location text.
constexpr const char* kLoadErrorTitle = "Failed to load the XML config.";
constexpr const char* kLoadErrorPrefix = "Is the path correct?: ";
// Thrown when the root has no Sounds element (only the play request asks).
constexpr const char* kMissingSoundsTitle = "Missing Tonwerk/Sounds/";
constexpr const char* kMissingSoundsPrefix = "Is the file correct?: ";

kestExceptionDynamic LoadError(const char* function, std::int32_t line, const std::string& location);
kestExceptionDynamic MissingSoundsError(const char* function, std::int32_t line, const std::string& location);

// ---------------------------------------------------------------- phases

using PhaseFiles = std::array<std::string, kPhaseCount>;

// Per slot (PhaseSlot order): the default's element under Sounds, and the Sound attribute
// that overrides it.
extern const std::array<const char*, kPhaseCount> kPhaseElementNames;    // "PrePre" ... "PostPost"
extern const std::array<const char*, kPhaseCount> kPhaseAttributeNames;  // "prepre" ... "postpost"

// The first Sounds element directly under the root ("Sounds/"); not valid when there is none.
kest::Xml::Node FindSounds(const kest::Xml::Document& document);

// The phase defaults: for each slot whose element exists under the first Sounds element,
// its file attribute; empty otherwise (also when there is no Sounds element).
PhaseFiles PhaseDefaults(const kest::Xml::Document& document);

// Replaces each slot for which the sound has a non-empty phase attribute.
void ApplyOverrides(const kest::Xml::Node& sound, PhaseFiles& slots);

// ---------------------------------------------------------------- numbering and selection

struct NumberedSound {
    kest::Xml::Node sound;
    std::int32_t number;
    bool explicitIndex;  // numbered by its index attribute rather than by counting on
};

// Every Sound of every Sounds element under the root (XPath "Sounds/Sound"), in document
// order, numbered: an index attribute gives atoi of its value; a sound without one, or with
// a child element named index (the lookup prefers it), gets the previous number plus one,
// the first such sound 0. Counting on from the largest 32-bit number wraps to the smallest.
std::vector<NumberedSound> NumberSounds(const kest::Xml::Document& document);

// merrow_PlaySoundFile's choice: the first explicit match; failing that, the last automatic
// one. A position in sounds, or nothing.
std::optional<std::size_t> SelectForPlay(const std::vector<NumberedSound>& sounds, std::int32_t requested);
// merrow_GetSoundFileNameOfSlot's choice: the first match of either kind.
std::optional<std::size_t> SelectForName(const std::vector<NumberedSound>& sounds, std::int32_t requested);

// The nine phase files of the sound a play request selects: defaults, play selection,
// overrides. Nothing when no sound carries the number. Throws MissingSoundsError
// ("merrow_PlaySoundFile", throwLine::kPlaySoundFileMissingSounds, location) when the root
// has no Sounds element.
std::optional<PhaseFiles> ResolveSound(const kest::Xml::Document& document, std::int32_t requested,
                                       const std::string& location);

// The answer of merrow_GetSoundFileNameOfSlot for a selected sound: its main lookup as
// written (a child element named main wins over the attribute); no default, no folder.
std::string MainFileName(const kest::Xml::Node& sound);

}  // namespace release13
