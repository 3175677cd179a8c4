// The lint of "tonwerk check": mistakes in the text of a configuration that the releases
// answer with silence. Names are checked against each release's fixed set of element and
// attribute names, with the name that was probably meant; index values against what each
// release can read.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/tonwerk/check_report.h"
#include "tools/tonwerk/text_positions.h"

namespace tonwerk::tool::check {

// What a release made of one Sound element, found by the element's offset in the document:
// its number; nothing when the release does not take that element as a sound.
using NumberOf = std::function<std::optional<long long>(const std::string& release, std::ptrdiff_t offset)>;

// The findings for the file bytes at location (the play file), whose text as the parser reads
// it is positions.Text(), for the releases named ("1.3", "1.4"), in the order of the text.
// Nothing when the text does not parse (the release report says why).
std::vector<Finding> Lint(const std::string& location, const std::string& bytes, const TextPositions& positions,
                          const std::vector<std::string>& releases, const NumberOf& numberOf);

// The byte offsets of the names of an element's attributes, in document order; elementOffset
// is pugixml's offset of the element (its name, after the '<').
std::vector<std::ptrdiff_t> AttributeOffsets(const std::string& text, std::ptrdiff_t elementOffset);

}  // namespace tonwerk::tool::check
