#include "tools/tonwerk/reason_hints.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "tools/tonwerk/nearest_name.h"
#include "tools/tonwerk/text_layout.h"

namespace tonwerk::tool {
namespace {

namespace fs = std::filesystem;

bool Exists(const std::string& path) {
    std::error_code error;
    return fs::exists(tonwerk::platform::ResolvePath(path), error);
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::uint32_t Little(const unsigned char* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// The format a WAV file's fmt chunk declares, in words; nothing when it has none. Reads only
// the head of the file: the fmt chunk comes first in any file a release could read.
std::optional<std::string> WavFormat(const std::string& path) {
    struct Close {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    const std::unique_ptr<std::FILE, Close> file(tonwerk::platform::OpenFile(path, "rb"));
    if (!file) return std::nullopt;
    unsigned char head[4096];
    const std::size_t size = std::fread(head, 1, sizeof head, file.get());
    if (size < 12 || std::string(reinterpret_cast<char*>(head), 4) != "RIFF") return std::nullopt;
    for (std::size_t at = 12; at + 8 <= size;) {
        const std::uint32_t chunkSize = Little(head + at + 4, 4);
        if (std::string(reinterpret_cast<char*>(head + at), 4) == "fmt " && at + 8 + 16 <= size) {
            const unsigned char* fmt = head + at + 8;
            const std::uint32_t tag = Little(fmt, 2);
            const std::uint32_t channels = Little(fmt + 2, 2);
            const std::uint32_t rate = Little(fmt + 4, 4);
            const std::uint32_t bits = Little(fmt + 14, 2);
            std::string kind = tag == 1   ? "integer PCM"
                               : tag == 3 ? "floating-point"
                                          : "format tag " + std::to_string(tag);
            return kind + ", " + std::to_string(bits) + " bits, " + std::to_string(channels) +
                   (channels == 1 ? " channel, " : " channels, ") + std::to_string(rate) + " Hz";
        }
        if (chunkSize > size) break;
        at += 8 + chunkSize + (chunkSize & 1);
    }
    return std::nullopt;
}

// What the first bytes say the file is: "WAV" (RIFF), "Ogg" (OggS) or nothing.
std::optional<std::string> ContentKind(const std::string& path) {
    struct Close {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    const std::unique_ptr<std::FILE, Close> file(tonwerk::platform::OpenFile(path, "rb"));
    if (!file) return std::nullopt;
    char magic[4];
    if (std::fread(magic, 1, sizeof magic, file.get()) != sizeof magic) return std::nullopt;
    const std::string head(magic, sizeof magic);
    if (head == "RIFF") return std::string("WAV");
    if (head == "OggS") return std::string("Ogg");
    return std::nullopt;
}

std::string Extension(const std::string& name) {
    const std::size_t dot = name.find_last_of("./\\");
    return dot == std::string::npos || name[dot] != '.' ? "" : name.substr(dot + 1);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<std::string> NearestExistingHint(const std::string& path) {
    std::string normal = path;
    std::replace(normal.begin(), normal.end(), '\\', '/');
    std::string folder;
    std::size_t start = 0;
    while (start <= normal.size()) {
        std::size_t end = normal.find('/', start);
        if (end == std::string::npos) end = normal.size();
        const std::string part = normal.substr(start, end - start);
        const std::string here = folder.empty() ? part : folder + "/" + part;
        if (!part.empty() && !Exists(here)) {
            const std::optional<std::string> nearest =
                NearestEntry(tonwerk::platform::ResolvePath(folder.empty() ? "." : folder), part);
            if (!nearest) return std::nullopt;
            return "there is no " + QuotedName(part) + (folder.empty() ? "" : " in " + QuotedName(folder + "/")) +
                   "; did you mean " + QuotedName(*nearest) + "?";
        }
        if (!part.empty() || start == 0) folder = here;
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> HintFor(const std::string& path, const std::string& name, const std::string& reason) {
    std::vector<std::string> hints;
    if (!name.empty() && (IsBlank(name.front()) || IsBlank(name.back()))) {
        hints.push_back("the name " + QuotedName(name) + (IsBlank(name.back()) ? " ends" : " begins") +
                        " with a blank");
    }
    const std::size_t last = name.find_last_not_of(" \t");
    const std::string trimmed = last == std::string::npos ? "" : name.substr(0, last + 1);
    const std::string extension = Extension(trimmed);
    const std::string lower = Lower(extension);
    if (Contains(reason, "letter case matters") && (lower == "wav" || lower == "ogg") && extension != lower) {
        std::string fixed = trimmed.substr(0, trimmed.size() - extension.size()) + lower;
        hints.push_back("release 1.3 plays only the lower-case extensions .wav and .ogg: write " + QuotedName(fixed));
    } else if (!trimmed.empty() && lower != "wav" && lower != "ogg") {
        hints.push_back("only .wav and .ogg files play");
    }
    if (!Exists(path)) {
        if (const std::optional<std::string> nearest = NearestExistingHint(path)) hints.push_back(*nearest);
    } else if (Contains(reason, "not supported") || Contains(reason, "not integer PCM") ||
               Contains(reason, "invalid sound format")) {
        std::string formats =
            "the releases play WAV files of integer PCM with 8 or 16 bits and 1 or 2 channels, and Ogg Vorbis";
        if (const std::optional<std::string> format = WavFormat(path)) formats += "; this file is " + *format;
        hints.push_back(formats);
    }
    // A file whose content is the other format than its extension says.
    if (const std::optional<std::string> kind = Exists(path) ? ContentKind(path) : std::nullopt) {
        if ((*kind == "WAV" && lower == "ogg") || (*kind == "Ogg" && lower == "wav")) {
            hints.push_back("the file holds " + *kind + " data: give it the extension ." +
                            (*kind == "WAV" ? "wav" : "ogg"));
        }
    }
    if (hints.empty()) return std::nullopt;
    std::string text;
    for (const std::string& hint : hints) text += (text.empty() ? "" : "; ") + hint;
    return text;
}

}  // namespace tonwerk::tool
