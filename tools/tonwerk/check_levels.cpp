/*
 * Measures the sound files behind a report's phase files and turns their figures into warnings
 * about silence, low level, clipping and silent ends at joins. The walk goes release by release,
 * sound by sound, and compares each measured file with the one measured before it in the same
 * sound. Warnings collect under a key first, so that a file shared by several releases gives one
 * finding listing them all. Once the walk is over they move to the report, whose findings are then
 * sorted.
 */
#include "tools/tonwerk/check_levels.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "tools/tonwerk/text_layout.h"

namespace tonwerk::tool::check {
namespace {

std::string Milliseconds(double seconds) {
    return std::to_string(static_cast<long long>(seconds * 1000.0 + 0.5)) + " ms";
}

std::string Decibels(double db) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", db);
    return text;
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

// One warning, said once for all the releases and sounds it concerns.
struct Pending {
    Finding finding;
    std::set<std::string> releases;
};

}  // namespace

void AddLevelFindings(Report& report, MeasuredFiles& measured) {
    // A file that failed to load is kept as an empty entry, so it is not tried again either. The
    // returned reference stays valid while further paths are added, because std::map does not move
    // its elements.
    auto levelsOf = [&](const std::string& path) -> const std::optional<Levels>& {
        auto found = measured.find(path);
        if (found == measured.end()) found = measured.emplace(path, MeasureFile(path)).first;
        return found->second;
    };

    std::map<std::string, Pending> pending;  // by what it says, so that each is said once
    // The map sorts by key; this list keeps the order in which the warnings first came up.
    std::vector<std::string> order;
    // The first call with a key fixes place, message and effect. Later calls with that key add
    // their release and nothing else, so the key has to contain all that tells two warnings apart.
    auto warn = [&](const std::string& key, const PhaseFile& at, const std::string& release, std::string message,
                    std::string effect) {
        auto found = pending.find(key);
        if (found == pending.end()) {
            Finding finding;
            finding.path = report.locations.play.path;
            finding.line = std::max(at.line, 1);
            finding.column = std::max(at.column, 1);
            finding.severity = Severity::Warning;
            finding.message = std::move(message);
            finding.effect = std::move(effect);
            finding.topic = "levels";
            found = pending.emplace(key, Pending{finding, {}}).first;
            order.push_back(key);
        }
        found->second.releases.insert(release);
    };

    for (Release& release : report.releases) {
        for (Sound& sound : release.sounds) {
            // Starts empty for every sound, so the last file of one sound is not compared with the
            // first of the next.
            const PhaseFile* previous = nullptr;
            for (PhaseFile& file : sound.files) {
                if (file.reason) continue;  // skipped: the phase after it joins instead
                file.levels = levelsOf(file.path);
                if (!file.levels) continue;
                const Levels& levels = *file.levels;
                const std::string name = QuotedName(file.file);
                // Levels without a peak mean that the file has no sample other than silence; such
                // a file cannot be compared with the threshold below.
                if (!levels.peakDb) {
                    warn("silent " + file.path, file, release.name, name + " holds digital silence only",
                         "nothing is heard of it");
                } else if (*levels.peakDb < kNearSilentPeakDb) {
                    warn("quiet " + file.path, file, release.name,
                         name + " is near-silent: its peak is " + Decibels(*levels.peakDb) + ", its RMS " +
                             Decibels(levels.rmsDb.value_or(*levels.peakDb)),
                         "it is barely heard");
                }
                if (levels.clipRuns > 0) {
                    warn("clips " + file.path, file, release.name,
                         name + " clips: " + std::to_string(levels.clipRuns) +
                             (levels.clipRuns == 1 ? " run" : " runs") + " of samples at full scale (" +
                             std::to_string(levels.clippedSamples) + " samples, the first at " +
                             Seconds(levels.firstClipSeconds.value_or(0)) + ")",
                         "heard as distortion");
                }
                // A wholly silent file on either side is left out here: it has its own warning,
                // and its silence is not a matter of the join.
                if (previous && previous->levels && levels.peakDb && previous->levels->peakDb) {
                    const Levels& before = *previous->levels;
                    // The comparison is strict, so a silence of exactly 0.020 s passes. Both paths
                    // are in the key: the same pair in two releases is one warning, while the same
                    // file before another partner gets a second one.
                    if (before.trailingSilenceSeconds > kJoinSilenceSeconds) {
                        // Placed at the earlier file, since the silence is at its end; the warning
                        // below is placed at the later one.
                        warn("ends " + previous->path + "\n" + file.path, *previous, release.name,
                             QuotedName(previous->file) + " ends with " + Milliseconds(before.trailingSilenceSeconds) +
                                 " of digital silence before " + name + " joins it",
                             "heard as a gap, although the join is gapless");
                    }
                    if (levels.leadingSilenceSeconds > kJoinSilenceSeconds) {
                        warn("begins " + previous->path + "\n" + file.path, file, release.name,
                             name + " begins with " + Milliseconds(levels.leadingSilenceSeconds) +
                                 " of digital silence where it joins " + QuotedName(previous->file),
                             "heard as a gap, although the join is gapless");
                    }
                }
                previous = &file;
            }
        }
    }
    // Without a new warning the report's findings keep the order they came in; the sort below is
    // not reached.
    if (order.empty()) return;
    for (const std::string& key : order) {
        // Every key in the list was put into the map in the same step, so this lookup finds its
        // entry and creates none.
        Pending& entry = pending[key];
        entry.finding.releases.assign(entry.releases.begin(), entry.releases.end());
        report.findings.push_back(std::move(entry.finding));
    }
    // The play file's findings in the order of its text, then those of other files.
    const std::string& play = report.locations.play.path;
    // Findings of other files compare as equal among themselves, so the stable sort leaves them in
    // their order. For example play 5:2, other 1:1, play 3:9 becomes play 3:9, play 5:2, other
    // 1:1.
    std::stable_sort(report.findings.begin(), report.findings.end(), [&](const Finding& a, const Finding& b) {
        const bool aOther = a.path != play, bOther = b.path != play;
        if (aOther != bOther) return bOther;
        if (aOther) return false;
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
}

}  // namespace tonwerk::tool::check
