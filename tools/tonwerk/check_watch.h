// "tonwerk check --watch": the check of check.cpp, run again whenever a file it read changes.
#pragma once

#include <string>
#include <vector>

#include "tools/tonwerk/check_report.h"
#include "tools/tonwerk/command.h"

namespace tonwerk::tool::check {

// One check as "tonwerk check" runs it, with its exit code; read, when given, receives the
// files it read (absolute paths), and a folder it searched for configurations as its path
// with a '/' at the end.
int CheckOnce(const Subcommand& self, const Invocation& invocation, std::vector<std::string>* read);

// The configuration files and sound files that report was made from, as absolute paths.
void AddFilesRead(const Report& report, std::vector<std::string>& read);

// Checks, then again after every change, until Ctrl-C or SIGTERM; returns 130 or 143 then.
int Watch(const Subcommand& self, const Invocation& invocation);

}  // namespace tonwerk::tool::check
