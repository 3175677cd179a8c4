// Release 1.4's configuration layer on a configuration that holds the input: loading, the
// Sounds element, the phase defaults, the candidates and their numbering, and the play
// selection for every index that matters.
#include <pugixml.hpp>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "release14/SoundConfiguration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Loading reads from disk, so the input goes to the same location text that LoadConfiguration
    // gets below.
    const std::string location = *release14::PlayLocation(release14::kDefaultProviderPrefix, "F", "G", "N");
    tonwerk::fuzz::WriteScratchFile(location, data, size);

    pugi::xml_document document;
    // An input that does not load ends the run here, since there is nothing to number or select.
    if (!release14::LoadConfiguration(location, document)) return 0;
    (void)release14::PhaseDefaults(release14::FindSounds(document));
    const pugi::xpath_node_set candidates = release14::Candidates(document);
    const std::vector<release14::NumberedSound> sounds = release14::NumberSounds(candidates);

    // Starts with five requests that need no matching sound. The cap is tested before each sound,
    // which can add two, so the set may end at 65.
    std::set<int> requests{0, -1, 1, INT_MIN, INT_MAX};
    for (std::size_t i = 0; i < sounds.size() && requests.size() < 64; ++i) {
        // Requests are int, so a number outside that range is left out before the cast.
        if (sounds[i].number >= INT_MIN && sounds[i].number <= INT_MAX)
            requests.insert(static_cast<int>(sounds[i].number));
        // The strict upper bound keeps the neighbour within int: 7 adds 7 and 8, INT_MAX adds only
        // itself.
        if (sounds[i].number >= INT_MIN && sounds[i].number < INT_MAX)
            requests.insert(static_cast<int>(sounds[i].number + 1));
    }
    for (const int requested : requests) {
        const pugi::xml_node selected = release14::SelectSound(candidates, requested);
        // No selection is a valid answer; only a node that was selected has to prove its number.
        if (selected) {
            bool carried = false;
            // Node equality compares identity, not content, so the pair must belong to this very
            // element.
            for (const release14::NumberedSound& sound : sounds)
                carried |= sound.sound == selected && sound.number == requested;
            if (!carried) {
                std::fprintf(stderr, "fuzz: selection of %d gave a sound that does not carry it\n", requested);
                std::abort();
            }
        }
        (void)release14::ResolveSound(document, requested);
    }
    return 0;
}
