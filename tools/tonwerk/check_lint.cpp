/*
 * Checks the names and index values of a sound configuration against what releases 1.3 and 1.4
 * read from it. Lint parses the text with pugixml and walks the tree with a table of names for
 * each kind of element; a name missing from its table is reported as misspelt, misplaced or
 * unknown, together with what that costs the listener. The tables record for each name which
 * release reads it, so a finding can apply to one release alone. The encoding and the root element
 * are checked before the walk, and all findings are sorted by position at the end. A text that
 * does not parse gives no findings here.
 */
#include "tools/tonwerk/check_lint.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include <pugixml.hpp>

#include "release13/config/SoundConfiguration.h"
#include "release14/SoundConfiguration.h"
#include "tools/tonwerk/nearest_name.h"

namespace tonwerk::tool::check {
namespace {

// ---------------------------------------------------------------- the releases' names

// What a name does for the sound that is played, to say what its misspelling costs.
enum class Role { Sounds, Sound, PhaseDefault, DefaultFile, Index, PhaseFile, NoEffect };

// A name may be read by one release and not the other. The role belongs to the name at its place,
// so "index" has an effect as an attribute of Sound and none as an element in it.
struct Name {
    std::string name;
    bool release13;
    bool release14;
    Role role;
    std::string phase = {};  // PhaseDefault, PhaseFile: the phase's name
};

// The values serve as positions in the table that NamesOf builds, and its loop ends at Unread; a
// new kind has to go before Unread or it gets no entry.
enum class Kind { Root, Sounds, Phase, Sound, ReverbEffects, ReverbEffect, Positions, Position, Unread };

// The two element lists run in parallel: Walk takes the position of a name in one to find its kind
// in the other, so each push to elements needs its push to kinds.
struct Names {
    std::vector<Name> elements;  // children that a release reads, and the kind each is
    std::vector<Kind> kinds;     // one per element
    std::vector<Name> attributes;
};

// Reverb slots and positions are written under Sounds in the example and in release 1.4's
// queries, directly under the root in release 1.3's table; neither release plays them, so
// both places are taken.
void AddNoEffectGroups(Names& names) {
    names.elements.push_back({"ReverbEffects", true, true, Role::NoEffect});
    names.kinds.push_back(Kind::ReverbEffects);
    names.elements.push_back({"Positions", true, true, Role::NoEffect});
    names.kinds.push_back(Kind::Positions);
}

// Gives the names read directly inside one kind of element. Kinds that read no names, such as
// Unread, get empty lists.
Names BuildNamesOf(Kind kind) {
    Names names;
    switch (kind) {
    case Kind::Root:
        names.elements.push_back({"Sounds", true, true, Role::Sounds});
        names.kinds.push_back(Kind::Sounds);
        AddNoEffectGroups(names);
        break;
    case Kind::Sounds:
        // Both releases' tables are compared slot by slot: a phase counts for release 1.4 only if
        // it is spelt alike in the same slot. Release 1.4's table must therefore have at least as
        // many slots as release 1.3's.
        for (std::size_t slot = 0; slot < release13::kPhaseCount; ++slot) {
            const std::string phase = release13::kPhaseElementNames[slot];
            const bool in14 = phase == release14::kPhaseElementNames[slot];
            names.elements.push_back({phase, true, in14, Role::PhaseDefault, phase});
            names.kinds.push_back(Kind::Phase);
        }
        names.elements.push_back({"Sound", true, true, Role::Sound});
        names.kinds.push_back(Kind::Sound);
        AddNoEffectGroups(names);
        break;
    case Kind::Phase:
        // Release 1.3 reads the default from the attribute, release 1.4 from the element.
        names.attributes.push_back({"file", true, false, Role::DefaultFile});
        names.elements.push_back({"file", false, true, Role::DefaultFile});
        names.kinds.push_back(Kind::Unread);
        break;
    case Kind::Sound:
        names.attributes.push_back({"index", true, true, Role::Index});
        for (std::size_t slot = 0; slot < release13::kPhaseCount; ++slot) {
            const std::string attribute = release13::kPhaseAttributeNames[slot];
            const bool in14 = attribute == release14::kPhaseAttributeNames[slot];
            // The name is the attribute's, but the phase stored with it is the element's name, so
            // that messages about defaults and about a sound's own files name the phase alike.
            names.attributes.push_back({attribute, true, in14, Role::PhaseFile, release13::kPhaseElementNames[slot]});
        }
        names.attributes.push_back({"reverb", true, true, Role::NoEffect});
        names.attributes.push_back({"position", true, true, Role::NoEffect});
        // Release 1.3's lookups prefer a child element to an attribute of the same name. A
        // misspelt one changes nothing: the attribute counts again.
        names.elements.push_back({"index", true, false, Role::NoEffect});
        names.kinds.push_back(Kind::Unread);
        names.elements.push_back({"main", true, false, Role::NoEffect});
        names.kinds.push_back(Kind::Unread);
        break;
    case Kind::ReverbEffects:
        names.elements.push_back({"ReverbEffect", true, true, Role::NoEffect});
        names.kinds.push_back(Kind::ReverbEffect);
        break;
    case Kind::ReverbEffect:
        names.attributes.push_back({"slot", true, true, Role::NoEffect});
        names.attributes.push_back({"inheritFromSlot", true, true, Role::NoEffect});
        break;
    case Kind::Positions:
        names.elements.push_back({"Position", true, true, Role::NoEffect});
        names.kinds.push_back(Kind::Position);
        break;
    case Kind::Position:
        names.attributes.push_back({"name", true, true, Role::NoEffect});
        break;
    case Kind::Unread:
        break;
    }
    return names;
}

// The names of each kind, built once: a file of many elements asks for them at each one.
const Names& NamesOf(Kind kind) {
    static const std::vector<Names> all = [] {
        std::vector<Names> names;
        for (int k = 0; k <= static_cast<int>(Kind::Unread); ++k) names.push_back(BuildNamesOf(static_cast<Kind>(k)));
        return names;
    }();
    return all[static_cast<std::size_t>(kind)];
}

// Null for the root, for phases and for Unread, whose elements have no single fixed name; callers
// must handle that or pass none of these kinds.
const char* ElementNameOf(Kind kind) {
    switch (kind) {
    case Kind::Sounds:
        return "Sounds";
    case Kind::Sound:
        return "Sound";
    case Kind::ReverbEffects:
        return "ReverbEffects";
    case Kind::ReverbEffect:
        return "ReverbEffect";
    case Kind::Positions:
        return "Positions";
    case Kind::Position:
        return "Position";
    default:
        return nullptr;
    }
}

// Any release other than "1.3" is taken as 1.4.
bool Reads(const Name& name, const std::string& release) { return release == "1.3" ? name.release13 : name.release14; }

// Exact and case-sensitive. The pointer leads into the given vector, and Walk relies on that to
// work out the position of the name.
const Name* Find(const std::vector<Name>& names, const std::string& wanted) {
    for (const Name& name : names) {
        if (name.name == wanted) return &name;
    }
    return nullptr;
}

// Where a name that is misplaced belongs: the element kinds that read it as a child.
std::optional<std::string> HomeOf(const std::string& element) {
    // The first kind that reads the name wins: ReverbEffects is read under the root and under
    // Sounds, and is said to belong in the root element. "file", "index" and "main" have no home
    // here, because phases and sounds are not searched. Each kind listed besides Root needs a name
    // in ElementNameOf, since a null pointer must not be added to a string.
    for (const Kind kind : {Kind::Root, Kind::Sounds, Kind::ReverbEffects, Kind::Positions}) {
        const Names& names = NamesOf(kind);
        if (Find(names.elements, element))
            return kind == Kind::Root ? std::string("the root element") : std::string("<") + ElementNameOf(kind) + ">";
    }
    return std::nullopt;
}

// Gives a clause in lower case, which Unknown turns into a sentence of its own. numberText is
// empty or brings its own leading space: " as number 3" gives "the sound is counted on as number 3
// instead".
std::string Cost(const Name& meant, const std::string& numberText) {
    switch (meant.role) {
    case Role::Sounds:
        return "no sound of the file plays";
    case Role::Sound:
        return "it is no sound: it never plays, and the sounds after it are counted without it";
    case Role::PhaseDefault:
        return "the default " + meant.phase + " file is not used";
    case Role::DefaultFile:
        return "this default names no file";
    case Role::Index:
        return "the sound is counted on" + numberText + " instead";
    case Role::PhaseFile:
        return "the sound's own " + meant.phase + " file is not used";
    case Role::NoEffect:
        break;
    }
    return "nothing that plays depends on it";
}

// ---------------------------------------------------------------- walking the document

class Linter {
public:
    Linter(const std::string& location, const std::string& bytes, const TextPositions& positions,
           const std::vector<std::string>& releases, const NumberOf& numberOf)
        : location(location), bytes(bytes), positions(positions), releases(releases), numberOf(numberOf) {}

