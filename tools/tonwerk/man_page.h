// The manual page tonwerk.1, written from the same records and texts as the help, so that the
// two cannot tell different stories. The build runs "tonwerk --man-page" to make it.
#pragma once

#include <cstdio>
#include <vector>

#include "tools/tonwerk/command.h"

namespace tonwerk::tool {

struct ManPageTexts {
    const char* description;  // what the tool is
    const char* output;       // where the sound goes
    const char* exitStatus;
};

void PrintManPage(const std::vector<const Subcommand*>& commands, const ManPageTexts& texts, std::FILE* stream);

}  // namespace tonwerk::tool
