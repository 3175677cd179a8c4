// The check report for people: one block per release, one short paragraph per sound.

#include <algorithm>
#include <string>

#include "tools/tonwerk/check_report.h"

namespace tonwerk::tool::check {
namespace {

std::string Plural(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

void PrintLocations(const Report& report, std::FILE* stream) {
    const Locations& places = report.locations;
    const std::size_t width = std::max(places.play.path.size(), places.query.path.size()) + 2;
    std::fprintf(stream, "  play location   %s%s\n", Padded(places.play.path, width).c_str(),
                 places.play.exists ? "exists" : "missing");
    std::string query = places.query.exists ? "exists" : "missing (the queries find nothing)";
    if (places.query.exists) {
        query += places.querySameAsPlay.value_or(false) ? ", the same as the play file"
                                                        : "; not the same as the play file (its answers are shown apart)";
    }
    std::fprintf(stream, "  query location  %s%s\n", Padded(places.query.path, width).c_str(), query.c_str());
    std::fprintf(stream, "  files folder    %s\n", places.files.c_str());
}

void PrintFailure(const Release& release, const LoadFailure& failure, std::FILE* stream) {
    std::fprintf(stream, "Release %s: %s\n", release.name.c_str(),
                 failure.kind == "no-sounds" ? "no sounds to play" : "the configuration does not load");
    if (!failure.title.empty()) {
        std::fprintf(stream, "  %s %s\n", failure.title.c_str(), failure.description.c_str());
        std::fprintf(stream, "  %s\n", failure.detail.c_str());
    } else {
        std::fprintf(stream, "  %s: %s\n", release.location.c_str(), failure.detail.c_str());
    }
}

std::string NameQueryText(const Selection& selection, const std::string& main) {
    return selection.index ? "index " + std::to_string(*selection.index) + " answers " + Quoted(main)
                           : "never (" + selection.why + ")";
}

void PrintSound(const Sound& sound, std::size_t fileWidth, std::FILE* stream) {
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
    std::fprintf(stream, "%s\n", head.c_str());

    std::string selection = sound.play.index ? "plays with index " + std::to_string(*sound.play.index)
                                             : "NEVER PLAYS: " + sound.play.why;
    if (sound.nameQuery) {
        selection += "; name query: " + NameQueryText(*sound.nameQuery, sound.mainAnswer.value_or(""));
    }
    std::fprintf(stream, "      %s\n", selection.c_str());

    if (sound.silent) std::fprintf(stream, "      NO PHASE FILE: nothing plays\n");
    for (const PhaseFile& file : sound.files) {
        std::fprintf(stream, "      %s%s%s\n", Padded(file.phase, 10).c_str(), Padded(file.file, fileWidth).c_str(),
                     file.reason ? ("NOT PLAYED: " + *file.reason).c_str() : "ok");
    }
}

void PrintQueryFile(const QueryFile& queries, std::FILE* stream) {
    std::fprintf(stream, "  Name query, from %s:", queries.location.c_str());
    if (queries.failure) {
        std::fprintf(stream, " %s\n", queries.failure->detail.c_str());
        return;
    }
    std::fprintf(stream, "%s\n", queries.answers.empty() ? " no sounds" : "");
    for (const NameAnswer& answer : queries.answers) {
        std::string line = "    #" + std::to_string(answer.position);
        if (answer.line > 0) line += "  line " + std::to_string(answer.line);
        line += "  number " + std::to_string(answer.number) + ": " + NameQueryText(answer.selection, answer.main);
        std::fprintf(stream, "%s\n", line.c_str());
    }
}

void PrintRelease(const Release& release, std::FILE* stream) {
    std::fprintf(stream, "\n");
    if (release.failure) {
        PrintFailure(release, *release.failure, stream);
        return;
    }
    std::fprintf(stream, "Release %s: %s\n", release.name.c_str(),
                 Plural(static_cast<int>(release.sounds.size()), "sound", "sounds").c_str());
    std::size_t fileWidth = 0;
    for (const Sound& sound : release.sounds) {
        for (const PhaseFile& file : sound.files) fileWidth = std::max(fileWidth, file.file.size() + 2);
    }
    for (const std::string& unused : release.unusedDefaults) {
        std::fprintf(stream, "  DEFAULT NOT USED: %s\n", unused.c_str());
    }
    if (release.sounds.empty()) std::fprintf(stream, "  NO SOUND: there is no Sounds/Sound element; nothing plays\n");
    for (const Sound& sound : release.sounds) PrintSound(sound, fileWidth, stream);
    if (release.queryFile) PrintQueryFile(*release.queryFile, stream);
}

}  // namespace

void PrintText(const Report& report, std::FILE* stream) {
    std::fprintf(stream, "Checking %s/%s/%s (prefix %s) in %s\n", report.folder1.c_str(), report.folder2.c_str(),
                 report.config.c_str(), report.prefix.c_str(), report.root.c_str());
    PrintLocations(report, stream);
    for (const Release& release : report.releases) PrintRelease(release, stream);

    std::string names;
    for (const Release& release : report.releases) names += (names.empty() ? "" : " and ") + release.name;
    const int problems = report.Problems();
    if (problems == 0) {
        std::fprintf(stream, "\nEverything plays in release %s.\n", names.c_str());
        return;
    }
    std::string counts;
    for (const Release& release : report.releases) {
        if (!counts.empty()) counts += ", ";
        counts += std::to_string(release.Problems()) + " in release " + release.name;
    }
    std::fprintf(stream, "\n%s: %s.\n", Plural(problems, "problem", "problems").c_str(), counts.c_str());
}

}  // namespace tonwerk::tool::check
