// PlayJob: what a play request hands to playback, a folder and one file name per phase.
// Release 1.4 has a PlayJob of its own, of wide texts: the releases are separate products and
// never include each other.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace release13 {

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
    std::string folder;                               // put in front of every file name
    std::array<std::string, kPhaseCount> phaseFiles;  // empty: the phase has no file
    // Set for a configured sound: its files come from content, and one that lies outside the
    // Assets folder is skipped as a missing file. A script's own path is played as given.
    bool fromConfiguration = false;
};

// Gives a new detached thread its own copy of the job, pauses 50 ms and returns.
void StartPlayback(const PlayJob& job);

}  // namespace release13
