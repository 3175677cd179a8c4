// Text operations on narrow (std::string) and wide (std::u16string) texts.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using kestRange = std::pair<std::size_t, std::size_t>;  // first and last index, inclusive
using kestRanges = std::vector<kestRange>;
using kestStrings = std::vector<std::string>;
using kestWideStrings = std::vector<std::u16string>;

// UTF-8 when the text is valid UTF-8, else each byte as the character of the same code.
// Both conversions end at the first zero character.
std::u16string kestToWide(const std::string& narrow);
// Code units above 255 become '?'.
std::string kestToNarrow(const std::u16string& wide);

std::string kestConcat(const std::string& a, const std::string& b);
std::string kestConcat(const std::string& a, const char* b);
std::u16string kestConcat(const std::u16string& a, const std::u16string& b);
std::u16string kestConcat(const std::u16string& a, const char16_t* b);

// Removes codes 0 to 32 at either end; narrow characters count as unsigned bytes.
std::string kestTrim(const std::string& text);
std::u16string kestTrim(const std::u16string& text);

// Lower-cases under the user's locale (the classic one when there is no name); an unknown
// locale name throws the runtime's bad-locale error (std::runtime_error, "bad locale name").
std::string kestToLower(const std::string& text);

// Every occurrence, overlapping ones included; an empty or too long needle finds nothing.
kestRanges kestFindAll(const std::string& text, char needle);
kestRanges kestFindAll(const std::string& text, const std::string& needle);
kestRanges kestFindAll(const std::u16string& text, char16_t needle);
kestRanges kestFindAll(const std::u16string& text, const std::u16string& needle);

bool kestContains(const std::u16string& text, char16_t character);

// No separator: the text as the one part, untouched. Otherwise the parts around every
// separator that does not overlap the previous one; only with removeEmpty are the parts
// trimmed (trimParts) and the empty ones dropped.
kestStrings kestSplit(const std::string& text, char separator, bool trimParts, bool removeEmpty);
kestStrings kestSplit(const std::string& text, const std::string& separator, bool trimParts, bool removeEmpty);
kestWideStrings kestSplit(const std::u16string& text, char16_t separator, bool trimParts, bool removeEmpty);
kestWideStrings kestSplit(const std::u16string& text, const std::u16string& separator, bool trimParts,
                          bool removeEmpty);

void kestRemoveEmpty(kestStrings& list);
void kestRemoveEmpty(kestWideStrings& list);

// The parts of kestSplit joined with to (the whole trimmed when trim); the text unchanged
// when removeEmpty left no part.
std::string kestReplace(const std::string& text, const std::string& from, const std::string& to, bool trim,
                        bool removeEmpty);
std::u16string kestReplace(const std::u16string& text, const std::u16string& from, const std::u16string& to, bool trim,
                           bool removeEmpty);

// Each text followed by '/', the last one without when noTrailingSeparator.
std::string kestJoin(const kestStrings& list, bool noTrailingSeparator);
