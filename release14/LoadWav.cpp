// The WAV reader: RIFF, "fmt " (integer PCM), an optional "fact", "data", then further chunks
// that are collected but only decide whether the file delivers data at all.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "release14/SoundLoading.h"
#include "release14/lumo/MemoryFile.h"
#include "release14/lumo/StreamImpl.h"

namespace release14 {
namespace {

using tonwerk::audio::WAVE_FORMAT_PCM;

constexpr int kMaxFurtherChunks = 1000;

struct WaveChunkLists {
    std::vector<std::array<unsigned char, 24>> cuePoints;
    std::vector<std::array<unsigned char, 12>> playlist;
    std::vector<std::pair<std::string, std::string>> labels;
    std::vector<std::array<unsigned char, 20>> labeledTexts;
    std::vector<std::string> pmxTexts;
};

struct ChunkHeader {
    std::string id;
    std::uint32_t size;
};

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string Trim(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
    return text.substr(begin, end - begin);
}

// Reads the file front to back through a memory file over one window of it at a time: the
// window is a stream of its own, refilled from the file where a read leaves it, and a read of
// at least a window's length (the samples) goes from the file straight to its destination.
// So a load costs one copy of the samples and holds them and one window, not the whole file.
class WavReader {
public:
    static constexpr std::uint64_t kWindowSize = lumo::StreamImpl::kLoadWindowSize;

    explicit WavReader(std::unique_ptr<tonwerk::platform::MappedFile> source)
        : source(std::move(source)), window(std::make_shared<lumo::StreamImpl>()), file(window) {}

    std::uint64_t Left() const {
        const std::int64_t at = Position();
        const std::uint64_t size = source->Size();
        return at < 0 || static_cast<std::uint64_t>(at) >= size ? 0 : size - static_cast<std::uint64_t>(at);
    }

    std::string ReadTopLevelId() { return Lower(ReadString(4)); }
    std::uint32_t ReadU32() { return Holds(4) ? file.ReadU32() : 0; }
    std::string ReadString(std::uint32_t n) { return Holds(n) ? file.ReadString(n) : std::string(); }
    bool Read(void* destination, std::uint64_t n) {
        if (n > Left()) return false;
        if (n < kWindowSize) return Holds(n) && window->Read(destination, n);
        if (!source->Read(static_cast<std::uint64_t>(Position()), destination, static_cast<std::size_t>(n)))
            throw LoadFailure("The file ended while it was read.");
        window->Skip(static_cast<std::int64_t>(n));
        return true;
    }
    void Skip(std::int64_t d) { window->Skip(d); }

    ChunkHeader ReadChunkHeader() {
        ChunkHeader header;
        header.id = Lower(Trim(ReadString(4)));
        header.size = ReadU32();
        return header;
    }

    template <std::size_t N>
    std::array<unsigned char, N> ReadEntry() {
        std::array<unsigned char, N> entry{};
        if (!Read(entry.data(), N)) throw LoadFailure("A chunk ends beyond the end of the file.");
        return entry;
    }

    // One chunk after the data chunk; false when there is none that can be read. Any fault
    // inside ends the reading of further chunks, and the file is still delivered.
    bool ReadChunk(WaveChunkLists& lists) {
        try {
            if (Left() < 8) return false;
            const ChunkHeader header = ReadChunkHeader();
            if (header.id == "cue") return ReadEntries(lists.cuePoints);
            if (header.id == "plst") return ReadEntries(lists.playlist);
            if (header.id == "list") return ReadList(header, lists);
            return false;
        } catch (...) {
            return false;
        }
    }

private:
    template <std::size_t N>
    bool ReadEntries(std::vector<std::array<unsigned char, N>>& entries) {
        if (Left() < 4) return false;
        const std::uint64_t count = ReadU32();
        if (count * N > Left()) return false;
        for (std::uint64_t i = 0; i < count; ++i) entries.push_back(ReadEntry<N>());
        return true;
    }

    bool ReadList(const ChunkHeader& list, WaveChunkLists& lists) {
        if (list.size > Left()) return false;
        if (Left() < 4) return false;
        Skip(4);  // the list type: any is accepted
        if (list.size == 0) return true;
        std::uint64_t used = 4;
        while (used < list.size) {
            if (Left() < 8) return false;
            const ChunkHeader sub = ReadChunkHeader();
            if (sub.size > Left()) return false;
            if (sub.id == "labl" || sub.id == "note") {
                if (sub.size < 4) return false;
                ReadU32();  // the cue point identifier
                lists.labels.emplace_back(sub.id == "labl" ? "Label" : "Note", ReadString(sub.size - 4));
            } else if (sub.id == "ltxt") {
                if (sub.size < 20) return false;
                lists.labeledTexts.push_back(ReadEntry<20>());
                Skip(sub.size - 20);
            } else if (sub.id == "_pmx") {
                lists.pmxTexts.push_back(ReadString(sub.size));
            } else {
                return false;  // a sub-chunk that is not implemented
            }
            used += 8 + static_cast<std::uint64_t>(sub.size);
        }
        return true;
    }

