/*
 * Builds the hint text from three sources: the name as given, the wording of the release's reason,
 * and the first bytes of the file itself. HintFor gathers hints in a fixed order and joins them
 * into one text. For a missing file it looks for a near name on disk; for an existing one it reads
 * the head once and takes both the kind of data and the WAV format from that copy. The conversion
 * commands are text for the user and are not run here. The functions share no changing state.
 */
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

// The error_code overload keeps fs::exists from throwing; a path that cannot be examined counts as
// missing.
bool Exists(const std::string& path) {
    std::error_code error;
    return fs::exists(tonwerk::platform::ResolvePath(path), error);
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Starts at the last byte, the most significant: 0x44 0xAC gives 0xAC44, 44100. The caller must
// have checked that count bytes are there; more than 4 would not fit the result.
std::uint32_t Little(const unsigned char* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// The first bytes of a file: enough for its kind and, in any file a release could read, the
// fmt chunk of a WAV file.
std::string Head(const std::string& path) {
    // unique_ptr does not call its deleter on null, so fclose never gets a failed open.
    struct Close {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    const std::unique_ptr<std::FILE, Close> file(tonwerk::platform::OpenFile(path, "rb"));
    if (!file) return "";
    char head[4096];
    const std::size_t size = std::fread(head, 1, sizeof head, file.get());
    // The size is passed because the bytes may hold zeros. An empty file and one that does not
    // open both give an empty text.
    return std::string(head, size);
}

// The format of a WAV file's fmt chunk.
struct WavFormat {
    std::uint32_t tag = 0;  // for an extensible file, its sub-format's
    bool extensible = false;
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;
    std::uint32_t bits = 0;

    std::string Words() const {
        std::string kind = tag == 1      ? "integer PCM"
                           : tag == 3    ? "floating-point"
                           : tag == 2    ? "Microsoft ADPCM"
                           : tag == 6    ? "A-law"
                           : tag == 7    ? "mu-law"
                           : tag == 0x11 ? "IMA ADPCM"
                           : tag == 0x55 ? "MP3"
                                         : "format tag " + std::to_string(tag);
        if (extensible) kind += " in the extensible format";
        return kind + ", " + std::to_string(bits) + " bits, " + std::to_string(channels) +
               (channels == 1 ? " channel, " : " channels, ") + std::to_string(rate) + " Hz";
    }
};

// Walks the chunks after the 12-byte RIFF header. Nothing comes back when the fmt chunk does not
// lie within the bytes of head.
std::optional<WavFormat> FormatOf(const std::string& head) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(head.data());
    const std::size_t size = head.size();
    if (size < 12 || head.compare(0, 4, "RIFF") != 0) return std::nullopt;
    for (std::size_t at = 12; at + 8 <= size;) {
        const std::uint32_t chunkSize = Little(bytes + at + 4, 4);
        // The 16 bytes reach to the end of the bits field, at offsets 14 and 15, so the reads
        // below stay inside head.
        if (head.compare(at, 4, "fmt ") == 0 && at + 8 + 16 <= size) {
            const unsigned char* fmt = bytes + at + 8;
            WavFormat format;
            format.tag = Little(fmt, 2);
            format.channels = Little(fmt + 2, 2);
            format.rate = Little(fmt + 4, 4);
            format.bits = Little(fmt + 14, 2);
            // The sub-format's first two bytes are the tag it stands for.
            if (format.tag == 0xFFFE && chunkSize >= 40 && at + 8 + 26 <= size) {
                format.extensible = true;
                format.tag = Little(fmt + 24, 2);
            }
            return format;
        }
        // Such a chunk ends beyond head anyway. The check also protects the sum below, which is
        // computed in 32 bits: a size of 0xFFFFFFF8 plus 8 would wrap to 0 and the loop would
        // never advance.
        if (chunkSize > size) break;
        // Chunks are padded to an even length: one of 5 bytes moves at by 8 + 5 + 1 = 14.
        at += 8 + chunkSize + (chunkSize & 1);
    }
    return std::nullopt;
}

// What the first bytes say the file holds: "WAV", "Ogg" (Vorbis) or a format no release
// plays ("MP3", "FLAC", ...); nothing when they say nothing known.
std::optional<std::string> ContentKind(const std::string& head) {
    // Past the end this gives 0, so a head of fewer than two bytes fails the MPEG test below.
    const auto byte = [&](std::size_t i) { return i < head.size() ? static_cast<unsigned char>(head[i]) : 0u; };
    if (head.compare(0, 4, "RIFF") == 0) return std::string("WAV");
    if (head.compare(0, 4, "OggS") == 0) {
        // Ogg is a container, so the codec's own marker must be looked for before the data may
        // count as plain Ogg.
        if (head.find("OpusHead") != std::string::npos) return std::string("Opus");
        // The literal is in two pieces because the F of FLAC would otherwise be read as another
        // digit of the hex escape.
        if (head.find("\x7F"
                      "FLAC") != std::string::npos)
            return std::string("FLAC");
        return std::string("Ogg");
    }
    if (head.compare(0, 4, "fLaC") == 0) return std::string("FLAC");
    if (head.compare(0, 3, "ID3") == 0) return std::string("MP3");
    // The length is tested first because compare throws when its start position lies beyond the
    // end of the text.
    if (head.compare(0, 4, "FORM") == 0 && head.size() >= 12 &&
        (head.compare(8, 4, "AIFF") == 0 || head.compare(8, 4, "AIFC") == 0)) {
        return std::string("AIFF");
    }
    // An MPEG audio frame: eleven set bits; layer bits 00 are AAC in ADTS.
    if (byte(0) == 0xFF && (byte(1) & 0xE0) == 0xE0) return std::string((byte(1) & 0x06) == 0 ? "AAC" : "MP3");
    return std::nullopt;
}

// A path as a POSIX shell reads it: in single quotes when it holds anything but the safe.
std::string ShellQuoted(const std::string& path) {
    const bool safe = !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' || c == '-';
    });
    if (safe) return path;
    std::string quoted = "'";
    // A quote cannot be escaped inside single quotes, so each one closes the text, adds an escaped
    // quote and opens it again: it's.wav becomes 'it'\''s.wav'.
    for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Where a converted copy of path goes: beside it, with "-pcm.wav" for its extension.
std::string ConvertedName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.find_last_of('.');
    const std::string stem =
        dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path : path.substr(0, dot);
    return stem + "-pcm.wav";
}

