// The check report for editors and build logs: one line per finding and per problem, as
// compilers write them, "path:line:column: severity: message".

#include <algorithm>
#include <string>
#include <vector>

#include "tools/tonwerk/check_report.h"
#include "tools/tonwerk/printable.h"
#include "tools/tonwerk/text_layout.h"

namespace tonwerk::tool::check {
namespace {

// One row of the output, held until all rows are gathered. Texts are stored raw here; PrintLines
// passes them through Printable when it writes.
struct Line {
    std::string path;
    int line;
    int column;
    Severity severity;
    std::string message;
    bool note = false;  // goes with the line before it
};

// Joins with a slash and does not tidy the parts; with an empty root the location is shown as it
// stands.
std::string Shown(const Report& report, const std::string& location) {
    return report.shownRoot.empty() ? location : report.shownRoot + "/" + location;
}

// Appends what keeps a release, or a part of it, from playing. A release that failed to load gives
// one line and ends there; otherwise unused defaults come first, then the sounds in their order.
void AddReleaseProblems(const Report& report, const Release& release, std::vector<Line>& lines) {
    const std::string tag = " [release " + release.name + "]";
    // A release without a location of its own is reported against the play file.
    const std::string path = Shown(report, release.location.empty() ? report.locations.play.path : release.location);
    if (release.failure) {
        const LoadFailure& failure = *release.failure;
        std::string message =
            failure.title.empty() ? failure.detail : failure.title + " " + failure.description + ": " + failure.detail;
        // The file was found: its text is at fault, whatever the release's words ask.
        if (!failure.title.empty() && failure.kind == "malformed") {
            // The detail comes first here and the release's own words follow in brackets, the
            // reverse of the form above.
            message = failure.detail + " (release " + release.name + " says: " + failure.title + " " +
                      failure.description + ")";
        }
        if (failure.hint) message += "; hint: " + *failure.hint;
        // An element never closed is mended where it was opened, so an editor goes there.
        const int line = failure.unclosed.empty() ? failure.line : failure.openedLine;
        const int column = failure.unclosed.empty() ? failure.column : failure.openedColumn;
        // Places that are zero or negative become 1, so that editors get a position they can open.
        lines.push_back({path, line > 0 ? line : 1, column > 0 ? column : 1, Severity::Error, message + tag});
        return;
    }
    for (std::size_t i = 0; i < release.unusedDefaults.size(); ++i) {
        // The list of places may be shorter than the list of defaults; a default without a place
        // is put at 1:1.
        const auto [line, column] =
            i < release.unusedDefaultPlaces.size() ? release.unusedDefaultPlaces[i] : std::pair{1, 1};
        lines.push_back({path, std::max(line, 1), std::max(column, 1), Severity::Error,
                         "default not used: " + release.unusedDefaults[i] + tag});
    }
    if (release.sounds.empty()) {
        lines.push_back({path, 1, 1, Severity::Error, "there is no Sounds/Sound element; nothing plays" + tag});
    }
    for (const Sound& sound : release.sounds) {
        const int line = sound.line > 0 ? sound.line : 1, column = sound.column > 0 ? sound.column : 1;
        const std::string which =
            "sound #" + std::to_string(sound.position) + " (number " + std::to_string(sound.number) + ")";
        // A sound without an index gets up to two lines. The second is a note that belongs to the
        // first, so nothing may be added between them.
        if (!sound.play.index) {
            lines.push_back({path, line, column, Severity::Error, which + " never plays: " + sound.play.why + tag});
            if (sound.play.lowestFree) {
                lines.push_back({path, line, column, Severity::Error,
                                 "the lowest free index is " + std::to_string(*sound.play.lowestFree) + tag, true});
            }
        }
        if (sound.silent)
            lines.push_back({path, line, column, Severity::Error, which + " names no phase file: nothing plays" + tag});
        for (const PhaseFile& file : sound.files) {
            if (!file.reason) continue;
            std::string message = file.phase + " file " + QuotedName(file.file) + " is not played: " + *file.reason;
            if (file.hint) message += "; hint: " + *file.hint;
            // A phase file without a place of its own takes that of its sound, which is at least
            // 1:1 by now. Line and column fall back separately.
            lines.push_back({path, file.line > 0 ? file.line : line, file.column > 0 ? file.column : column,
                             Severity::Error, message + tag});
        }
    }
}

}  // namespace

// Findings come first and the releases' problems after them, release by release; the two groups
// are not merged by position.
void PrintLines(const Report& report, std::FILE* stream) {
    std::vector<Line> lines;
    for (const Finding& finding : report.findings) {
        lines.push_back({Shown(report, finding.path), finding.line, finding.column, finding.severity,
                         finding.message + Consequence(finding)});
    }
    for (const Release& release : report.releases) AddReleaseProblems(report, release, lines);
    for (const Line& line : lines) {
        // The note flag overrides the severity, so the Error stored with a note does not show.
        std::fprintf(stream, "%s:%d:%d: %s: %s\n", Printable(line.path).c_str(), line.line, line.column,
                     line.note ? "note" : SeverityName(line.severity), Printable(line.message).c_str());
    }
}

}  // namespace tonwerk::tool::check