    std::int64_t Position() const { return windowStart + window->Tell(); }

    // Whether the next n bytes are in the window, moving it there when they lie within the
    // file; false when the file does not hold them.
    bool Holds(std::uint64_t n) {
        if (n > Left()) return false;
        const std::int64_t at = window->Tell();
        const std::uint64_t held = window->Size();
        if (at >= 0 && static_cast<std::uint64_t>(at) <= held && n <= held - static_cast<std::uint64_t>(at))
            return true;
        const auto from = static_cast<std::uint64_t>(Position());
        const auto length = static_cast<std::uint32_t>(std::min(std::max(n, kWindowSize), source->Size() - from));
        auto bytes = std::make_shared<lumo::ByteArray>(length, lumo::ByteArray::Uninitialised{});
        if (!source->Read(from, bytes->Data(), length)) throw LoadFailure("The file ended while it was read.");
        window->SetArray(std::move(bytes));
        windowStart = static_cast<std::int64_t>(from);
        return true;
    }

    std::unique_ptr<tonwerk::platform::MappedFile> source;
    std::shared_ptr<lumo::StreamImpl> window;
    std::int64_t windowStart = 0;
    lumo::MemoryFile file;
};

}  // namespace

void LoadWav(const std::wstring& path, XAUDIO2_BUFFER& buffer, WAVEFORMATEX& format, SharedSamples& samples) {
    auto source = tonwerk::platform::MappedFile::Open(tonwerk::platform::WideToUtf8(path));
    // An empty file cannot be mapped: it fails like a missing one.
    if (!source || !source->CreateMapping() || source->Size() > 0xFFFFFFFFull)
        throw LoadFailure("The file cannot be opened or read.");
    // Only files that delivered their data are shared, and their loads log nothing.
    tonwerk::platform::SampleLoad load("1.4 wav", source->Identity());
    if (load.Shared()) {
        samples = load.Shared();
        FillRecords(samples, buffer, format);
        return;
    }
    WavReader reader(std::move(source));

    if (reader.ReadTopLevelId() != "riff") throw LoadFailure("The file does not begin with RIFF.");
    reader.ReadU32();  // the RIFF size is not used
    if (reader.ReadTopLevelId() != "wave") throw LoadFailure("The RIFF file is not WAVE.");
    if (reader.ReadTopLevelId() != "fmt ") throw LoadFailure("The fmt chunk does not follow WAVE.");

    const std::uint32_t fmtSize = reader.ReadU32();
    unsigned char fmt[18];
    if (!reader.Read(fmt, sizeof fmt)) throw LoadFailure("The fmt chunk is cut short.");
    auto u16 = [&](int at) { return static_cast<std::uint16_t>(fmt[at] | fmt[at + 1] << 8); };
    auto u32 = [&](int at) {
        return static_cast<std::uint32_t>(fmt[at]) | static_cast<std::uint32_t>(fmt[at + 1]) << 8 |
               static_cast<std::uint32_t>(fmt[at + 2]) << 16 | static_cast<std::uint32_t>(fmt[at + 3]) << 24;
    };
    const std::uint16_t formatTag = u16(0);
    const std::uint16_t channels = u16(2);
    const std::uint32_t rate = u32(4);
    const std::uint16_t bits = u16(14);
    if (formatTag != WAVE_FORMAT_PCM) throw LoadFailure("The sound format is not integer PCM.");
    if (fmtSize == 16)
        reader.Skip(-2);  // the extra-size field was not part of the chunk
    else if (fmtSize == 40)
        reader.Skip(22);

    std::string id = reader.ReadTopLevelId();
    if (id == "fact") {
        reader.Skip(reader.ReadU32());
        id = reader.ReadTopLevelId();
    }
    if (id != "data") throw LoadFailure("The data chunk does not follow the fmt chunk.");

    const std::uint32_t dataSize = reader.ReadU32();
    // A data size beyond the end of the file is not read: the file is rejected.
    if (dataSize > reader.Left()) throw LoadFailure("The data chunk ends beyond the end of the file.");
    ReserveSamples(load, dataSize);
    if (!reader.Read(load.Data(), dataSize)) throw LoadFailure("The data chunk cannot be read.");

    if ((bits != 8 && bits != 16) || (channels != 1 && channels != 2))
        throw LoadFailure("The given format is not supported (8 or 16 bits, 1 or 2 channels).");

    WaveChunkLists lists;
    int further = 0;
    while (reader.ReadChunk(lists))
        if (++further > kMaxFurtherChunks) throw LoadFailure("More than 1000 chunks follow the data.");

    if (!lists.labeledTexts.empty()) return;  // such a file delivers no data

    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = bits;
    format.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    format.cbSize = 18;

    samples = load.Finish(format, dataSize);
    FillRecords(samples, buffer, format);
}

}  // namespace release14
