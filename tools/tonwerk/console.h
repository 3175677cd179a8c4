// What the tool needs of the terminal it runs in, where systems differ: the command line in
// UTF-8, output in UTF-8, and on Windows whether progress can be redrawn in place and Ctrl-C
// (Linux has these in host.cpp, with its signals).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tonwerk::tool {

// Sets the console up before anything is printed; returns the arguments after the program's
// name, in UTF-8. On Windows they come from the wide command line (the narrow one is in the
// ANSI code page, which has no room for most names) and a console shows UTF-8.
std::vector<std::string> PrepareConsole(int argc, char** argv);

#ifdef _WIN32
// Whether the stream is a terminal that redraws lines in place (cursor movement).
bool RedrawsInPlace(std::FILE* stream);

// Calls stop(signalNumber) on a thread of the system's at Ctrl-C and Ctrl-Break; stop ends
// the process. Only the first call counts.
void OnStopRequest(void (*stop)(int signalNumber));
#endif

}  // namespace tonwerk::tool