// Commands that make a WAV file of 16-bit integer PCM from path; sox is told the type when
// the extension does not say it.
std::string ConvertCommands(const std::string& path, const std::string& soxType, bool moreThanTwoChannels) {
    const std::string in = ShellQuoted(path), out = ShellQuoted(ConvertedName(path));
    return "ffmpeg -i " + in + " -c:a pcm_s16le" + (moreThanTwoChannels ? " -ac 2 " : " ") + out + " (or sox " +
           (soxType.empty() ? "" : "-t " + soxType + " ") + in + " -b 16 -e signed-integer" +
           (moreThanTwoChannels ? " -c 2 " : " ") + out + ")";
}

std::string Extension(const std::string& name) {
    // Searching for dots and separators together finds whichever comes last, so a.b/horn has no
    // extension.
    const std::size_t dot = name.find_last_of("./\\");
    return dot == std::string::npos || name[dot] != '.' ? "" : name.substr(dot + 1);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// HintFor finds this hint again by comparing with this text, to append a suggestion to it.
const std::string kOnlyWavOgg = "only .wav and .ogg files play";

}  // namespace

std::optional<std::string> NearestExistingHint(const std::string& path) {
    std::string normal = path;
    std::replace(normal.begin(), normal.end(), '\\', '/');
    std::string folder;
    std::size_t start = 0;
    // Each round tests one part inside folder, the stretch already found to exist. After the last
    // part start is size + 1, which ends the loop.
    while (start <= normal.size()) {
        std::size_t end = normal.find('/', start);
        if (end == std::string::npos) end = normal.size();
        const std::string part = normal.substr(start, end - start);
        const std::string here = folder.empty() ? part : folder + "/" + part;
        // Empty parts, as between the slashes of a//b, are passed over.
        if (!part.empty() && !Exists(here)) {
            const std::optional<std::string> nearest =
                NearestEntry(tonwerk::platform::ResolvePath(folder.empty() ? "." : folder), part);
            // Nothing below a missing part can exist, so the search ends here even without a
            // suggestion.
            if (!nearest) return std::nullopt;
            return "there is no " + QuotedName(part) + (folder.empty() ? "" : " in " + QuotedName(folder + "/")) +
                   "; did you mean " + QuotedName(*nearest) + "?";
        }
        if (!part.empty() || start == 0) folder = here;
        start = end + 1;
    }
    return std::nullopt;
}

