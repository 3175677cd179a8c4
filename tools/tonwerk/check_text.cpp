// The check report for people: the mistakes in the file, then one block per release, one
// short paragraph per sound. On a terminal long lines wrap at blanks; nothing is cut.

#include <algorithm>
#include <string>

#include "tools/tonwerk/check_report.h"
#include "tools/tonwerk/printable.h"
#include "tools/tonwerk/text_layout.h"

namespace tonwerk::tool::check {
namespace {

std::string Plural(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// Writes one line, wrapped to the terminal's width with the continuation indented.
class Printer {
public:
    explicit Printer(std::FILE* stream) : stream(stream), width(WrapWidth(stream)) {}

    void operator()(const std::string& line, std::size_t hangingIndent = 4) const {
        const std::size_t lead = line.find_first_not_of(' ');
        const std::string indent((lead == std::string::npos ? 0 : lead) + hangingIndent, ' ');
        std::fprintf(stream, "%s\n", Wrapped(line, width, indent).c_str());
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
    std::string query = places.query.exists ? "exists" : "missing (the queries find nothing)";
    if (places.query.exists) {
        query += places.querySameAsPlay.value_or(false)
                     ? ", the same as the play file"
                     : "; not the same as the play file (its answers are shown apart)";
    }
    print("  query location  " + Padded(ShownPath(places.query.path), width) + query, 16);
    print("  files folder    " + ShownPath(places.files), 16);
}

void PrintFindings(const Report& report, const Printer& print) {
    if (report.findings.empty()) return;
    print("");
    print("Mistakes in the file:");
    for (const Finding& finding : report.findings) {
        const std::string where = finding.path == report.locations.play.path ? "" : finding.path + ":";
        print("  " + where + std::to_string(finding.line) + ":" + std::to_string(finding.column) + ": " +
              SeverityName(finding.severity) + ": " + finding.message + Consequence(finding));
    }
}

void PrintFailure(const Release& release, const LoadFailure& failure, const Printer& print) {
    print("Release " + release.name + ": " +
          (failure.kind == "no-sounds" ? "no sounds to play" : "the configuration does not load"));
    if (!failure.title.empty()) {
        print("  " + failure.title + " " + failure.description);
        print("  " + failure.detail);
    } else {
        print("  " + release.location + ": " + failure.detail);
    }
    if (failure.hint) print("  hint: " + *failure.hint);
}

std::string NameQueryText(const Selection& selection, const std::string& main) {
    return selection.index ? "index " + std::to_string(*selection.index) + " answers " + Quoted(main)
                           : "never (" + selection.why + ")";
}

void PrintSound(const Sound& sound, std::size_t fileWidth, const Printer& print) {
    std::string head = "  #" + std::to_string(sound.position);
    if (sound.line > 0) head += "  line " + std::to_string(sound.line);
    head += "  number " + std::to_string(sound.number);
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

    if (sound.silent) print("      NO PHASE FILE: nothing plays");
    for (const PhaseFile& file : sound.files) {
        const std::string left = "      " + Padded(file.phase, 10) + Padded(QuotedName(file.file), fileWidth);
        print(left + (file.reason ? "NOT PLAYED: " + *file.reason : "ok"), left.size() - 6);
        if (file.hint) print(std::string(left.size(), ' ') + "hint: " + *file.hint, 6);
    }
}

void PrintQueryFile(const QueryFile& queries, const Printer& print) {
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
    if (release.failure) {
        PrintFailure(release, *release.failure, print);
        return;
    }
    print("Release " + release.name + ": " + Plural(static_cast<int>(release.sounds.size()), "sound", "sounds"));
    std::size_t fileWidth = 0;
    for (const Sound& sound : release.sounds) {
        for (const PhaseFile& file : sound.files) fileWidth = std::max(fileWidth, QuotedName(file.file).size() + 2);
    }
    for (const std::string& unused : release.unusedDefaults) print("  DEFAULT NOT USED: " + unused);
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
    PrintFindings(report, print);
    for (const Release& release : report.releases) PrintRelease(release, print);

    std::string names;
    for (const Release& release : report.releases) names += (names.empty() ? "" : " and ") + release.name;
    const int problems = report.Problems();
    const int warnings = report.Warnings();
    const std::string warned = warnings == 0 ? "" : " " + Plural(warnings, "warning", "warnings") + " above.";
    if (problems == 0) {
        print("");
        print("Everything plays in release " + names + "." + warned);
        return;
    }
    std::string counts;
    for (const Release& release : report.releases) {
        if (!counts.empty()) counts += ", ";
        counts += std::to_string(release.Problems()) + " in release " + release.name;
    }
    int silencing = 0;
    for (const Finding& finding : report.findings) silencing += finding.severity == Severity::Error;
    if (silencing > 0) counts += ", " + std::to_string(silencing) + " in the text of the file";
    print("");
    print(Plural(problems, "problem", "problems") + ": " + counts + "." + warned);
}

void PrintSummary(const std::vector<Report>& reports, const std::vector<Skipped>& skipped, std::FILE* stream) {
    const Printer print(stream);
    int failing = 0;
    for (const Report& report : reports) failing += report.Problems() > 0;
    print("");
    for (const Skipped& skip : skipped) print("Not checked: " + QuotedName(skip.path) + ": " + skip.reason);
    std::string line = "Checked " + Plural(static_cast<int>(reports.size()), "configuration", "configurations") + ": ";
    if (reports.empty()) {
        line += "nothing to check.";
    } else {
        line += failing == 0 ? "everything plays." : std::to_string(failing) + " with problems.";
    }
    print(line);
}

}  // namespace tonwerk::tool::check
