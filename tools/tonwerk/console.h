// What the tool needs of the terminal it runs in, where systems differ: output in UTF-8, and on
// Windows whether progress can be redrawn in place, Ctrl-C, and replacing a file (Linux has
// these in host.cpp).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tonwerk::tool {

// Sets the console up before anything is printed (on Windows it shows UTF-8, the texts of
// content); returns the arguments after the program's name.
std::vector<std::string> PrepareConsole(int argc, char** argv);

#ifdef _WIN32
// Whether the stream is a terminal that redraws lines in place (cursor movement).
bool RedrawsInPlace(std::FILE* stream);

// Calls stop(signalNumber) on a thread of the system's at Ctrl-C and Ctrl-Break; stop ends
// the process. Only the first call counts.
void OnStopRequest(void (*stop)(int signalNumber));

// Moves from over to, replacing a file that is there; empty, or the system's reason.
std::string MoveOver(const std::string& from, const std::string& to);
#endif

}  // namespace tonwerk::tool
