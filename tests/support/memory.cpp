/*
 * Finds the VmHWM line of Linux's /proc/self/status; stoull skips the blanks before the number and
 * stops at the unit.
 */
#include "tests/support/memory.h"

#include <fstream>
#include <string>

namespace tonwerk::testing {

std::uint64_t PeakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
    return 0;
}

}  // namespace tonwerk::testing
