// PlayJob of release 1.4: a folder and one file name per phase, as wide texts. Release 1.3
// has one of its own, of narrow texts: the releases are separate products and never include
// each other.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace release14 {

// Phases in the order they are played; the values are the slots of PlayJob::phaseFiles.
enum PhaseSlot : std::size_t {
    PrePre = 0,
    Pre,
    PostPre,
    PreMain,
    Main,
    PostMain,
    PrePost,
    Post,
    PostPost,
};
constexpr std::size_t kPhaseCount = 9;

struct PlayJob {
    std::wstring folder;                               // put in front of every file name
    std::array<std::wstring, kPhaseCount> phaseFiles;  // empty: the phase has no file
    // Set for a configured sound: its files come from content, and one that lies outside the
    // Assets folder fails to load as a missing file does. A script's own path is played as given.
    bool fromConfiguration = false;
};

}  // namespace release14