    // Good for one call, since the findings are moved out at the end. The sort is needed because
    // the encoding check can point anywhere in the text yet runs first; findings at the same place
    // keep the order in which they were made.
    std::vector<Finding> Run() {
        pugi::xml_document document;
        if (!document.load_buffer(bytes.data(), bytes.size())) return {};
        const pugi::xml_node root = document.document_element();
        if (!root) return {};
        CheckEncoding();
        CheckRoot(root);
        Walk(root, Kind::Root);
        std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
            return a.line != b.line ? a.line < b.line : a.column < b.column;
        });
        return std::move(findings);
    }

private:
    bool InScope(const std::string& release) const {
        return std::find(releases.begin(), releases.end(), release) != releases.end();
    }

    // Sets path and position only; severity, releases and message are up to the caller. The offset
    // counts in the text that the positions were made from.
    Finding At(std::ptrdiff_t offset) const {
        Finding finding;
        finding.path = location;
        positions.Place(offset, finding.line, finding.column);
        return finding;
    }

    // "number N", or "number N in release 1.3 and M in release 1.4" when the releases differ.
    std::string NumberPhrase(const pugi::xml_node& sound, const std::vector<std::string>& affected) const {
        std::vector<std::pair<std::string, long long>> numbers;
        for (const std::string& release : affected) {
            if (const std::optional<long long> number = numberOf(release, sound.offset_debug())) {
                numbers.emplace_back(release, *number);
            }
        }
        if (numbers.empty()) return "";
        const bool same = std::all_of(numbers.begin(), numbers.end(),
                                      [&](const auto& entry) { return entry.second == numbers[0].second; });
        if (same) return "number " + std::to_string(numbers[0].second);
        std::string text = "number";
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            text += std::string(i == 0 ? " " : " and ") + std::to_string(numbers[i].second) + " in release " +
                    numbers[i].first;
        }
        return text;
    }

    // A file saved in Latin-1 or Windows-1252 without saying so is read as UTF-8.
    void CheckEncoding() {
        const ParsedText parsed = AsParsed(bytes);
        // In any other encoding the parsed text was converted first, so its bytes are no longer
        // those of the file.
        if (parsed.encoding != "UTF-8") return;
        const std::optional<std::size_t> invalid = FirstInvalidUtf8(parsed.utf8);
        if (!invalid) return;
        char byte[8];
        // The cast keeps a byte above 0x7F from being widened as a negative number: 0xE4 has to
        // print as "0xE4", which with its terminator takes five of the eight characters.
        std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(parsed.utf8[*invalid]));
        Finding finding = At(static_cast<std::ptrdiff_t>(*invalid));
        finding.severity = Severity::Warning;
        finding.releases = releases;
        finding.message = std::string("the file is read as UTF-8, but the byte ") + byte +
                          " here is no UTF-8: it was saved in another encoding, such as Latin-1 (lines and "
                          "columns here count each byte as a letter). Save it as UTF-8, or name its encoding "
                          "in its first line: <?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
        finding.effect = "a name with such a letter may not match its file";
        findings.push_back(std::move(finding));
    }

    void CheckRoot(const pugi::xml_node& root) {
        // The comparison is exact, so <tonwerk> is reported too. With release 1.4 outside the
        // check, any root name passes.
        if (!InScope("1.4") || std::strcmp(root.name(), "Tonwerk") == 0) return;
        // pugixml gives the offset of the element's name; one less is the opening bracket.
        Finding finding = At(root.offset_debug() - 1);
        finding.severity = Severity::Error;
        finding.releases = {"1.4"};
        finding.suggestion = NearestName(root.name(), {"Tonwerk"});
        finding.message = std::string("the root element is <") + root.name() + ">; release 1.4 reads only <Tonwerk>" +
                          (finding.suggestion ? ", did you mean \"Tonwerk\"? No" : "; no") + " sound of the file plays";
        findings.push_back(std::move(finding));
    }

    // One name that no release reads at its place, with the name each release would read.
    void Unknown(const std::string& what, const std::string& name, const std::string& where,
                 const std::vector<Name>& known, std::ptrdiff_t offset, const pugi::xml_node& sound) {
        Finding finding = At(offset);
        const Name* meant = nullptr;
        std::vector<std::string> candidates13, candidates14;
        for (const Name& candidate : known) {
            (candidate.release13 ? candidates13 : candidates14).push_back(candidate.name);
            // The line above puts a name that both releases read into the 1.3 list only, so it is
            // added to the 1.4 list here. The attribute "file" of a phase ends up in the first
            // list alone, the element "file" in the second alone.
            if (candidate.release13 && candidate.release14) candidates14.push_back(candidate.name);
        }
        const std::optional<std::string> home = what == "element" ? HomeOf(name) : std::nullopt;
        for (const std::string& release : releases) {
            if (home) break;  // a name of the format, in the wrong place
            const std::optional<std::string> nearest =
                NearestName(name, release == "1.3" ? candidates13 : candidates14);
            if (!nearest) continue;
            finding.releases.push_back(release);
            // The first release with a similar name decides which name the message suggests; later
            // ones are still added to the releases concerned.
            if (!meant) meant = Find(known, *nearest);
        }
        // A misspelling of a name that only a release outside the check reads is not this
        // check's business.
        std::vector<std::string> all;
        for (const Name& candidate : known) all.push_back(candidate.name);
        // For example, with release 1.4 alone in the check, a phase has no attribute candidates.
        // If NearestName matches a misspelt attribute to release 1.3's "file", the finding is
        // dropped without a word.
        if (!meant && !home && NearestName(name, all)) return;
        std::string message = "unknown " + what + " \"" + name + "\" " + where;
        if (meant) {
            finding.suggestion = meant->name;
            message += ", did you mean \"" + meant->name + "\"?";
            // The number matters for a misspelt index alone, as the sound then plays under the
            // number that counting gives it.
            const std::string number = sound && meant->role == Role::Index ? NumberPhrase(sound, finding.releases) : "";
            std::string cost = Cost(*meant, number.empty() ? "" : " as " + number);
            cost[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(cost[0])));
            message += " " + cost;
            bool plays = false;
            // An error needs a release among those concerned that reads the intended name and
            // plays something by it. A misspelt "reverb" has no effect on what plays, so it stays
            // a warning.
            for (const std::string& release : finding.releases)
                plays = plays || (Reads(*meant, release) && meant->role != Role::NoEffect);
            finding.severity = plays ? Severity::Error : Severity::Warning;
        } else if (home) {
            message = "<" + name + "> is not read " + where + "; it belongs in " + *home;
            finding.releases = releases;
            finding.severity = Severity::Error;
        } else {
            message += "; no release reads it";
            // The severity stays at the default of Finding in this case.
            finding.releases = releases;
        }
        finding.message = message;
        findings.push_back(std::move(finding));
    }

    // Goes depth first: the attributes of an element, then its children, each with the kind that
    // the table gives it.
    void Walk(const pugi::xml_node& element, Kind kind) {
        if (kind == Kind::Unread) return;  // only its text is read, if anything
        const Names& names = NamesOf(kind);
        const std::string where =
            kind == Kind::Root
                ? "under the root element"
                : std::string("in <") + (ElementNameOf(kind) ? ElementNameOf(kind) : element.name()) + ">";
        const pugi::xml_node sound = kind == Kind::Sound ? element : pugi::xml_node();
        // pugixml keeps no offsets for attributes, so they are found again in the text and matched
        // to the parsed attributes by their order.
        const std::vector<std::ptrdiff_t> offsets = AttributeOffsets(positions.Text(), element.offset_debug());
        std::size_t i = 0;
        for (const pugi::xml_attribute attribute : element.attributes()) {
            // The scan can stop early and give fewer offsets than there are attributes; the rest
            // are placed at the element's name.
            const std::ptrdiff_t offset = i < offsets.size() ? offsets[i] : element.offset_debug();
            // Counted before any attribute is skipped, or those after a skipped one would get the
            // wrong offsets.
            ++i;
            const std::string name = attribute.name();
            // Attributes of the root are not checked, nor are namespace declarations and names
            // with a prefix.
            if (kind == Kind::Root || name.rfind("xmlns", 0) == 0 || name.find(':') != std::string::npos) continue;
            if (!Find(names.attributes, name)) {
                Unknown("attribute", name, "on <" + std::string(element.name()) + ">", names.attributes, offset, sound);
            } else if (kind == Kind::Sound && name == "index") {
                CheckIndexValue(element, attribute, offset);
            }
        }
        for (const pugi::xml_node child : element.children()) {
            // Text and comments are children too in pugixml; they have no name to look up.
            if (child.type() != pugi::node_element) continue;
            const std::string name = child.name();
            const Name* known = Find(names.elements, name);
            if (!known) {
                Unknown("element", name, where, names.elements, child.offset_debug() - 1, sound);
                // What lies inside an unknown element is not walked, so a misspelt <Sounds> gives
                // one finding rather than one for every name below it.
                continue;
            }
            if (kind == Kind::Sound && name == "index") CheckIndexElement(element, child);
            // The pointer from Find lies within names.elements, so the difference is its position,
            // and the same position in kinds tells how to read the child.
            Walk(child, names.kinds[static_cast<std::size_t>(known - names.elements.data())]);
        }
    }

    // Release 1.3 reads the index with atoi: decimal digits only. Release 1.4 with pugixml's
    // as_int: decimal, or hexadecimal after 0x.
    static bool Readable(const std::string& value, bool hexadecimal) {
        std::size_t at = 0;
        while (at < value.size() && std::isspace(static_cast<unsigned char>(value[at]))) ++at;
        if (at < value.size() && (value[at] == '-' || value[at] == '+')) ++at;
        bool hex = false;
        // The position is at most the length of the value, so compare does not throw, and an empty
        // rest simply does not match.
        if (hexadecimal && (value.compare(at, 2, "0x") == 0 || value.compare(at, 2, "0X") == 0)) {
            hex = true;
            at += 2;
        }
        const std::size_t digits = at;
        while (at < value.size() && (hex ? std::isxdigit(static_cast<unsigned char>(value[at]))
                                         : std::isdigit(static_cast<unsigned char>(value[at])))) {
            ++at;
        }
        // An empty value, a lone sign and "0x" without digits after it all end here.
        if (at == digits) return false;
        while (at < value.size() && std::isspace(static_cast<unsigned char>(value[at]))) ++at;
        return at == value.size();
    }

    // Gives one finding for all releases that cannot read the value. In a check of both releases,
    // index="0x10" concerns 1.3 alone, while index="abc" concerns both.
    void CheckIndexValue(const pugi::xml_node& sound, const pugi::xml_attribute& index, std::ptrdiff_t offset) {
        const std::string value = index.value();
        std::vector<std::string> unreadable;
        for (const std::string& release : releases) {
            if (!Readable(value, release == "1.4")) unreadable.push_back(release);
        }
        if (unreadable.empty()) return;
        // Release 1.3 does not count an index attribute that an index element hides.
        if (unreadable == std::vector<std::string>{"1.3"} && sound.child("index")) return;
        Finding finding = At(offset);
        finding.severity = Severity::Error;
        finding.releases = unreadable;
        const std::string number = NumberPhrase(sound, unreadable);
        // The words "in decimal digits" are added when the value would pass as hexadecimal, as
        // "0x10" does; for "abc" they are left out. The number named is the one the sound really
        // gets.
        finding.message = "index=\"" + value + "\" is not a whole number" +
                          (Readable(value, true) ? " in decimal digits" : "") + ": the sound gets " +
                          (number.empty() ? "another number" : number) + ", not the one written";
        findings.push_back(std::move(finding));
    }

    // Concerns sounds that have both an index attribute and an index element, and release 1.3
    // alone, since release 1.4 does not read the element.
    void CheckIndexElement(const pugi::xml_node& sound, const pugi::xml_node& element) {
        if (!InScope("1.3") || !sound.attribute("index")) return;
        Finding finding = At(element.offset_debug() - 1);
        finding.severity = Severity::Error;
        finding.releases = {"1.3"};
        finding.message = std::string("an <index> element hides index=\"") + sound.attribute("index").value() +
                          "\" from release 1.3: the sound is counted on as " + NumberPhrase(sound, {"1.3"}) +
                          " instead";
        findings.push_back(std::move(finding));
    }

    // These are references to the arguments of Lint and not copies, so the arguments must outlive
    // the linter.
    const std::string& location;
    const std::string& bytes;
    const TextPositions& positions;
    const std::vector<std::string>& releases;
    const NumberOf& numberOf;
    std::vector<Finding> findings;
};

}  // namespace

