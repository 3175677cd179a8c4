/*
 * Gives fuzz targets a private working folder and a cursor over the input bytes. The first write
 * or explicit entry creates the folder, makes it current and registers its removal at exit; later
 * calls find its path stored and return at once. Setup and write failures abort, while the reader
 * yields zeros past the end.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/platform.h"

namespace tonwerk::fuzz {

namespace {

// An empty path means the folder has not been entered yet.
std::filesystem::path& ScratchFolder() {
    static std::filesystem::path folder;
    return folder;
}

// The error code overload keeps a failed removal from throwing during exit.
void RemoveScratchFolder() {
    std::error_code ignored;
    if (!ScratchFolder().empty()) std::filesystem::remove_all(ScratchFolder(), ignored);
}

[[noreturn]] void Fail(const char* what, const std::string& where) {
    std::fprintf(stderr, "fuzz: %s: %s\n", what, where.c_str());
    std::abort();
}

}  // namespace

void EnterScratchFolder() {
    if (!ScratchFolder().empty()) return;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tonwerk-fuzz-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) Fail("cannot create the scratch folder", pattern);
    ScratchFolder() = pattern;
    // Registered after the static path was constructed, so the handler runs before that path is
    // destroyed.
    std::atexit(RemoveScratchFolder);
    if (chdir(pattern.c_str()) != 0) Fail("cannot enter the scratch folder", pattern);
    std::error_code error;
    // Relative, so it must follow the chdir.
    std::filesystem::create_directories("Assets/fuzz", error);
    if (error) Fail("cannot create the asset folder", pattern);
    tonwerk::platform::SetMessageBoxHook([](const std::string&, const std::string&) {});
}

std::string WriteScratchFile(const std::string& relativePath, const std::uint8_t* data, std::size_t size) {
    EnterScratchFolder();
    const std::filesystem::path path(relativePath);
    std::error_code error;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    // Checked after close, so a failed flush counts too, as does a parent folder that could not be
    // created.
    if (!out) Fail("cannot write the input", relativePath);
    return relativePath;
}

std::uint8_t InputReader::Byte() { return at < size ? data[at++] : 0; }

std::uint32_t InputReader::U32() {
    std::uint32_t value = 0;
    // Lowest byte first: 01 02 00 00 gives 513.
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(Byte()) << (8 * i);
    return value;
}

std::string InputReader::Text() {
    std::string text;
    while (at < size && data[at] != 0) text.push_back(static_cast<char>(data[at++]));
    // Without this step the next Text would stop at the same zero and return nothing.
    if (at < size) ++at;  // the zero
    return text;
}

std::string_view InputReader::Rest() {
    // A view into the input, not a copy, so it is valid only while those bytes live.
    const std::string_view rest(reinterpret_cast<const char*>(data) + at, at < size ? size - at : 0);
    at = size;
    return rest;
}

}  // namespace tonwerk::fuzz
