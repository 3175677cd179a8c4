/*
 * Converts, trims, searches, splits, replaces and joins narrow and wide texts. Trimming,
 * searching, splitting and replacing are written once as templates, and the exported overloads
 * pick the character type. A search yields inclusive index ranges, a split cuts the text at them,
 * and a replacement joins the split parts, so a change to the search reaches all three. No state
 * is kept between calls; lower-casing asks the platform for the user's locale name.
 */
#include "release13/kest/kestText.h"

#include <algorithm>
#include <locale>
#include <stdexcept>
#include <string_view>
#include <type_traits>

#include "platform/platform.h"

namespace {

template <typename Char>
bool IsBlank(Char c) {
    // Narrow characters count as unsigned bytes, so 128..255 are never blanks.
    using Unsigned = std::make_unsigned_t<Char>;
    // As a signed char, byte 0xE4 is -28 and would pass as a blank; unsigned it is 228.
    return static_cast<Unsigned>(c) <= 32;
}

template <typename String>
String Trim(const String& text) {
    std::size_t first = 0;
    std::size_t end = text.size();
    while (first < end && IsBlank(text[first])) ++first;
    while (end > first && IsBlank(text[end - 1])) --end;
    // For a text of blanks only, first has reached end and the result is empty.
    return text.substr(first, end - first);
}

template <typename String>
kestRanges FindAll(const String& text, typename String::value_type needle) {
    kestRanges ranges;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == needle) ranges.emplace_back(i, i);
    return ranges;
}

template <typename String>
kestRanges FindAll(const String& text, const String& needle) {
    kestRanges ranges;
    // An empty needle would match at every position and give ranges that end before they start.
    if (needle.empty() || needle.size() > text.size()) return ranges;
    // Stepping by one keeps overlapping matches: "aa" in "aaa" gives (0, 1) and (1, 2).
    for (std::size_t i = 0; i + needle.size() <= text.size(); ++i)
        if (text.compare(i, needle.size(), needle) == 0) ranges.emplace_back(i, i + needle.size() - 1);
    return ranges;
}

template <typename String>
void RemoveEmpty(std::vector<String>& list) {
    list.erase(std::remove_if(list.begin(), list.end(), [](const String& s) { return s.empty(); }), list.end());
}

// Needs the occurrences in ascending order, as FindAll gives them. For "aaa" cut at "aa", the
// match (0, 1) yields "" and moves start to 2, the match (1, 2) begins before that and is skipped,
// and the rest is "a".
template <typename String>
std::vector<String> Split(const String& text, const kestRanges& occurrences, bool trimParts, bool removeEmpty) {
    if (occurrences.empty()) return {text};

    std::vector<String> parts;
    std::size_t start = 0;
    for (const kestRange& occurrence : occurrences) {
        // A self-overlapping separator: this match shares characters with the one just cut.
        if (occurrence.first < start) continue;
        parts.push_back(text.substr(start, occurrence.first - start));
        start = occurrence.second + 1;
    }
    // The rest is added even when it is empty, so "a," cut at ',' gives "a" and "".
    parts.push_back(text.substr(start));

    if (removeEmpty) {
        // Trimming comes before the removal so that parts of blanks only are dropped too: "a, ,b"
        // gives "a" and "b", while without trimParts the " " stays.
        if (trimParts)
            for (String& part : parts) part = Trim(part);
        RemoveEmpty(parts);
    }
    return parts;
}

// All cuts are made before to is inserted, so a to that contains from is not replaced again. With
// removeEmpty, leading, trailing and repeated separators vanish: ",a,,b" with "," to ";" gives
// "a;b", otherwise ";a;;b".
template <typename String>
String Replace(const String& text, const String& from, const String& to, bool trim, bool removeEmpty) {
    const std::vector<String> parts = Split(text, FindAll(text, from), trim, removeEmpty);
    // A text of separators only, such as ",,", can lose all its parts, and front() needs at least
    // one.
    if (parts.empty()) return text;
    String joined = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) {
        joined += to;
        joined += parts[i];
    }
    return trim ? Trim(joined) : joined;
}

}  // namespace

std::u16string kestToWide(const std::string& narrow) {
    // The runtime's conversion stops at the first zero.
    const std::string_view text(narrow.c_str());
    std::u16string wide = tonwerk::platform::MultiByteToUtf16(text);
    const std::size_t zero = wide.find(u'\0');
    if (zero != std::u16string::npos) wide.resize(zero);
    return wide;
}