// Lists where each attribute name of an element starts, in the order of the text. elementOffset is
// that of the element's name, after the bracket: for <Sound index="1" main="a"/> and offset 1 the
// result is 7 and 17. A negative offset gives an empty list.
std::vector<std::ptrdiff_t> AttributeOffsets(const std::string& text, std::ptrdiff_t elementOffset) {
    std::vector<std::ptrdiff_t> offsets;
    if (elementOffset < 0) return offsets;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t at = static_cast<std::size_t>(elementOffset);
    while (at < text.size() && !blank(text[at]) && text[at] != '>' && text[at] != '/') ++at;  // the name
    while (at < text.size()) {
        while (at < text.size() && blank(text[at])) ++at;
        // The end of the tag is looked for between attributes only; a '>' or '/' inside a quoted
        // value is passed over by the search for the closing quote.
        if (at >= text.size() || text[at] == '>' || text[at] == '/') break;
        offsets.push_back(static_cast<std::ptrdiff_t>(at));
        while (at < text.size() && text[at] != '=' && !blank(text[at]) && text[at] != '>') ++at;
        while (at < text.size() && (blank(text[at]) || text[at] == '=')) ++at;
        // Without an opening or a closing quote the scan ends with what it has; the name just
        // found is already in the list.
        if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) break;
        const char quote = text[at];
        const std::size_t close = text.find(quote, at + 1);
        if (close == std::string::npos) break;
        at = close + 1;
    }
    return offsets;
}

std::vector<Finding> Lint(const std::string& location, const std::string& bytes, const TextPositions& positions,
                          const std::vector<std::string>& releases, const NumberOf& numberOf) {
    // The linter lives for this one call, so its references do not outlast the arguments and its
    // findings start empty.
    return Linter(location, bytes, positions, releases, numberOf).Run();
}

}  // namespace tonwerk::tool::check
