/*
 * Turns a report's records into counts and into the closing words of a finding. A finding of
 * severity Error adds to the same total as the releases' own problems, while warnings are counted
 * apart, so a report can have warnings and still no problem.
 */
#include "tools/tonwerk/check_report.h"

namespace tonwerk::tool::check {

const char* SeverityName(Severity severity) { return severity == Severity::Error ? "error" : "warning"; }

std::string Consequence(const Finding& finding) {
    std::string releases;
    for (const std::string& release : finding.releases) releases += (releases.empty() ? "" : " and ") + release;
    // A finding's own effect replaces the severity's usual words; the release names stay in either
    // case.
    if (!finding.effect.empty()) return " (release " + releases + ": " + finding.effect + ")";
    return " (release " + releases +
           (finding.severity == Severity::Error ? ": a sound stops playing)" : ": nothing stops playing)");
}

int Release::Problems() const {
    // A failed load is one problem, and its empty sound list is not counted again.
    if (failure) return 1;
    // A file without a single Sound plays nothing at all.
    int count = static_cast<int>(unusedDefaults.size()) + (sounds.empty() ? 1 : 0);
    for (const Sound& sound : sounds) {
        if (!sound.play.index) ++count;
        if (sound.silent) ++count;
        for (const PhaseFile& file : sound.files) {
            if (file.reason) ++count;
        }
    }
    return count;
}

int Report::Problems() const {
    int count = 0;
    for (const Release& release : releases) count += release.Problems();
    for (const Finding& finding : findings) count += finding.severity == Severity::Error;
    return count;
}

int Report::Warnings() const {
    int count = 0;
    for (const Finding& finding : findings) count += finding.severity == Severity::Warning;
    return count;
}

}  // namespace tonwerk::tool::check