std::string kestToNarrow(const std::u16string& wide) {
    std::string narrow;
    narrow.reserve(wide.size());
    for (char16_t c : wide) {
        if (c == 0) break;
        narrow.push_back(c > 255 ? '?' : static_cast<char>(static_cast<unsigned char>(c)));
    }
    return narrow;
}

std::string kestConcat(const std::string& a, const std::string& b) { return a + b; }
// Appending a null pointer to a std::string is undefined, so null adds nothing.
std::string kestConcat(const std::string& a, const char* b) { return b == nullptr ? a : a + b; }
std::u16string kestConcat(const std::u16string& a, const std::u16string& b) { return a + b; }
std::u16string kestConcat(const std::u16string& a, const char16_t* b) { return b == nullptr ? a : a + b; }

std::string kestTrim(const std::string& text) { return Trim(text); }
std::u16string kestTrim(const std::u16string& text) { return Trim(text); }

std::string kestToLower(const std::string& text) {
    std::string lower = text;
    // The round trip ends the name at its first zero and turns characters above 255 into '?'.
    const std::string name = kestToNarrow(kestToWide(tonwerk::platform::UserLocaleName()));
#ifdef _WIN32
    // The C++ runtime of the Windows build constructs no locale but the classic one by name.
    if (name.empty()) return tonwerk::platform::LowerInLocale(text, "C").value_or(text);
    if (auto lowered = tonwerk::platform::LowerInLocale(text, name)) return *lowered;
    throw std::runtime_error("bad locale name");
#endif
    // No name at all: the classic locale, not std::locale("") (the environment's choice).
    std::locale locale = std::locale::classic();
    if (!name.empty()) {
        try {
            locale = std::locale(name);
        } catch (const std::runtime_error&) {
            // Callers see the runtime's usual text, not libstdc++'s internal one.
            throw std::runtime_error("bad locale name");
        }
    }
    // The facet belongs to locale, which must outlive this reference.
    const auto& ctype = std::use_facet<std::ctype<char>>(locale);
    // Works on single bytes, so the length stays the same and a multi-byte character is not seen
    // as a whole.
    for (char& c : lower) c = ctype.tolower(c);
    return lower;
}

kestRanges kestFindAll(const std::string& text, char needle) { return FindAll(text, needle); }
kestRanges kestFindAll(const std::string& text, const std::string& needle) { return FindAll(text, needle); }
kestRanges kestFindAll(const std::u16string& text, char16_t needle) { return FindAll(text, needle); }
kestRanges kestFindAll(const std::u16string& text, const std::u16string& needle) { return FindAll(text, needle); }

bool kestContains(const std::u16string& text, char16_t character) {
    return text.find(character) != std::u16string::npos;
}

kestStrings kestSplit(const std::string& text, char separator, bool trimParts, bool removeEmpty) {
    return Split(text, FindAll(text, separator), trimParts, removeEmpty);
}

kestStrings kestSplit(const std::string& text, const std::string& separator, bool trimParts, bool removeEmpty) {
    return Split(text, FindAll(text, separator), trimParts, removeEmpty);
}

kestWideStrings kestSplit(const std::u16string& text, char16_t separator, bool trimParts, bool removeEmpty) {
    return Split(text, FindAll(text, separator), trimParts, removeEmpty);
}

kestWideStrings kestSplit(const std::u16string& text, const std::u16string& separator, bool trimParts,
                          bool removeEmpty) {
    return Split(text, FindAll(text, separator), trimParts, removeEmpty);
}

void kestRemoveEmpty(kestStrings& list) { RemoveEmpty(list); }
void kestRemoveEmpty(kestWideStrings& list) { RemoveEmpty(list); }

std::string kestReplace(const std::string& text, const std::string& from, const std::string& to, bool trim,
                        bool removeEmpty) {
    return Replace(text, from, to, trim, removeEmpty);
}

std::u16string kestReplace(const std::u16string& text, const std::u16string& from, const std::u16string& to, bool trim,
                           bool removeEmpty) {
    return Replace(text, from, to, trim, removeEmpty);
}

// Empty entries keep their separator: "a", "" and "b" give "a//b/", or "a//b" with
// noTrailingSeparator. An empty list gives an empty text.
std::string kestJoin(const kestStrings& list, bool noTrailingSeparator) {
    std::string joined;
    for (std::size_t i = 0; i < list.size(); ++i) {
        joined += list[i];
        if (!noTrailingSeparator || i + 1 < list.size()) joined += '/';
    }
    return joined;
}
