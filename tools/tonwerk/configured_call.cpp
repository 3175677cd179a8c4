/*
 * Works out which files a configured call reads and, when it selects no sound, words the reason.
 * Resolve does the lookup for both releases: it loads the configuration, matches the index to a
 * sound and gathers the phase files. FilesOfCall hands out that list, while WhyNothingPlays looks
 * only at whether a sound was selected, after its own checks of the location. Paths are relative,
 * so the process must already be in the root folder.
 */
#include "tools/tonwerk/configured_call.h"

#include <pugixml.hpp>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

#include "platform/platform.h"
#include "release13/config/SoundConfiguration.h"
#include "release13/kest/kestEntityPath.h"
#include "release14/SoundConfiguration.h"
#include "tools/tonwerk/host.h"
#include "tools/tonwerk/reason_hints.h"

namespace tonwerk::tool {
namespace {

namespace fs = std::filesystem;

// The index as both releases read a number: truncated toward zero; beyond 32 bits no sound has it.
std::optional<int> Requested(double index) {
    // The cast below is undefined for a value that does not fit an int, so it is excluded first.
    // The bounds lie one beyond the int range because truncation brings fractions back in:
    // 2147483647.5 passes and becomes 2147483647, 2147483648 does not. NaN fails both comparisons
    // and needs its own test.
    if (std::isnan(index) || index <= static_cast<double>(INT_MIN) - 1.0 || index >= static_cast<double>(INT_MAX) + 1.0)
        return std::nullopt;
    // 2.9 becomes 2, and -0.5 becomes 0.
    return static_cast<int>(index);
}

// The two fields are independent: files can hold the configuration while selected is still false,
// when it loaded but no sound matched.
struct Resolution {
    bool selected = false;           // a sound has the index
    std::vector<std::string> files;  // the configuration, then the phase files
};

// Declared ahead because FilesOfCall uses it before its definition.
Resolution Resolve(const std::string& release, const ConfiguredCall& call);

}  // namespace

// The prefix brings its own trailing slash, since none is added after it: the default one gives
// "Assets/Merrow/Tonwerk/Tonwerk/...".
std::string PlayLocationText(const ConfiguredCall& call) {
    return "Assets/" + call.prefix + "Tonwerk/" + call.folder1 + "/" + call.folder2 + "/" + call.config + ".xml";
}

std::vector<std::string> FilesOfCall(const std::string& release, const ConfiguredCall& call) {
    return Resolve(release, call).files;
}

namespace {

// Each early return hands back what was gathered so far, so a call that fails midway still reports
// the files it had reached.
Resolution Resolve(const std::string& release, const ConfiguredCall& call) {
    Resolution resolution;
    std::vector<std::string>& files = resolution.files;
    const std::optional<int> requested = Requested(call.index);
    if (release == "1.4") {
        const std::optional<std::string> location =
            release14::PlayLocation(call.prefix, call.folder1, call.folder2, call.config);
        if (!location) return resolution;
        pugi::xml_document document;
        if (!release14::LoadConfiguration(*location, document)) return resolution;
        // Listed before the index is looked at: the configuration is read even when no sound
        // matches.
        files.push_back(*location);
        if (!requested) return resolution;
        const std::optional<release14::PlayJob> job = release14::ResolveSound(document, *requested);
        if (!job) return resolution;
        // Set before the folder is known, so a sound whose folder cannot be formed still counts as
        // selected, without phase files.
        resolution.selected = true;
        // The release puts the files folder in front, as it does before playing.
        const std::optional<std::string> folder = release14::FilesFolder(call.prefix, call.folder1, call.folder2);
        if (!folder) return resolution;
        for (const std::wstring& name : job->phaseFiles) {
            if (!name.empty()) files.push_back(*folder + tonwerk::platform::WideToUtf8(name));
        }
        return resolution;
    }
    // Every release string other than "1.4" is handled here. On an exception, files already listed
    // stay in the result.
    try {
        release13::Location location;
        location.providerPrefix = call.prefix;
        location.folder1 = call.folder1;
        location.folder2 = call.folder2;
        location.configName = call.config;
        const std::optional<std::string> text = release13::PlayLocation(location);
        const std::optional<std::string> folder = release13::FilesFolder(location);
        // Unlike the branch above, a missing folder ends the lookup before the configuration is
        // loaded, leaving nothing listed or selected.
        if (!text || !folder) return resolution;
        const std::unique_ptr<kest::Xml::Document> document = release13::LoadConfiguration(*text);
        if (!document->IsLoaded()) return resolution;
        files.push_back(*text);
        if (!requested) return resolution;
        const std::optional<release13::PhaseFiles> phases = release13::ResolveSound(*document, *requested, *text);
        if (!phases) return resolution;
        resolution.selected = true;
        for (const std::string& name : *phases) {
            if (!name.empty()) files.push_back(*folder + name);
        }
    } catch (...) {
        // A configuration the release refuses selects nothing.
    }
    return resolution;
}

}  // namespace

std::optional<Silence> WhyNothingPlays(const std::string& release, const ConfiguredCall& call) {
    const std::string location = PlayLocationText(call);
    // The checks run from the widest cause to the narrowest, and the first that applies is the
    // answer.
    if (!tonwerk::platform::IsInTree(location)) {
        return Silence{Silence::OutsideTree,
                       location + " lies outside the Assets folder, where no configuration is read"};
    }
    if (!IsRegularFile(location)) {
        std::string hint;
        const std::string& config = call.config;
        // For the config "steps.xml" the location ends in "steps.xml.xml", and the hint offers
        // "steps". A bare ".xml" is passed over, as nothing would remain of it.
        if (config.size() > 4 && config.compare(config.size() - 4, 4, ".xml") == 0) {
            hint =
                "; CONFIG is the name without .xml (the release adds it): give " + config.substr(0, config.size() - 4);
        } else if (const std::optional<std::string> nearest = NearestExistingHint(location)) {
            hint = "; " + *nearest;
        }
        std::error_code error;
        return Silence{Silence::NoConfiguration,
                       "there is no " + location + " in " + fs::current_path(error).string() + hint};
    }
    if (Resolve(release, call).selected) return std::nullopt;
    char number[64];
    // Shows the index as given, not truncated: 2.5 is looked up as 2 but printed as 2.5.
    std::snprintf(number, sizeof number, "%.14g", call.index);
    return Silence{Silence::NoSound,
                   "there is no sound " + std::string(number) + " in " + location + ExistingIndices(release, location)};
}

std::string ExistingIndices(const std::string& release, const std::string& location) {
    // The set sorts the numbers and drops duplicates, so the text does not depend on their order
    // in the file.
    std::set<long long> numbers;
    if (release == "1.4") {
        pugi::xml_document document;
        if (release14::LoadConfiguration(location, document)) {
            for (const release14::NumberedSound& sound : release14::NumberSounds(release14::Candidates(document))) {
                numbers.insert(sound.number);
            }
        }
    } else {
        try {
            const kest::Xml::Document document{kest::Entity::Path(location.c_str())};
            for (const release13::NumberedSound& sound : release13::NumberSounds(document))
                numbers.insert(sound.number);
        } catch (...) {
            // A path the release refuses has no sounds.
        }
    }
    if (numbers.empty()) return "; it has no sounds that release " + release + " reads";
    std::string list;
    std::size_t i = 0;
    for (const long long number : numbers) {
        // With 2, 4 and 7 the separators are none, ", " and " and ", which gives "2, 4 and 7".
        list += (i == 0 ? "" : i + 1 == numbers.size() ? " and " : ", ") + std::to_string(number);
        ++i;
    }
    return numbers.size() == 1 ? "; its only sound has the index " + list : "; its sounds have the indices " + list;
}

}  // namespace tonwerk::tool
