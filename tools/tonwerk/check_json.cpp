// The check report as one JSON document, for editors and build scripts.

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "tools/tonwerk/check_report.h"

namespace tonwerk::tool::check {
namespace {

// Just enough JSON: nested objects and arrays, two-space indentation, escaped texts.
class JsonWriter {
public:
    // The writer appends straight to the caller's string, so that string must outlive it.
    // PrintJson, PrintJsonAll and PrintJsonError declare it first for that reason.
    explicit JsonWriter(std::string& out) : out(out) {}

    // Each Begin must be matched by its own End. The stack remembers only whether a container is
    // still empty, not which bracket opened it, so closing an object with EndArray would write the
    // wrong bracket unnoticed.
    void BeginObject() { Open('{'); }
    void EndObject() { Close('}'); }
    void BeginArray() { Open('['); }
    void EndArray() { Close(']'); }

    // A key counts as an entry of the object, so it takes the comma and line break. Setting
    // afterKey then makes the next value skip both and stay on the key's line. Exactly one value
    // or container must follow each key.
    void Key(std::string_view name) {
        Separate();
        Escaped(name);
        out += ": ";
        afterKey = true;
    }
    void String(std::string_view text) {
        Separate();
        Escaped(text);
    }
    void Number(long long value) {
        Separate();
        out += std::to_string(value);
    }
    // A figure with a fixed number of decimals; JSON has no infinity, so none is written.
    void Real(double value, int decimals) {
        Separate();
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        out += text;
    }
    void Bool(bool value) {
        Separate();
        out += value ? "true" : "false";
    }
    void Null() {
        Separate();
        out += "null";
    }

    // Shorthands for a key and its value.
    void Field(std::string_view name, const std::string& text) { Key(name), String(text); }
    // Needed for string literals: a pointer converts to bool by a built-in conversion, which C++
    // prefers to building a std::string, so without this overload a literal would be written as
    // true.
    void Field(std::string_view name, const char* text) { Key(name), String(text); }
    void Field(std::string_view name, long long value) { Key(name), Number(value); }
    // Without this overload an int argument would be ambiguous, since long long and bool are
    // equally good conversions for it.
    void Field(std::string_view name, int value) { Key(name), Number(value); }
    void Field(std::string_view name, bool value) { Key(name), Bool(value); }
    // The key is written even when there is no value, with null in its place, so readers find the
    // same set of keys either way.
    void Maybe(std::string_view name, const std::optional<std::string>& text) {
        Key(name);
        text ? String(*text) : Null();
    }
    void Maybe(std::string_view name, const std::optional<long long>& value) {
        Key(name);
        value ? Number(*value) : Null();
    }

private:
    // Separate must run before the push, since the comma, line break and indentation of the
    // bracket belong to the enclosing container.
    void Open(char bracket) {
        Separate();
        out += bracket;
        empty.push_back(true);
    }
    // The flag is popped before the line break, so the closing bracket is indented like the line
    // that opened its container. A container with no entries gets no line break and comes out as
    // {} or [] on one line. There must be an open container, because back() on an empty vector is
    // undefined.
    void Close(char bracket) {
        const bool wasEmpty = empty.back();
        empty.pop_back();
        if (!wasEmpty) NewLine();
        out += bracket;
    }
    // The comma and line break before a value; none right after its key.
    void Separate() {
        // The flag is used up by the first value after the key. An array opened after a key
        // therefore starts on the key's line, while its elements are separated as usual.
        if (afterKey) {
            afterKey = false;
            return;
        }
        // The outermost value has no container around it and so gets neither comma nor line break.
        if (empty.empty()) return;
        // For two entries in an object at depth one, the first finds the flag true and writes only
        // a line break and two spaces. It clears the flag, so the second writes a comma first.
        if (!empty.back()) out += ',';
        empty.back() = false;
        NewLine();
    }
    void NewLine() {
        out += '\n';
        out.append(2 * empty.size(), ' ');
    }
    // A text that is not valid UTF-8 is read byte by byte as Latin-1, as the platform reads
    // such names, so that the document stays valid.
    void Escaped(std::string_view text) {
        const bool ascii =
            std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        // ASCII bytes mean the same in UTF-8 and Latin-1, so such a text is copied without the
        // round trip through wide characters.
        const std::string utf8 =
            ascii ? std::string(text) : tonwerk::platform::WideToUtf8(tonwerk::platform::MultiByteToWide(text));
        out += '"';
        for (std::size_t i = 0; i < utf8.size(); ++i) {
            const char c = utf8[i];
            // The C1 controls, which a terminal that shows the document may obey.
            if (static_cast<unsigned char>(c) == 0xC2 && i + 1 < utf8.size() &&
                static_cast<unsigned char>(utf8[i + 1]) >= 0x80 && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(utf8[++i]));
                out += escape;
                continue;
            }
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                    out += escape;
                } else {
                    out += c;
                }
            }
        }
        out += '"';
    }

    std::string& out;
    std::vector<bool> empty;  // per open container: nothing written in it yet
    // True only between a key and the value that belongs to it.
    bool afterKey = false;
};

