// Files read back whole by the tests: logs, traces, written sounds. A file that is missing or
// cannot be read gives nothing, so the check that follows fails on its content.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tonwerk::testing {

// The bytes of the file, unchanged.
std::string ReadFile(const std::string& path);

// The lines of a text file, without their '\n'.
std::vector<std::string> ReadLines(const std::string& path);

// Bytes as a string, the form TempDir::Write takes.
inline std::string Text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace tonwerk::testing
