// Symbolic links for test fixtures, on Linux and on Windows (also under Wine, whose own call
// makes nothing: there the link is the Unix one that Wine shows as a link).
#pragma once

#include <string>

namespace tonwerk::testing {

// Makes a link at link (UTF-8) that leads to the folder target; false when it cannot.
bool MakeFolderLink(const std::string& link, const std::string& target);

}  // namespace tonwerk::testing