void WritePlace(JsonWriter& json, std::string_view name, const Place& place) {
    json.Key(name);
    json.BeginObject();
    json.Field("path", place.path);
    json.Field("exists", place.exists);
    json.EndObject();
}

// A selection that found an index is written with that one key. Otherwise index is null and three
// more keys tell why, so readers must not expect takenBy, why or lowestFreeIndex beside a found
// index.
void WriteSelection(JsonWriter& json, std::string_view name, const Selection& selection) {
    json.Key(name);
    json.BeginObject();
    json.Maybe("index", selection.index);
    if (!selection.index) {
        json.Key("takenBy");
        // Zero or less means that there is no sound to name here, and becomes null.
        selection.takenBy > 0 ? json.Number(selection.takenBy) : json.Null();
        json.Field("why", selection.why);
        json.Maybe("lowestFreeIndex", selection.lowestFree);
    }
    json.EndObject();
}

// The figures of a file that plays: null when it was not measured. Decibels are null for a
// file of digital silence only.
void WriteLevels(JsonWriter& json, const std::optional<Levels>& levels) {
    json.Key("levels");
    if (!levels) {
        json.Null();
        return;
    }
    auto decibels = [&](std::string_view name, const std::optional<double>& value) {
        json.Key(name);
        value ? json.Real(*value, 1) : json.Null();
    };
    json.BeginObject();
    json.Key("seconds");
    json.Real(levels->seconds, 3);
    // The casts pick one Field overload; an unsigned int, for one, would fit int, long long and
    // bool equally well and not compile.
    json.Field("rate", static_cast<long long>(levels->rate));
    json.Field("channels", static_cast<int>(levels->channels));
    json.Field("bits", static_cast<int>(levels->bits));
    decibels("peakDb", levels->peakDb);
    decibels("rmsDb", levels->rmsDb);
    json.Key("leadingSilenceSeconds");
    json.Real(levels->leadingSilenceSeconds, 3);
    json.Key("trailingSilenceSeconds");
    json.Real(levels->trailingSilenceSeconds, 3);
    json.Field("clipRuns", static_cast<long long>(levels->clipRuns));
    json.Field("clippedSamples", static_cast<long long>(levels->clippedSamples));
    json.EndObject();
}

