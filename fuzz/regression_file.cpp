/*
 * Turns replay arguments into file names and file names into input bytes. A folder is expanded to
 * a sorted list, then each file is read whole and, depending on its extension, decoded from hex or
 * passed on unchanged. Failure to open, read or decode gives nullopt, which stays distinct from a
 * valid empty input.
 */
#include "fuzz/regression_file.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tonwerk::fuzz {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::vector<std::uint8_t>> DecodeHex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    // The first digit of a pair waits here; -1 means none, because 0 is a digit value.
    int high = -1;
    bool comment = false;
    for (char c : text) {
        if (comment) {
            comment = c != '\n';
            continue;
        }
        if (c == '#') {
            comment = true;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            if (high >= 0) return std::nullopt;  // half a byte
        } else {
            const int value = HexValue(c);
            if (value < 0) return std::nullopt;
            if (high < 0) {
                high = value;
            } else {
                // For "4f" this is 4 * 16 + 15 = 79.
                bytes.push_back(static_cast<std::uint8_t>(high * 16 + value));
                high = -1;
            }
        }
    }
    // A text that ends after an odd digit is refused too.
    if (high >= 0) return std::nullopt;
    return bytes;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadRegressionFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    // The comparison is case-sensitive, so a name ending in ".HEX" is taken as raw bytes.
    if (std::filesystem::path(path).extension() == ".hex") return DecodeHex(text);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::vector<std::string> RegressionFiles(const std::string& fileOrFolder) {
    std::error_code error;
    // A path that does not exist also lands here, and fails later when it is read.
    if (!std::filesystem::is_directory(fileOrFolder, error)) return {fileOrFolder};
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(fileOrFolder, error))
        if (entry.is_regular_file(error)) files.push_back(entry.path().string());
    // Directory iteration has no specified order, so sorting keeps runs repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace tonwerk::fuzz
