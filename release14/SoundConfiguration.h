// Reading a sound configuration file the way release 1.4 does: the location texts, loading,
// the "Tonwerk/Sounds" element, phase defaults from `file` child elements, the candidates,
// their numbering (only an `index` attribute counts, read by pugixml's as_int) and the play
// selection. merrow_PlaySoundFile is built from these, and so is the content check tool.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "release14/PlayJob.h"

namespace release14 {

extern const char* const kDefaultProviderPrefix;  // "Merrow/Tonwerk/"

// The phase elements under Sounds and the attributes on Sound, in slot order.
extern const std::array<const char*, kPhaseCount> kPhaseElementNames;
extern const std::array<const char*, kPhaseCount> kPhaseAttributeNames;

// "Assets/%sTonwerk/%s/%s/%s.xml" and "Assets/%sTonwerk/%s/%s/Files/", formatted into a work
// buffer of 4096 characters; nothing when the text would not fit.
std::optional<std::string> PlayLocation(const std::string& providerPrefix, const std::string& folder1,
                                        const std::string& folder2, const std::string& configName);
std::optional<std::string> FilesFolder(const std::string& providerPrefix, const std::string& folder1,
                                       const std::string& folder2);

// Opens the location as written (relative to the current directory; Windows-style paths work)
// and parses it with default options and detected encoding. False when it cannot be opened
// or does not parse without error.
bool LoadConfiguration(const std::string& location, pugi::xml_document& document);
// The same load, with pugixml's answer: status, description and the byte offset where parsing
// stopped; status_file_not_found when the file cannot be opened, status_io_error when it cannot
// be read. For tools that explain a failed load.
pugi::xml_parse_result ParseConfiguration(const std::string& location, pugi::xml_document& document);

// The first node of "Tonwerk/Sounds"; empty when the root is not named Tonwerk or has none.
pugi::xml_node FindSounds(const pugi::xml_document& document);

// For each phase: the text of the first `file` child element of the first phase element of
// that name under sounds; empty when there is none.
std::array<std::wstring, kPhaseCount> PhaseDefaults(const pugi::xml_node& sounds);

// Every node of "Tonwerk/Sounds/Sound", in document order.
pugi::xpath_node_set Candidates(const pugi::xml_document& document);

// The number an `index` attribute gives the sound (as_int: base 16 after 0x); nothing without one.
std::optional<int> ExplicitIndex(const pugi::xml_node& sound);

// A candidate with its number: its explicit index, or one more than the sound before it
// (the first before any indexed sound is 0). Wider than int, so counting on never overflows.
struct NumberedSound {
    pugi::xml_node sound;
    long long number;
    bool explicitIndex;
};
std::vector<NumberedSound> NumberSounds(const pugi::xpath_node_set& candidates);

// The play selection: the first sound whose explicit index equals requested wins at once;
// otherwise the last automatically numbered one with that number. Empty when none.
pugi::xml_node SelectSound(const pugi::xpath_node_set& candidates, int requested);
// The same choice among sounds numbered already (SelectSound numbers them first).
pugi::xml_node SelectNumbered(const std::vector<NumberedSound>& sounds, int requested);

// Each phase attribute of the sound that exists and is not empty replaces its slot.
void ApplyPhaseAttributes(const pugi::xml_node& sound, PlayJob& job);

// Defaults, selection and overrides together: the nine phase files of the requested sound
// (the job's folder stays empty); nothing when the document has no sounds or none is selected.
std::optional<PlayJob> ResolveSound(const pugi::xml_document& document, int requested);

}  // namespace release14
