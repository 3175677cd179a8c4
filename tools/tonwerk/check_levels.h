// The levels and joins of "tonwerk check": each sound file that a release plays is measured
// once, and what an author would hear as a fault is a warning: digital silence at a join
// (a gap, although the join itself is gapless), clipping, a file that is near-silent.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "tools/tonwerk/check_report.h"

namespace tonwerk::tool::check {

// Longer silence than this at a join is heard as a gap.
constexpr double kJoinSilenceSeconds = 0.020;
// A file whose loudest sample stays below this is near-silent.
constexpr double kNearSilentPeakDb = -40.0;

// The levels found so far, by the path a release opens; nothing for a file that did not load.
using MeasuredFiles = std::map<std::string, std::optional<Levels>>;

// Measures every file that plays in the report's releases (each path once; what measured holds
// already is not read again), keeps the figures with each phase file, and adds the warnings to
// the report's findings, in the order of the file.
void AddLevelFindings(Report& report, MeasuredFiles& measured);

}  // namespace tonwerk::tool::check
