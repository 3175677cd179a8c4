// What an XML parser's "tags mismatch" means for an author: which element was never closed.
// The parser stops at the closing tag of the parent (or at the end of the file); the element
// to fix is the one opened before it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tonwerk::tool::check {

struct UnclosedElement {
    std::string name;
    std::size_t offset = 0;      // of its '<'
    bool tagUnfinished = false;  // its start tag has no '>' before the next '<'
};

// The first element of text that is never closed: one that is still open where the closing
// tag of an element around it comes, or at the end of the text, or whose start tag has no '>'.
// Nothing when the first fault of the text is another one (a closing tag that closes nothing).
std::optional<UnclosedElement> FindUnclosedElement(std::string_view text);

}  // namespace tonwerk::tool::check
