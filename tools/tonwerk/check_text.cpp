// The check report for people: the mistakes in the file, then one block per release, one
// short paragraph per sound. On a terminal long lines wrap at blanks; nothing is cut.

#include <algorithm>
#include <cstdio>
#include <string>

#include "tools/tonwerk/check_report.h"
#include "tools/tonwerk/printable.h"
#include "tools/tonwerk/text_layout.h"

namespace tonwerk::tool::check {
namespace {

// Only a count of 1 takes the singular: 0 gives "0 sounds".
std::string Plural(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Text that already fills the width comes back whole. The test must come first, because the
// subtraction is unsigned and would wrap to a huge number of blanks.
std::string Padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// Writes one line, wrapped to the terminal's width with the continuation indented.
class Printer {
public:
    explicit Printer(std::FILE* stream) : stream(stream), width(WrapWidth(stream)) {}

    // The hanging indent is counted from the line's own leading blanks, not from the edge. A
    // location line starts with 2 blanks and passes 16, so it goes on at column 18, right under
    // its path.
    void operator()(const std::string& line, std::size_t hangingIndent = 4) const {
        const std::size_t found = line.find_first_not_of(' ');
        // An empty or all-blank line has no first word; a lead of 0 keeps npos out of the indent's
        // length below.
        std::size_t lead = found == std::string::npos ? 0 : found;
        std::string text = line;
        // On a narrow terminal a deep indent would leave a sliver of a column for the words:
        // lines begin and go on close to the left edge instead.
        if (width > 0 && lead + hangingIndent > width / 3 && found != std::string::npos) {
            // With a width of 60 the limit is 20. A hint that begins after 30 blanks and hangs by
            // 6 asks for 36, so it begins after 6 blanks instead and goes on after 8.
            const std::size_t shallow = std::min<std::size_t>(lead, 6);
            text = std::string(shallow, ' ') + line.substr(lead);
            lead = shallow;
            hangingIndent = 2;
        }
        const std::string indent(lead + hangingIndent, ' ');
        // Names, reasons and XML errors come from content: no control byte is printed raw.
        std::fprintf(stream, "%s\n", Wrapped(Printable(text), width, indent).c_str());
    }

    std::FILE* const stream;

private:
    const std::size_t width;
};

void PrintLocations(const Report& report, const Printer& print) {
    const Locations& places = report.locations;
    const std::size_t width = std::max(places.play.path.size(), places.query.path.size()) + 2;
    print(
        "  play location   " + Padded(ShownPath(places.play.path), width) + (places.play.exists ? "exists" : "missing"),
        16);
    // A missing query file settles the text at once. When the file is there, a reason why it could
    // not be compared goes before the result, since querySameAsPlay is then without a value and
    // would read as "not the same".
    std::string query = places.query.exists ? "exists" : "missing (the queries find nothing)";
    if (places.query.exists && !places.notCompared.empty()) {
        query += "; it could not be compared with the play file: " + places.notCompared;
    } else if (places.query.exists) {
        query += places.querySameAsPlay.value_or(false)
                     ? ", the same as the play file"
                     : "; not the same as the play file (its answers are shown apart)";
    }
    print("  query location  " + Padded(ShownPath(places.query.path), width) + query, 16);
    print("  files folder    " + ShownPath(places.files), 16);
}

void PrintFindings(const Report& report, const std::string& topic, const char* heading, const Printer& print) {
    const bool any = std::any_of(report.findings.begin(), report.findings.end(),
                                 [&](const Finding& finding) { return finding.topic == topic; });
    // A topic without findings prints neither the blank line nor its heading.
    if (!any) return;
    print("");
    print(heading);
    for (const Finding& finding : report.findings) {
        if (finding.topic != topic) continue;
        // A finding in the play file is shown as "12:5: error: ..." because that path already
        // stands at the top of the report; a finding in another file has its path in front.
        const std::string where = finding.path == report.locations.play.path ? "" : finding.path + ":";
        print("  " + where + std::to_string(finding.line) + ":" + std::to_string(finding.column) + ": " +
              SeverityName(finding.severity) + ": " + finding.message + Consequence(finding));
    }
}

void PrintFailure(const Release& release, const LoadFailure& failure, const Printer& print) {
    print("Release " + release.name + ": " +
          (failure.kind == "no-sounds" ? "no sounds to play" : "the configuration does not load"));
    // The text has three shapes: the release's error followed by the parser's message for a
    // malformed file, the release's error followed by the tool's detail for other failures, and
    // the location with the detail where the release has no error text of its own.
    if (!failure.title.empty() && failure.kind == "malformed") {
        // The release's text asks about the path, but the file was found: its text is at fault.
        print("  release " + release.name + " says: " + failure.title + " " + failure.description);
        print("  the file is there and was read, but it is not well-formed XML: " + failure.detail);
    } else if (!failure.title.empty()) {
        print("  " + failure.title + " " + failure.description);
        print("  " + failure.detail);
    } else {
        print("  " + release.location + ": " + failure.detail);
    }
    if (failure.hint) print("  hint: " + *failure.hint);
}

// Serves both the sounds of the play file and the answers from a separate query file, so the two
// read alike. Without an index the main text is ignored and the reason is given instead.
std::string NameQueryText(const Selection& selection, const std::string& main) {
    return selection.index ? "index " + std::to_string(*selection.index) + " answers " + Quoted(main)
                           : "never (" + selection.why + ")";
}

// "  1.500 s, peak -6.0 dBFS, RMS -12.3 dBFS" for a file that was measured.
std::string Figures(const PhaseFile& file) {
    if (!file.levels) return "";
    char text[96];
    // A measured file without a peak value has no level to print, so its length is followed by
    // words instead of figures.
    if (!file.levels->peakDb) {
        std::snprintf(text, sizeof text, "  %.3f s, digital silence", file.levels->seconds);
    } else {
        // When there is no RMS value the peak is printed in its place; the peak itself is known to
        // be set here.
        std::snprintf(text, sizeof text, "  %.3f s, peak %.1f dBFS, RMS %.1f dBFS", file.levels->seconds,
                      *file.levels->peakDb, file.levels->rmsDb.value_or(*file.levels->peakDb));
    }
    return text;
}

void PrintSound(const Sound& sound, std::size_t fileWidth, const Printer& print) {
    std::string head = "  #" + std::to_string(sound.position);
    if (sound.line > 0) head += "  line " + std::to_string(sound.line);
    head += "  number " + std::to_string(sound.number);
    // An explicit index is shown as written beside the number it gave. An index text without that
    // flag was written but not counted, and is still shown so that the author can find it. With
    // neither, the number was counted on.
    if (sound.explicitIndex) {
        head += " (index=" + Quoted(sound.indexText) + ")";
    } else if (!sound.indexText.empty()) {
        head += " (counted on; an index element hides index=" + Quoted(sound.indexText) + ")";
    } else {
        head += " (counted on)";
    }
    print(head);

    std::string selection =
        sound.play.index ? "plays with index " + std::to_string(*sound.play.index) : "NEVER PLAYS: " + sound.play.why;
    if (sound.nameQuery) {
        selection += "; name query: " + NameQueryText(*sound.nameQuery, sound.mainAnswer.value_or(""));
    }
    print("      " + selection);
    if (sound.play.lowestFree) {
        print("      hint: give it an index that no sound has; the lowest free one is index=\"" +
              std::to_string(*sound.play.lowestFree) + "\"");
    }

    if (sound.silent) print("      NO PHASE FILE: nothing plays");
    for (const PhaseFile& file : sound.files) {
        // fileWidth is the same for the whole release, so the results stand in one column: 6
        // blanks, 10 for the phase and, say, 14 for the name make 30.
        const std::string left = "      " + Padded(file.phase, 10) + Padded(QuotedName(file.file), fileWidth);
        // The printer adds the 6 leading blanks itself, so they are taken off here: 30 - 6 = 24
        // makes a long reason go on at column 30, under its first word.
        print(left + (file.reason ? "NOT PLAYED: " + *file.reason : "ok" + Figures(file)), left.size() - 6);
        // This line already begins with blanks up to that column; the further 6 are the length of
        // "hint: ", so its continuation stands under the hint's words.
        if (file.hint) print(std::string(left.size(), ' ') + "hint: " + *file.hint, 6);
    }
}

void PrintQueryFile(const QueryFile& queries, const Printer& print) {
    // A query file that did not load has no answers to list, so its detail takes their place.
    if (queries.failure) {
        print("  Name query, from " + queries.location + ": " + queries.failure->detail);
        return;
    }
    print("  Name query, from " + queries.location + ":" + (queries.answers.empty() ? " no sounds" : ""));
    for (const NameAnswer& answer : queries.answers) {
        std::string line = "    #" + std::to_string(answer.position);
        if (answer.line > 0) line += "  line " + std::to_string(answer.line);
        line += "  number " + std::to_string(answer.number) + ": " + NameQueryText(answer.selection, answer.main);
        print(line);
    }
}

void PrintRelease(const Release& release, const Printer& print) {
    print("");
    // A release that failed to load has no sounds to lay out; its block ends with the reason.
    if (release.failure) {
        PrintFailure(release, *release.failure, print);
        return;
    }
    print("Release " + release.name + ": " + Plural(static_cast<int>(release.sounds.size()), "sound", "sounds"));
    // The widest quoted name is found over all sounds before the first is printed, with 2 blanks
    // to part it from the result. Measuring per sound would shift the column from one sound to the
    // next.
    std::size_t fileWidth = 0;
    for (const Sound& sound : release.sounds) {
        for (const PhaseFile& file : sound.files) fileWidth = std::max(fileWidth, QuotedName(file.file).size() + 2);
    }
    for (const std::string& unused : release.unusedDefaults) print("  DEFAULT NOT USED: " + unused);
    // The same case that Release::Problems counts as one problem, so that the total at the end has
    // a line to explain it.
    if (release.sounds.empty()) print("  NO SOUND: there is no Sounds/Sound element; nothing plays");
    for (const Sound& sound : release.sounds) PrintSound(sound, fileWidth, print);
    if (release.queryFile) PrintQueryFile(*release.queryFile, print);
}

}  // namespace

void PrintText(const Report& report, std::FILE* stream) {
    const Printer print(stream);
    print("Checking " + report.folder1 + "/" + report.folder2 + "/" + report.config + " (prefix " + report.prefix +
          ") in " + report.root);
    PrintLocations(report, print);
    // Each topic needs a call here: findings of a topic not named would still count in the totals
    // below but would not be printed.
    PrintFindings(report, "location", "Where it lies:", print);
    PrintFindings(report, "text", "Mistakes in the file:", print);
    PrintFindings(report, "levels", "Levels and joins:", print);
    for (const Release& release : report.releases) PrintRelease(release, print);

    std::string names;
    for (const Release& release : report.releases) names += (names.empty() ? "" : " and ") + release.name;
    const int problems = report.Problems();
    const int warnings = report.Warnings();
    // Warnings do not make a report fail. This text begins with its own blank so that it can
    // follow either closing line, and is empty when there are none.
    const std::string warned = warnings == 0 ? "" : " " + Plural(warnings, "warning", "warnings") + " above.";
    if (problems == 0) {
        print("");
        print("Everything plays in release " + names + "." + warned);
        return;
    }
    std::string counts;
    // Releases without problems are listed too, as in "0 in release 1.3, 2 in release 1.4".
    for (const Release& release : report.releases) {
        if (!counts.empty()) counts += ", ";
        counts += std::to_string(release.Problems()) + " in release " + release.name;
    }
    int silencing = 0;
    // These are the findings that Report::Problems adds to the releases' problems, so the parts
    // give the total: 1 and 2 in the releases and 1 here print as "4 problems".
    for (const Finding& finding : report.findings) silencing += finding.severity == Severity::Error;
    if (silencing > 0) counts += ", " + std::to_string(silencing) + " in the text of the file";
    print("");
    print(Plural(problems, "problem", "problems") + ": " + counts + "." + warned);
}

void PrintSummary(const std::vector<Report>& reports, const std::vector<Skipped>& skipped, std::FILE* stream) {
    const Printer print(stream);
    int failing = 0;
    // A configuration counts once however many problems it has, and not at all for warnings alone.
    for (const Report& report : reports) failing += report.Problems() > 0;
    print("");
    for (const Skipped& skip : skipped) print("Not checked: " + QuotedName(skip.path) + ": " + skip.reason);
    std::string line = "Checked " + Plural(static_cast<int>(reports.size()), "configuration", "configurations") + ": ";
    // Without this case an empty folder would have no failing report and be told that everything
    // plays.
    if (reports.empty()) {
        line += "nothing to check.";
    } else {
        line += failing == 0 ? "everything plays." : std::to_string(failing) + " with problems.";
    }
    print(line);
}

}  // namespace tonwerk::tool::check
