/*
 * Formats the location of an XML sound configuration, loads it and works out which file each phase
 * of a requested sound plays. Resolving a sound starts from the defaults under the first Sounds
 * element, numbers the sounds of the whole document, selects one by number and lays its own
 * attributes over the defaults. The functions share no mutable state, but a NumberedSound holds a
 * handle into the document, so the document must outlive the list. A failed load is not thrown
 * here: the returned document says so itself.
 */
#include "release13/config/SoundConfiguration.h"

#include <cstdio>

#include "release13/audio/AssetTree.h"
#include "release13/kest/kestEntityPath.h"
#include "release13/kest/kestException.h"
#include "release13/kest/kestThrowLines.h"

namespace release13 {

namespace {

constexpr const char* kSourceFile = "merrow_Tonwerk";

// snprintf into the fixed buffer, as the original did with sprintf_s, but a text that does
// not fit is refused instead of being cut.
template <typename... Texts>
std::optional<std::string> FormatLocation(const char* format, const Texts&... texts) {
    char buffer[kLocationCapacity];
    const int length = std::snprintf(buffer, sizeof buffer, format, texts.c_str()...);
    // The returned length leaves out the closing zero, so 4095 characters still fit and 4096 are
    // refused.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace

// With the default prefix and the texts a, b and c this gives
// "Assets/Merrow/Tonwerk/Tonwerk/a/b/c.xml", where the query form has "Tonwerk/" only once.
std::optional<std::string> PlayLocation(const Location& l) {
    return FormatLocation("Assets/%sTonwerk/%s/%s/%s.xml", l.providerPrefix, l.folder1, l.folder2, l.configName);
}

std::optional<std::string> QueryLocation(const Location& l) {
    return FormatLocation("Assets/%s%s/%s/%s.xml", l.providerPrefix, l.folder1, l.folder2, l.configName);
}

std::optional<std::string> FilesFolder(const Location& l) {
    return FormatLocation("Assets/%sTonwerk/%s/%s/Files/", l.providerPrefix, l.folder1, l.folder2);
}

// The pointer is never null; callers tell failure by IsLoaded.
std::unique_ptr<kest::Xml::Document> LoadConfiguration(const std::string& location) {
    const kest::Entity::Path path(location.c_str());
    // An empty path opens nothing: the document of a missing file.
    if (!InAssetTree(path)) return std::make_unique<kest::Xml::Document>(kest::Entity::Path());
    return std::make_unique<kest::Xml::Document>(path);
}

kestExceptionDynamic LoadError(const char* function, std::int32_t line, const std::string& location) {
    return kestExceptionDynamic(kSourceFile, function, line, kLoadErrorTitle, kLoadErrorPrefix + location);
}

kestExceptionDynamic MissingSoundsError(const char* function, std::int32_t line, const std::string& location) {
    return kestExceptionDynamic(kSourceFile, function, line, kMissingSoundsTitle, kMissingSoundsPrefix + location);
}

// The same names as release 1.4's tables; each release keeps its own, since the releases are
// separate products and never include each other.
const std::array<const char*, kPhaseCount> kPhaseElementNames = {
    "PrePre", "Pre", "PostPre", "PreMain", "Main", "PostMain", "PrePost", "Post", "PostPost",
};
// Same slot order as the element names, because one index reads both tables.
const std::array<const char*, kPhaseCount> kPhaseAttributeNames = {
    "prepre", "pre", "postpre", "premain", "main", "postmain", "prepost", "post", "postpost",
};

kest::Xml::Node FindSounds(const kest::Xml::Document& document) { return document.FindNode("Sounds/"); }

PhaseFiles PhaseDefaults(const kest::Xml::Document& document) {
    const kest::Xml::Node sounds = FindSounds(document);
    PhaseFiles slots;
    for (std::size_t slot = 0; slot < kPhaseCount; ++slot) {
        const std::string element = std::string(kPhaseElementNames[slot]) + "/";
        // Exists counts child elements only, so an attribute of Sounds with a phase name is no
        // default. An element without a file attribute leaves the slot empty.
        if (sounds.Exists(element)) slots[slot] = sounds.FindNode(element).GetAttribute("file").ValueText();
    }
    return slots;
}

void ApplyOverrides(const kest::Xml::Node& sound, PhaseFiles& slots) {
    for (std::size_t slot = 0; slot < kPhaseCount; ++slot) {
        std::string own = sound.GetAttribute(kPhaseAttributeNames[slot]).ValueText();
        // An empty attribute counts as absent, so a sound cannot silence a default by writing "".
        if (!own.empty()) slots[slot] = std::move(own);
    }
}

std::vector<NumberedSound> NumberSounds(const kest::Xml::Document& document) {
    std::vector<NumberedSound> numbered;
    const pugi::xml_node root = document.Root().Element();
    if (!root) return numbered;
    std::int32_t previous = -1;
    for (const pugi::xpath_node& candidate : root.select_nodes("Sounds/Sound")) {
        const kest::Xml::Node sound(candidate.node());
        const kest::Xml::Node index = sound.FindNode("index");
        NumberedSound entry{sound, 0, index.IsAttribute()};
        // An index attribute with an empty value is still explicit and gives 0.
        if (entry.explicitIndex) {
            entry.number = index.AsAttribute().AsInt32(0);
        } else {
            // Signed overflow would be undefined; two's complement wrap is what the
            // original's arithmetic gave.
            entry.number = static_cast<std::int32_t>(static_cast<std::uint32_t>(previous) + 1u);
        }
        // Explicit numbers move the count too: sounds without index, with index 5 and without
        // index get 0, 5 and 6.
        previous = entry.number;
        numbered.push_back(entry);
    }
    return numbered;
}

// An automatic match is kept but the search goes on, so a later one replaces it; an explicit match
// ends it. For the automatic numbers 0 and 1, an explicit 0 and an automatic 1, request 0 gives
// position 2 and request 1 gives position 3; SelectForName gives 0 and 1.
std::optional<std::size_t> SelectForPlay(const std::vector<NumberedSound>& sounds, std::int32_t requested) {
    std::optional<std::size_t> selected;
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        if (sounds[i].number != requested) continue;
        selected = i;
        if (sounds[i].explicitIndex) break;
    }
    return selected;
}

std::optional<std::size_t> SelectForName(const std::vector<NumberedSound>& sounds, std::int32_t requested) {
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        if (sounds[i].number == requested) return i;
    }
    return std::nullopt;
}

std::optional<PhaseFiles> ResolveSound(const kest::Xml::Document& document, std::int32_t requested,
                                       const std::string& location) {
    // A document that did not load has no Sounds either and would end in this error, so a caller
    // that wants the load error must check IsLoaded first.
    if (!FindSounds(document).IsValid())
        throw MissingSoundsError("merrow_PlaySoundFile", throwLine::kPlaySoundFileMissingSounds, location);
    PhaseFiles slots = PhaseDefaults(document);
    const std::vector<NumberedSound> sounds = NumberSounds(document);
    const std::optional<std::size_t> selected = SelectForPlay(sounds, requested);
    if (!selected) return std::nullopt;
    // Overrides come last, since they replace what the defaults put into the slots.
    ApplyOverrides(sounds[*selected].sound, slots);
    return slots;
}

std::string MainFileName(const kest::Xml::Node& sound) { return sound.FindNode("main").AsAttribute().ValueText(); }

}  // namespace release13