// path must end with name exactly as given, trailing blanks included, since the search for a
// forgotten extension cuts those blanks off the end of path.
std::optional<std::string> HintFor(const std::string& path, const std::string& name, const std::string& reason) {
    std::vector<std::string> hints;
    if (!name.empty() && (IsBlank(name.front()) || IsBlank(name.back()))) {
        hints.push_back("the name " + QuotedName(name) + (IsBlank(name.back()) ? " ends" : " begins") +
                        " with a blank");
    }
    // Trailing blanks are dropped so that a name such as "horn.wav " still shows the extension wav
    // and gets the blank hint alone, not the one about extensions too.
    const std::size_t last = name.find_last_not_of(" \t");
    const std::string trimmed = last == std::string::npos ? "" : name.substr(0, last + 1);
    const std::string extension = Extension(trimmed);
    const std::string lower = Lower(extension);
    if (Contains(reason, "letter case matters") && (lower == "wav" || lower == "ogg") && extension != lower) {
        // For horn.WAV the first 8 - 3 = 5 characters, "horn.", are kept and "wav" is added.
        std::string fixed = trimmed.substr(0, trimmed.size() - extension.size()) + lower;
        hints.push_back("release 1.3 plays only the lower-case extensions .wav and .ogg: write " + QuotedName(fixed));
    } else if (!trimmed.empty() && lower != "wav" && lower != "ogg") {
        hints.push_back(kOnlyWavOgg);
    }
    const bool exists = Exists(path);
    const std::string head = exists ? Head(path) : "";
    const std::optional<std::string> kind = exists ? ContentKind(head) : std::nullopt;
    if (!exists) {
        // "chime2" for chime2.wav: the extension is part of the name.
        std::string withExtension;
        if (lower != "wav" && lower != "ogg" && !trimmed.empty()) {
            for (const char* candidate : {".wav", ".ogg"}) {
                // For the name "chime2 " one blank (7 - 6) is cut from path before the extension
                // is added. The first match stays, so .wav wins over .ogg.
                if (withExtension.empty() &&
                    Exists(path.substr(0, path.size() - (name.size() - trimmed.size())) + candidate)) {
                    withExtension = trimmed + candidate;
                }
            }
        }
        // A found extension is appended to the hint that it answers; the search for a near name
        // runs only when there is none.
        const auto onlyWavOgg = std::find(hints.begin(), hints.end(), kOnlyWavOgg);
        if (!withExtension.empty() && onlyWavOgg != hints.end()) {
            *onlyWavOgg += ": did you mean " + QuotedName(withExtension) + "?";
        } else if (const std::optional<std::string> nearest = NearestExistingHint(path)) {
            hints.push_back(*nearest);
        }
    } else if (kind && *kind != "WAV" && *kind != "Ogg") {
        // Data that no release decodes, whatever the name says.
        const std::string soxType = Lower(*kind);
        // sox gets the type only when the extension differs from it: MP3 data in horn.wav needs -t
        // mp3, in horn.mp3 it does not.
        hints.push_back("this file holds " + *kind +
                        " data: convert it to 16-bit PCM WAV or Ogg Vorbis, for instance in the files folder: " +
                        ConvertCommands(trimmed, soxType == lower ? "" : soxType, false));
    } else if (Contains(reason, "not supported") || Contains(reason, "not integer PCM") ||
               Contains(reason, "invalid sound format")) {
        std::string formats =
            "the releases play WAV files of integer PCM with 8 or 16 bits and 1 or 2 channels, and Ogg Vorbis";
        // If the head shows no fmt chunk, the hint still lists the accepted formats, without the
        // file's own or a command.
        if (const std::optional<WavFormat> format = FormatOf(head)) {
            formats += "; this file is " + format->Words() + ": convert it, for instance in the files folder: " +
                       ConvertCommands(trimmed, lower == "wav" ? "" : "wav", format->channels > 2);
        }
        hints.push_back(formats);
    }
    // A file whose content is the other format than its extension says.
    if (kind && ((*kind == "WAV" && lower == "ogg") || (*kind == "Ogg" && lower == "wav"))) {
        // Tested apart from the chain above, so this hint can follow one about the format.
        hints.push_back("the file holds " + *kind + " data: give it the extension ." +
                        (*kind == "WAV" ? "wav" : "ogg"));
    }
    if (hints.empty()) return std::nullopt;
    std::string text;
    for (const std::string& hint : hints) text += (text.empty() ? "" : "; ") + hint;
    return text;
}

}  // namespace tonwerk::tool