void WriteSound(JsonWriter& json, const Sound& sound) {
    json.BeginObject();
    json.Field("position", sound.position);
    json.Key("line");
    sound.line > 0 ? json.Number(sound.line) : json.Null();
    json.Key("column");
    sound.column > 0 ? json.Number(sound.column) : json.Null();
    json.Field("number", sound.number);
    json.Field("explicitIndex", sound.explicitIndex);
    json.Key("index");
    // An index given explicitly but empty is written as "", which keeps it apart from an index
    // that was not given, written as null.
    sound.explicitIndex || !sound.indexText.empty() ? json.String(sound.indexText) : json.Null();
    WriteSelection(json, "play", sound.play);
    // Both keys, nameQuery and main, are left out when no name query belongs to the sound. A query
    // without a main answer gives an empty main.
    if (sound.nameQuery) {
        WriteSelection(json, "nameQuery", *sound.nameQuery);
        json.Field("main", sound.mainAnswer.value_or(""));
    }
    json.Field("silent", sound.silent);
    json.Key("phases");
    json.BeginArray();
    for (const PhaseFile& file : sound.files) {
        json.BeginObject();
        json.Field("phase", file.phase);
        json.Field("file", file.file);
        json.Field("path", file.path);
        // A file plays exactly when no reason against it is recorded, so plays and a null reason
        // always agree.
        json.Field("plays", !file.reason);
        json.Maybe("reason", file.reason);
        json.Maybe("hint", file.hint);
        json.Field("line", file.line);
        json.Field("column", file.column);
        WriteLevels(json, file.levels);
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
}

// Writes its own key, so it must be called inside an open object. The title decides whether title
// and description appear, and only the kind "malformed" carries a position.
void WriteFailure(JsonWriter& json, const LoadFailure& failure) {
    json.Key("failure");
    json.BeginObject();
    json.Field("kind", failure.kind);
    if (!failure.title.empty()) {
        json.Field("title", failure.title);
        json.Field("description", failure.description);
    }
    json.Field("detail", failure.detail);
    if (failure.kind == "malformed") {
        json.Field("line", failure.line);
        json.Field("column", failure.column);
        // The key is already out, so both branches must write exactly one value: null, or an
        // object with the element and the place where it was opened.
        json.Key("unclosed");
        if (failure.unclosed.empty()) {
            json.Null();
        } else {
            json.BeginObject();
            json.Field("element", failure.unclosed);
            json.Field("line", failure.openedLine);
            json.Field("column", failure.openedColumn);
            json.EndObject();
        }
    }
    json.Maybe("hint", failure.hint);
    json.EndObject();
}

void WriteQueryFile(JsonWriter& json, const QueryFile& queries) {
    json.Key("queryFile");
    json.BeginObject();
    json.Field("location", queries.location);
    json.Field("loaded", !queries.failure);
    // The failure key exists only if loading failed, while the sounds array is written in either
    // case, possibly empty.
    if (queries.failure) WriteFailure(json, *queries.failure);
    json.Key("sounds");
    json.BeginArray();
    for (const NameAnswer& answer : queries.answers) {
        json.BeginObject();
        json.Field("position", answer.position);
        json.Key("line");
        answer.line > 0 ? json.Number(answer.line) : json.Null();
        json.Field("number", answer.number);
        WriteSelection(json, "nameQuery", answer.selection);
        json.Field("main", answer.main);
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
}

void WriteRelease(JsonWriter& json, const Release& release) {
    json.BeginObject();
    json.Field("release", release.name);
    json.Field("location", release.location);
    json.Field("loaded", !release.failure);
    json.Field("problems", release.Problems());
    if (release.failure) WriteFailure(json, *release.failure);
    json.Key("sounds");
    json.BeginArray();
    for (const Sound& sound : release.sounds) WriteSound(json, sound);
    json.EndArray();
    // Without a query file the key is missing altogether rather than null.
    if (release.queryFile) WriteQueryFile(json, *release.queryFile);
    json.Key("unusedDefaults");
    json.BeginArray();
    for (const std::string& unused : release.unusedDefaults) json.String(unused);
    json.EndArray();
    json.EndObject();
}

void WriteFinding(JsonWriter& json, const Finding& finding) {
    json.BeginObject();
    json.Field("path", finding.path);
    json.Field("line", finding.line);
    json.Field("column", finding.column);
    json.Field("severity", SeverityName(finding.severity));
    json.Field("topic", finding.topic);
    json.Field("message", finding.message);
    json.Key("releases");
    json.BeginArray();
    for (const std::string& release : finding.releases) json.String(release);
    json.EndArray();
    // Derived from the severity: true for errors, false for anything milder.
    json.Field("silencesASound", finding.severity == Severity::Error);
    json.Maybe("suggestion", finding.suggestion);
    json.EndObject();
}

// Writes a bare object without a key, which lets it serve both as the whole document and as an
// element of the configurations array.
void WriteReport(JsonWriter& json, const Report& report) {
    json.BeginObject();
    json.Field("prefix", report.prefix);
    json.Field("folder1", report.folder1);
    json.Field("folder2", report.folder2);
    json.Field("config", report.config);
    json.Field("root", report.root);
    json.Key("locations");
    json.BeginObject();
    WritePlace(json, "play", report.locations.play);
    WritePlace(json, "query", report.locations.query);
    json.Key("querySameAsPlay");
    // Three outcomes: true, false, or null when no comparison result is present.
    report.locations.querySameAsPlay ? json.Bool(*report.locations.querySameAsPlay) : json.Null();
    json.Key("notCompared");
    report.locations.notCompared.empty() ? json.Null() : json.String(report.locations.notCompared);
    json.Field("files", report.locations.files);
    json.EndObject();
    json.Key("findings");
    json.BeginArray();
    for (const Finding& finding : report.findings) WriteFinding(json, finding);
    json.EndArray();
    json.Key("releases");
    json.BeginArray();
    for (const Release& release : report.releases) WriteRelease(json, release);
    json.EndArray();
    json.Field("problems", report.Problems());
    json.Field("warnings", report.Warnings());
    // Warnings do not count here: a report with no problems and three warnings is still ok.
    json.Field("ok", report.Problems() == 0);
    json.EndObject();
}

// Call this only after the last container is closed. The document is complete in memory by then
// and goes out in a single write, ending in a line break.
void Flush(std::string& out, std::FILE* stream) {
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stream);
}

}  // namespace

void PrintJson(const Report& report, std::FILE* stream) {
    std::string out;
    JsonWriter json(out);
    WriteReport(json, report);
    Flush(out, stream);
}

void PrintJsonAll(const std::vector<Report>& reports, const std::vector<Skipped>& skipped, std::FILE* stream) {
    std::string out;
    JsonWriter json(out);
    json.BeginObject();
    json.Key("configurations");
    json.BeginArray();
    int problems = 0;
    for (const Report& report : reports) {
        WriteReport(json, report);
        // Only problems are summed over the reports; warnings stay in the report they belong to.
        problems += report.Problems();
    }
    json.EndArray();
    json.Key("skipped");
    json.BeginArray();
    for (const Skipped& skip : skipped) {
        json.BeginObject();
        json.Field("path", skip.path);
        json.Field("reason", skip.reason);
        json.EndObject();
    }
    json.EndArray();
    json.Field("problems", problems);
    // At least one configuration must have been checked. With no reports and two skipped entries,
    // problems is 0 but ok is false.
    json.Field("ok", problems == 0 && !reports.empty());
    json.EndObject();
    Flush(out, stream);
}

// Carries ok like the other two documents, so a script can test that one key whichever it
// receives.
void PrintJsonError(const std::string& message, std::FILE* stream) {
    std::string out;
    JsonWriter json(out);
    json.BeginObject();
    json.Field("error", message);
    json.Field("ok", false);
    json.EndObject();
    Flush(out, stream);
}

}  // namespace tonwerk::tool::check
