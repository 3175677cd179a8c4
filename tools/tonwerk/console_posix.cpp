// The terminal on Linux: the arguments and the output are UTF-8 already.
#ifndef _WIN32
#include "tools/tonwerk/console.h"

namespace tonwerk::tool {

std::vector<std::string> PrepareConsole(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace tonwerk::tool
#endif
