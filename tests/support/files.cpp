/*
 * Reads whole files through standard streams without checking their state: on a stream that did
 * not open, the iterator copy and the getline loop both end at once.
 */
#include "tests/support/files.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace tonwerk::testing {

std::string ReadFile(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);  // UTF-8 on every platform
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path));
    std::vector<std::string> lines;
    // A final '\n' adds no empty line: "a\nb\n" and "a\nb" both give two lines.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace tonwerk::testing
