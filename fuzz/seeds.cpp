// Writes the starting inputs of every fuzz target, so that no binary is committed:
//   fuzz_seeds OUT_FOLDER [REGRESSION_FOLDER]
// OUT_FOLDER/<target>/ receives the generated seeds and, when REGRESSION_FOLDER is given, the
// decoded regression inputs of that target (from REGRESSION_FOLDER/<target>/ and the folders
// below it), so that fuzzing starts from every input that ever failed.
#include <snappy.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/regression_file.h"
#include "tools/soundgen/soundgen.h"

namespace {

namespace sg = tonwerk::soundgen;
using Bytes = sg::Bytes;

// Builds all generated inputs in memory first, then writes them out target by target. The
// functions whose names end in Seeds return lists of byte vectors, and main ties each list to a
// folder name in one table. Some lists are shared: FurtherChunks feeds both WavSeeds and
// ChunkSeeds, and ConfigSeeds is also the first part of CheckSeeds, so an edit there changes
// several targets. The first failure that is reported ends the run with a non-zero code and leaves
// the files already written in place.
Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A literal with its zero characters, without the one that ends it.
template <std::size_t N>
std::string Literal(const char (&text)[N]) {
    return std::string(text, N - 1);
}

sg::Tone ShortTone(uint16_t channels, uint16_t bits) {
    sg::Tone tone;
    // At 8000 Hz this is 80 frames, so a stereo 16-bit tone holds only 320 bytes of samples.
    tone.seconds = 0.01;
    tone.rate = 8000;
    tone.channels = channels;
    tone.bits = bits;
    return tone;
}

std::vector<sg::Chunk> FurtherChunks() {
    return {sg::CueChunk(2), sg::PlstChunk(1),
            sg::ListChunk("adtl", {sg::LablChunk(1, "start"), sg::NoteChunk(2, "note")}), sg::PmxChunk("<x/>")};
}

std::vector<Bytes> WavSeeds() {
    std::vector<Bytes> seeds;
    seeds.push_back(sg::PcmWav(ShortTone(1, 16)));
    seeds.push_back(sg::PcmWav(ShortTone(2, 8)));
    const sg::Tone tone = ShortTone(2, 16);
    const Bytes pcm = sg::TonePcm(tone);
    seeds.push_back(
        sg::RiffFile({sg::FmtChunk(1, 2, tone.rate, 16, 18), sg::FactChunk(sg::FrameCount(tone)), sg::DataChunk(pcm)}));
    // The further chunks go behind the data chunk, so a reader meets them only after it has passed
    // the samples.
    std::vector<sg::Chunk> withFurther{sg::FmtChunk(1, 2, tone.rate, 16), sg::DataChunk(pcm)};
    for (const sg::Chunk& chunk : FurtherChunks()) withFurther.push_back(chunk);
    seeds.push_back(sg::RiffFile(withFurther));
    // The format chunk here is given 1 where the others have 2, although pcm still comes from the
    // two-channel tone; the two form names are passed in lower case.
    seeds.push_back(sg::RiffFile(
        {sg::FmtChunk(1, 1, tone.rate, 16, 40), sg::DataChunk(pcm), sg::ListChunk("adtl", {sg::LtxtChunk(1, "text")})},
        "riff", "wave"));
    return seeds;
}

// Gives bare chunks without a RIFF header, because the wav13_chunks target opens its input as the
// rest of a file. There are seven seeds: the four further chunks singly, the four joined, and two
// variants.
std::vector<Bytes> ChunkSeeds() {
    std::vector<Bytes> seeds;
    Bytes all;
    for (const sg::Chunk& chunk : FurtherChunks()) {
        const Bytes bytes = sg::ChunkBytes(chunk);
        seeds.push_back(bytes);
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    seeds.push_back(all);
    seeds.push_back(sg::ChunkBytes(sg::ListChunk("adtl", {sg::LtxtChunk(3, "labelled"), sg::PmxChunk("p")})));
    seeds.push_back(sg::ChunkBytes(sg::CueChunk(1, 5, "CUE ")));
    return seeds;
}

std::vector<Bytes> OggSeeds() {
    sg::Tone mono = ShortTone(1, 16);
    // Five times the length of ShortTone: 400 frames at 8000 Hz. main checks these results for
    // being empty.
    mono.seconds = 0.05;
    sg::Tone stereo = ShortTone(2, 16);
    stereo.seconds = 0.05;
    return {sg::ToneOgg(mono, 0.0f), sg::ToneOgg(stereo, 0.0f)};
}

std::vector<Bytes> ConfigSeeds() {
    // Neighbouring literals join into one text and only a comma starts the next, so this list
    // holds five. The third puts a Sound without an index behind index 2147483647, the largest
    // signed 32-bit value, where counting on by one would overflow.
    const std::vector<std::string> texts = {
        "<Tonwerk><Sounds><Main file=\"main.wav\"/><Sound index=\"0\" pre=\"a.wav\"/><Sound/><Sound index=\"2\""
        " main=\"b.ogg\" reverb=\"1\" position=\"cab\"/></Sounds></Tonwerk>",
        "<Tonwerk><Sounds><PrePre file=\"1.wav\"/><Pre file=\"2.wav\"/><PostPre file=\"3.wav\"/><PreMain"
        " file=\"4.wav\"/><Main file=\"5.wav\"/><PostMain file=\"6.wav\"/><PrePost file=\"7.wav\"/><Post"
        " file=\"8.wav\"/><PostPost file=\"9.wav\"/><Sound/><Sound main=\"\"/></Sounds></Tonwerk>",
        "<Tonwerk><Sounds><Sound index=\"1\"/><Sound/><Sound/><Sound index=\"1\" postpost=\"z.wav\"/></Sounds>"
        "<Sounds><Sound index=\"2147483647\"/><Sound/></Sounds><ReverbEffects><ReverbEffect slot=\"1\""
        " inheritFromSlot=\"0\"/></ReverbEffects><Positions><Position name=\"cab\"/></Positions></Tonwerk>",
        "<Tonwerk><Sounds><Main><file>main.wav</file></Main><Sound index=\"0x10\"><index>3</index></Sound>"
        "<Sound index=\"seven\" main=\"s.wav\"/><Sound index=\"-5\"/></Sounds></Tonwerk>",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Other><Sounds><Sound index=\" 7up\" main=\"\xc3\xa4.wav\"/>"
        "</Sounds></Other>",
    };
    std::vector<Bytes> seeds;
    for (const std::string& text : texts) seeds.push_back(FromText(text));
    return seeds;
}

// Configurations for the checker: misspelt names, an element never closed, other encodings, and
// many findings on one line.
std::vector<Bytes> CheckSeeds() {
    // Well-spelt configurations come first, so the checker also starts from the five inputs that
    // the config targets get.
    std::vector<Bytes> seeds = ConfigSeeds();
    const std::vector<std::string> texts = {
        "<Tonwerk>\n<Sounds>\n<Main file=\"a.wav\"/>\n<Sound mian=\"b.wav\" indx=\"1\">\n<Sund/>\n</Tonwerk>\n",
        "<Tonwerk><Sounds><Sound main=\"a.wav\"\n<Sound/></Sounds></Tonwerk>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Tonwerk><Sounds><Sound x=\"\xFC\" mian=\"\xE4.wav\"/>"
        "</Sounds></Tonwerk>",
        "<Tonwerk><Sounds><Sound main=\"&#27;[2J&#7;.wav\" m\x1b=\"1\"/></Sounds></Tonwerk>",
    };
    for (const std::string& text : texts) seeds.push_back(FromText(text));
    std::string many = "<Tonwerk><Sounds>";
    // Each element is 33 characters long with two misspelt attributes, which makes 66000
    // characters and 4000 misspelt names without a line break.
    for (int i = 0; i < 2000; ++i) many += "<Sound mian='x.wav' pst='y.wav'/>";
    seeds.push_back(FromText(many + "</Sounds></Tonwerk>"));
    // UTF-16 with and without a byte order mark.
    const std::string plain = "<Tonwerk>\n<Sounds>\n<Sound mian=\"b.wav\"/>\n</Sounds>\n</Tonwerk>\n";
    for (const bool bom : {true, false}) {
        Bytes wide;
        // This assignment replaces the whole content, so it has to come before the characters are
        // appended. FF FE is the mark for little-endian order, which the loop below follows.
        if (bom) wide = {0xFF, 0xFE};
        for (const char c : plain) {
            // Low byte first, then a zero: '<' becomes 3C 00. This is valid UTF-16 only while
            // plain stays pure ASCII.
            wide.push_back(static_cast<std::uint8_t>(c));
            wide.push_back(0);
        }
        seeds.push_back(wide);
    }
    return seeds;
}

std::vector<Bytes> PathSeeds() {
    // Zeros separate the fields. The first four texts have four zeros and so five fields; the last
    // has five zeros, three of its fields being empty. A digit from 0 to 7 directly after \0 would
    // become part of the escape, so a field must not start with one here.
    const std::vector<std::string> texts = {
        Literal("Merrow/Tonwerk/\0Loco\0Horn\0Set1\0Assets/a/b/c.xml"),
        Literal("\0F1\0F2\0N\0 a / b // c.wav "),
        Literal("C:/dir/f.wav\0x\0y\0z\0\\\\share\\x/../y/./z.WAV"),
        Literal("../../etc/\0.hidden\0noext\0a.b.c\0x/y/"),
        Literal("\xe2\x82\xac/\xff\xfe/\0\0\0\0\xc3\xa4\0\xf0\x9f\x8e\xb5.ogg"),
    };
    std::vector<Bytes> seeds;
    for (const std::string& text : texts) seeds.push_back(FromText(text));
    return seeds;
}

std::vector<Bytes> UncompressSeeds() {
    std::vector<Bytes> seeds;
    for (const std::string& text : {std::string("Tonwerk Tonwerk Tonwerk"), std::string(300, 'a'), std::string()}) {
        std::string compressed;
        snappy::Compress(text.data(), text.size(), &compressed);
        Bytes seed;
        // The number in front is the size of the compressed block, not of the original text. The
        // uncompress target runs every input both with and without such a length, so each text
        // gives one seed for either reading.
        sg::PutU32(seed, static_cast<uint32_t>(compressed.size()));
        seed.insert(seed.end(), compressed.begin(), compressed.end());
        seeds.push_back(seed);
        seeds.push_back(FromText(compressed));
    }
    return seeds;
}

// The values mean only what the stream target's decoding makes of them, so a change to its
// operations or argument sizes calls for new lists here.
std::vector<Bytes> StreamSeeds() {
    // Operation bytes and their arguments, as the stream target reads them.
    return {
        {0, 100, 0, 0, 0, 9, 2, 250, 0, 0, 0, 3, 12, 3, 0, 10, 0, 0, 0, 7, 6, 0, 4, 0, 0, 0},
        {10, 0x40, 0x01, 0, 0, 5, 7, 7, 3, 1, 0xff, 0xff, 0xff, 0xff, 11, 12, 8},
        {1, 16, 0, 0, 0, 1, 5, 0xf0, 0xff, 0xff, 0xff, 3, 0, 4, 0, 0, 0, 6, 1, 0, 0, 0x10, 0, 13, 2, 0, 0, 0},
        {2, 0, 0, 5, 0, 3, 4, 0, 0, 0, 0, 3, 0, 0, 0, 5, 0, 8, 12, 11, 9, 7},
    };
}

bool Write(const std::filesystem::path& file, const Bytes& bytes) {
    // Reports the failing path itself, so callers only have to pass the failure on as exit code 1.
    if (!sg::WriteFile(file.string(), bytes)) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", file.string().c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUT_FOLDER [REGRESSION_FOLDER]\n", argv[0]);
        return 2;
    }
    // These three lists are built once because two releases' targets share each of them.
    const std::vector<Bytes> wav = WavSeeds();
    const std::vector<Bytes> ogg = OggSeeds();
    const std::vector<Bytes> config = ConfigSeeds();
    // The key names both the output folder and the folder looked up under REGRESSION_FOLDER. A
    // target without an entry gets no seeds, and its regression inputs are not copied either.
    const std::map<std::string, std::vector<Bytes>> targets = {
        {"wav13", wav},
        {"wav14", wav},
        {"wav13_chunks", ChunkSeeds()},
        {"ogg13", ogg},
        {"ogg14", ogg},
        {"config13", config},
        {"config14", config},
        {"paths", PathSeeds()},
        {"uncompress", UncompressSeeds()},
        {"lumo_stream", StreamSeeds()},
        {"check_lint", CheckSeeds()},
    };
    const std::filesystem::path out(argv[1]);
    for (const auto& [target, seeds] : targets) {
        std::error_code error;
        const std::filesystem::path folder = out / target;
        std::filesystem::create_directories(folder, error);
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            // Searching backwards from position 0 makes rfind a prefix test, which matches ogg13
            // and ogg14. An empty seed is refused only for these targets.
            if (seeds[i].empty() && target.rfind("ogg", 0) == 0) {
                std::fprintf(stderr, "fuzz_seeds: the Ogg encoder gave nothing\n");
                return 1;
            }
            // The number is the position in the list, so a seed inserted in the middle renames all
            // that follow it.
            if (!Write(folder / ("seed-" + std::to_string(i)), seeds[i])) return 1;
        }
        if (argc < 3) continue;
        const std::filesystem::path regressions = std::filesystem::path(argv[2]) / target;
        // A target without regression inputs is normal: a missing folder gives false here instead
        // of an exception.
        if (!std::filesystem::is_directory(regressions, error)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(regressions, error)) {
            if (!entry.is_regular_file(error)) continue;
            const std::optional<std::vector<std::uint8_t>> input =
                tonwerk::fuzz::ReadRegressionFile(entry.path().string());
            // An undecodable file stops the run instead of being skipped, so a regression input
            // cannot drop out unnoticed.
            if (!input) {
                std::fprintf(stderr, "fuzz_seeds: %s cannot be read as an input\n", entry.path().string().c_str());
                return 1;
            }
            // Only the file name is kept, so the subfolders are flattened and names must be unique
            // within a target: a/x and b/x would both become regression-x. The prefix keeps them
            // apart from the numbered seeds.
            if (!Write(folder / ("regression-" + entry.path().filename().string()), *input)) return 1;
        }
    }
    return 0;
}
