// The report of "tonwerk check": what each release makes of one sound configuration. Built
// by check.cpp from the releases' own code, printed as text (check_text.cpp) or as JSON
// (check_json.cpp); the printers only format what is here.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/tonwerk/levels.h"

namespace tonwerk::tool::check {

// A configuration file as release 1.3's formats name it, and whether it is there.
struct Place {
    std::string path;  // as formatted, forward slashes; empty when the text does not fit
    bool exists = false;
};

struct Locations {
    Place play;   // what merrow_PlaySoundFile reads
    Place query;  // what the four queries of release 1.3 read
    std::string files;
    // Set when both files exist and load: whether the query file holds the same document as the
    // play file. When they exist but cannot be compared, why not.
    std::optional<bool> querySameAsPlay;
    std::string notCompared;
};

// Why a configuration gave no sounds at all.
struct LoadFailure {
    std::string kind;   // "missing", "unreadable", "malformed", "no-sounds", "too-long"
    std::string title;  // the release's own error texts (release 1.4 has none: empty)
    std::string description;
    std::string detail;  // what the tool adds: the parser's message, the root's name
    int line = 0;        // malformed: where the parser stopped, from 1
    int column = 0;
    // malformed, when an element was never closed: its name and where it was opened.
    std::string unclosed;
    int openedLine = 0;
    int openedColumn = 0;
    std::optional<std::string> hint;  // missing: what the author probably meant
};

struct PhaseFile {
    std::string phase;                  // "PrePre" ... "PostPost"
    std::string file;                   // as the configuration names it
    std::string path;                   // files folder and file, as the release joins them
    std::optional<std::string> reason;  // nothing: the release plays it
    std::optional<std::string> hint;    // with a reason: what would fix it
    int line = 0;                       // of the attribute or element that names the file
    int column = 0;
    std::optional<Levels> levels;  // when it plays and could be measured
};

// How a number reaches a sound through one selection rule.
struct Selection {
    std::optional<long long> index;  // the index that selects this sound; nothing: none does
    int takenBy = 0;                 // when none: the sound (from 1) that the number selects instead, 0 none
    std::string why;                 // when none: in words
    // When another sound takes the number: the lowest number from 0 that no sound carries.
    std::optional<long long> lowestFree;
};

struct Sound {
    int position = 0;  // in document order, from 1
    int line = 0;      // of its element; 0 when unknown
    int column = 0;
    std::ptrdiff_t offset = -1;  // of its element in the parsed document, to find it again
    long long number = 0;
    bool explicitIndex = false;
    std::string indexText;  // the index attribute as written, when there is one (counted or not)
    Selection play;
    // Release 1.3, when the query file holds the same as the play file: how the name query
    // reaches this sound, and merrow_GetSoundFileNameOfSlot's text for it.
    std::optional<Selection> nameQuery;
    std::optional<std::string> mainAnswer;
    std::vector<PhaseFile> files;  // the non-empty phases, in slot order
    bool silent = false;           // selected, but no phase has a file
};

// Release 1.3's name query for one sound of the file the queries read.
struct NameAnswer {
    int position = 0;
    int line = 0;
    long long number = 0;
    Selection selection;
    std::string main;  // merrow_GetSoundFileNameOfSlot's text when selected
};

// The file the queries read, when it is not the same as the play file.
struct QueryFile {
    std::string location;
    std::optional<LoadFailure> failure;
    std::vector<NameAnswer> answers;
};

// A mistake in the text of a configuration that the releases pass over in silence: a name
// no release reads, an index that cannot be read, a query answer that misleads a script.
enum class Severity { Error, Warning };  // an error silences a sound

struct Finding {
    std::string path;  // the configuration's location text
    int line = 0;      // of the element or attribute itself, from 1
    int column = 0;
    Severity severity = Severity::Warning;
    std::string message;                    // what is wrong, and what the releases make of it
    std::vector<std::string> releases;      // the releases it affects
    std::optional<std::string> suggestion;  // the name that was probably meant
    std::string effect;                     // what it costs, when not the severity's usual words
    // What it is about: "text" (a mistake in the text), "levels" (what a sound file holds),
    // "location" (where the configuration lies).
    std::string topic = "text";
};

const char* SeverityName(Severity severity);
// " (release 1.3 and 1.4: a sound stops playing)" and the like.
std::string Consequence(const Finding& finding);

struct Release {
    std::string name;      // "1.3", "1.4"
    std::string location;  // the play location this release formats
    std::optional<LoadFailure> failure;
    std::vector<Sound> sounds;
    std::optional<QueryFile> queryFile;  // release 1.3, when the queries read another content
    // Phase defaults written only in the form the other release reads: the file they name
    // never plays in this release.
    std::vector<std::string> unusedDefaults;
    std::vector<std::pair<int, int>> unusedDefaultPlaces;  // line and column of each phase element

    // Things that would not play: a failed load, a file without sounds, each sound no index
    // selects, each silent sound, each file the release refuses and each unused default.
    int Problems() const;
};

struct Report {
    std::string prefix;
    std::string folder1;
    std::string folder2;
    std::string config;
    std::string root;  // the folder that holds Assets, absolute
    Locations locations;
    std::vector<Release> releases;
    std::vector<Finding> findings;  // in the order of the file, per file
    std::string shownRoot;          // how paths in --format=lines begin: the root as the user gave it

    // Problems of the releases, and the findings that silence a sound.
    int Problems() const;
    int Warnings() const;
};

// A file that a check of a folder passed over, and why.
struct Skipped {
    std::string path;
    std::string reason;
};

// Several configurations (a folder) as one JSON document; a failure of the command as one.
void PrintJsonAll(const std::vector<Report>& reports, const std::vector<Skipped>& skipped, std::FILE* stream);
void PrintJsonError(const std::string& message, std::FILE* stream);
// After the reports of a folder: how many were checked, which have problems, what was skipped.
void PrintSummary(const std::vector<Report>& reports, const std::vector<Skipped>& skipped, std::FILE* stream);

// One line per finding and per problem, "path:line:column: severity: message".
void PrintLines(const Report& report, std::FILE* stream);

void PrintText(const Report& report, std::FILE* stream);
void PrintJson(const Report& report, std::FILE* stream);

}  // namespace tonwerk::tool::check
