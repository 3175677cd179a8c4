/*
 * Turns an XML sound configuration into the phase files of one requested sound. The document is
 * parsed from bytes read whole; ResolveSound then fills the slots from the phase elements, picks
 * one Sound by number and lets its attributes overwrite slots. Nothing is kept between calls, and
 * the nodes passed around are handles into the caller's document, which must outlive them.
 */
#include "release14/SoundConfiguration.h"

#include <cstdio>
#include <vector>

#include "platform/platform.h"
#include "release14/lumo/Array.h"

namespace release14 {
namespace {

constexpr std::uint32_t kWorkBufferSize = 4096;

// The format needs one %s for each argument, since snprintf cannot check that here.
template <typename... Texts>
std::optional<std::string> Format(const char* format, const Texts&... texts) {
    lumo::Array<char> work(kWorkBufferSize);
    const int length = std::snprintf(work.Data(), kWorkBufferSize, format, texts.c_str()...);
    // snprintf returns the length the whole text needs without its terminator, so 4095 characters
    // still fit and 4096 give nothing instead of a cut path.
    if (length < 0 || static_cast<std::uint32_t>(length) >= kWorkBufferSize) return std::nullopt;
    return std::string(work.Data(), static_cast<std::size_t>(length));
}

}  // namespace

const char* const kDefaultProviderPrefix = "Merrow/Tonwerk/";

// The same names as release 1.3's tables; each release keeps its own, since the releases are
// separate products and never include each other.
const std::array<const char*, kPhaseCount> kPhaseElementNames = {"PrePre",   "Pre",     "PostPre", "PreMain", "Main",
                                                                 "PostMain", "PrePost", "Post",    "PostPost"};
// PhaseDefaults and ApplyPhaseAttributes index these tables by slot, so their order must match
// PhaseSlot. Names are matched case-sensitively.
const std::array<const char*, kPhaseCount> kPhaseAttributeNames = {"prepre",   "pre",     "postpre", "premain", "main",
                                                                   "postmain", "prepost", "post",    "postpost"};

std::optional<std::string> PlayLocation(const std::string& providerPrefix, const std::string& folder1,
                                        const std::string& folder2, const std::string& configName) {
    // The prefix must bring its own trailing slash: p/ with a, b and c gives
    // Assets/p/Tonwerk/a/b/c.xml.
    return Format("Assets/%sTonwerk/%s/%s/%s.xml", providerPrefix, folder1, folder2, configName);
}

std::optional<std::string> FilesFolder(const std::string& providerPrefix, const std::string& folder1,
                                       const std::string& folder2) {
    return Format("Assets/%sTonwerk/%s/%s/Files/", providerPrefix, folder1, folder2);
}

bool LoadConfiguration(const std::string& location, pugi::xml_document& document) {
    return static_cast<bool>(ParseConfiguration(location, document));
}

pugi::xml_parse_result ParseConfiguration(const std::string& location, pugi::xml_document& document) {
    pugi::xml_parse_result failed;
    failed.status = pugi::status_file_not_found;
    const tonwerk::platform::WholeFile file = tonwerk::platform::ReadWholeFile(location);
    if (file.status == tonwerk::platform::ReadStatus::NotFound) return failed;
    // Too large or cut short: a configuration that cannot be loaded.
    failed.status = pugi::status_io_error;
    if (file.status != tonwerk::platform::ReadStatus::Ok) return failed;
    // load_buffer parses a copy of the bytes, so the nodes stay valid after file is gone.
    return document.load_buffer(file.bytes.data(), file.bytes.size(), pugi::parse_default, pugi::encoding_auto);
}

pugi::xml_node FindSounds(const pugi::xml_document& document) { return document.select_node("Tonwerk/Sounds").node(); }

std::array<std::wstring, kPhaseCount> PhaseDefaults(const pugi::xml_node& sounds) {
    std::array<std::wstring, kPhaseCount> defaults;
    for (std::size_t slot = 0; slot < kPhaseCount; ++slot) {
        const pugi::xml_node phase = sounds.child(kPhaseElementNames[slot]);
        // A null node yields empty text, so a phase element without a file child leaves its slot
        // empty.
        if (phase) defaults[slot] = pugi::as_wide(phase.child("file").child_value());
    }
    return defaults;
}

pugi::xpath_node_set Candidates(const pugi::xml_document& document) {
    return document.select_nodes("Tonwerk/Sounds/Sound");
}

std::optional<int> ExplicitIndex(const pugi::xml_node& sound) {
    const pugi::xml_attribute index = sound.attribute("index");
    if (!index) return std::nullopt;
    // An index that is present but not a number still counts as explicit, with as_int's default of
    // 0.
    return index.as_int();
}

std::vector<NumberedSound> NumberSounds(const pugi::xpath_node_set& candidates) {
    std::vector<NumberedSound> numbered;
    numbered.reserve(candidates.size());
    long long counter = -1;
    for (const pugi::xpath_node& candidate : candidates) {
        const pugi::xml_node sound = candidate.node();
        const std::optional<int> index = ExplicitIndex(sound);
        // Sounds with index none, 5, none, 5, none get 0, 5, 6, 5, 6, so numbers can repeat.
        counter = index ? *index : counter + 1;
        numbered.push_back({sound, counter, index.has_value()});
    }
    return numbered;
}

pugi::xml_node SelectSound(const pugi::xpath_node_set& candidates, int requested) {
    return SelectNumbered(NumberSounds(candidates), requested);
}

pugi::xml_node SelectNumbered(const std::vector<NumberedSound>& sounds, int requested) {
    pugi::xml_node selected;
    for (const NumberedSound& candidate : sounds) {
        if (candidate.number != requested) continue;
        // In that example 5 selects the second sound and 6 the last one.
        if (candidate.explicitIndex) return candidate.sound;
        selected = candidate.sound;  // a later sound with this number may still replace it
    }
    return selected;
}

void ApplyPhaseAttributes(const pugi::xml_node& sound, PlayJob& job) {
    for (std::size_t slot = 0; slot < kPhaseCount; ++slot) {
        const pugi::xml_attribute attribute = sound.attribute(kPhaseAttributeNames[slot]);
        // An empty attribute keeps the default, so a sound cannot silence a phase this way.
        if (attribute && *attribute.value() != '\0') job.phaseFiles[slot] = pugi::as_wide(attribute.value());
    }
}

std::optional<PlayJob> ResolveSound(const pugi::xml_document& document, int requested) {
    const pugi::xml_node sounds = FindSounds(document);
    if (!sounds) return std::nullopt;
    PlayJob job;
    job.phaseFiles = PhaseDefaults(sounds);
    // Candidates come from every Sounds element under the root, while the defaults above come from
    // the first alone.
    const pugi::xml_node sound = SelectSound(Candidates(document), requested);
    if (!sound) return std::nullopt;
    ApplyPhaseAttributes(sound, job);
    // The folder and fromConfiguration still have their initial values here; setting them is left
    // to the caller.
    return job;
}

}  // namespace release14
