#include "release13/audio/kestLoadWAV.h"

#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "platform/platform.h"
#include "release13/audio/kestSampleArray.h"
#include "release13/kest/kestException.h"
#include "release13/kest/kestStorage.h"
#include "release13/kest/kestText.h"
#include "release13/kest/kestThrowLines.h"

namespace release13 {

using tonwerk::audio::WAVEFORMATEX;
using tonwerk::audio::XAUDIO2_BUFFER;

namespace {

constexpr const char* kSource = "merrow_AsynchronPlaySound";
constexpr const char* kCorrupted = "Corrupted WAVE File";
constexpr int kChunkLimit = 1000;

// The format bytes as stored in the fmt chunk (18 bytes, the last two only in fmt sizes 18+).
#pragma pack(push, 1)
struct FormatBytes {
    std::uint16_t formatTag;
    std::uint16_t channels;
    std::uint32_t sampleRate;
    std::uint32_t byteRate;
    std::uint16_t blockAlign;
    std::uint16_t bitsPerSample;
    std::uint16_t extraSize;
};
#pragma pack(pop)
static_assert(sizeof(FormatBytes) == 18);

[[noreturn]] void Fail(std::int32_t line, const std::string& title, const std::string& description) {
    throw kestExceptionDynamic(kSource, "kestLoadWAV", line, title, description);
}

std::string InFile(const std::string& what, const std::string& fullPath) { return what + " in \"" + fullPath + "\"."; }

bool ReadId(kest::Entity::FileReader& file, const char (&expected)[5]) {
    char id[4] = {};
    return file.Read(id, 4) && std::memcmp(id, expected, 4) == 0;
}

std::uint64_t Remaining(const kest::Entity::FileReader& file) {
    const std::uint64_t size = file.Size();
    return file.Position() < size ? size - file.Position() : 0;
}

// The content of a chunk (or one entry run) must lie within the file.
bool Fits(const kest::Entity::FileReader& file, std::uint64_t bytes) { return bytes <= Remaining(file); }

template <std::size_t N>
bool ReadEntries(kest::Entity::FileReader& file, std::vector<std::array<std::uint8_t, N>>& entries) {
    if (!Fits(file, 4)) return false;
    const std::uint32_t count = file.ReadU32();
    // Checked before anything is allocated: a count is never trusted beyond the file.
    if (!Fits(file, static_cast<std::uint64_t>(count) * N)) return false;
    entries.reserve(entries.size() + count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::array<std::uint8_t, N> entry{};
        file.Read(entry.data(), N);
        entries.push_back(entry);
    }
    return true;
}

[[noreturn]] void NotImplemented(std::int32_t line, const std::string& id) {
    throw kestExceptionDynamic(kSource, "ReadChunk", line, "WAVE file is corrupted",
                               "The chunk '" + id + "' is not implemented.");
}

// One sub-chunk of a list; false when it cannot be read (the caller stops reading chunks).
bool ReadListEntry(WaveChunkLists& lists, kest::Entity::FileReader& file, const std::string& listId,
                   std::uint32_t& subSize) {
    if (!Fits(file, 8)) return false;
    const ChunkHeader sub = ReadChunkHeader(file);
    subSize = sub.size;
    if (!Fits(file, sub.size)) return false;
    if (sub.id == "labl" || sub.id == "note") {
        // A cue point identifier comes first; a sub-chunk too short to hold it is damaged.
        if (sub.size < 4) return false;
        file.ReadU32();
        lists.labels.emplace_back(sub.id == "labl" ? "Label" : "Note", file.ReadString(sub.size - 4));
    } else if (sub.id == "ltxt") {
        if (sub.size < 20) return false;
        std::array<std::uint8_t, 20> entry{};
        file.Read(entry.data(), entry.size());
        lists.labeledTexts.push_back(entry);
        file.Skip(static_cast<std::int64_t>(sub.size) - 20);
    } else if (sub.id == "_pmx") {
        lists.pmxTexts.push_back(file.ReadString(sub.size));
    } else {
        NotImplemented(throwLine::kWavUnknownListEntry, listId + "." + sub.id);
    }
    return true;
}

bool ReadChunkUnguarded(WaveChunkLists& lists, kest::Entity::FileReader& file) {
    if (!Fits(file, 8)) return false;
    const ChunkHeader header = ReadChunkHeader(file);
    if (header.id == "cue") return ReadEntries(file, lists.cuePoints);
    if (header.id == "plst") return ReadEntries(file, lists.playlist);
    if (header.id == "list") {
        if (!Fits(file, header.size) || !Fits(file, 4)) return false;
        file.Skip(4);  // list type: any is accepted
        if (header.size == 0) return true;
        std::uint64_t used = 4;
        while (used < header.size) {
            std::uint32_t subSize = 0;
            if (!ReadListEntry(lists, file, header.id, subSize)) return false;
            used += 8 + static_cast<std::uint64_t>(subSize);
        }
        return true;
    }
    NotImplemented(throwLine::kWavUnknownChunk, header.id);
}

}  // namespace

ChunkHeader ReadChunkHeader(kest::Entity::FileReader& file) {
    char id[5] = {};
    if (!file.Read(id, 4)) id[0] = 0;
    ChunkHeader header;
    header.size = file.ReadU32();
    header.id = kestToLower(kestTrim(std::string(id)));  // std::string(id) ends at the first zero
    return header;
}

bool ReadChunk(WaveChunkLists& lists, kest::Entity::FileReader& file) {
    try {
        return ReadChunkUnguarded(lists, file);
    } catch (...) {
        return false;
    }
}

void kestLoadWAV(const kest::Entity::Path& path, XAUDIO2_BUFFER& buffer, WAVEFORMATEX& format,
                 tonwerk::platform::SharedSamples& samples) {
    kest::Entity::FileReader file;
    // Windowed: the samples are read from the file straight into the array handed over, so a
    // load costs one copy and holds no more than the samples and one window.
    file.OpenWindowed(path);
    const std::string fullPath = kestToNarrow(path.FullPath());

    // Held in an optional so that it can end before the last box, which may wait for a user.
    std::optional<tonwerk::platform::SampleLoad> load;
    load.emplace("1.3 wav", file.Identity());
    if (load->Shared()) {
        // The same file is held already, decoded by this very reader: only files that delivered
        // their data are shared, and each of those loads showed both boxes.
        samples = load->Shared();
        format = samples->Format();
        tonwerk::platform::ShowMessageBox("Setting audio data...", "");
        kestFillRecords(samples, buffer, format);
        tonwerk::platform::ShowMessageBox("Finished audio data...", "");
        return;
    }

    if (!ReadId(file, "RIFF"))
        Fail(throwLine::kWavNoRiff, kCorrupted, InFile("WAV invalid chunk (wanted 'RIFF')", fullPath));
    file.ReadU32();
    if (!ReadId(file, "WAVE"))
        Fail(throwLine::kWavNoWave, kCorrupted, InFile("WAV invalid chunk (wanted 'WAVE')", fullPath));
    if (!ReadId(file, "fmt "))
        Fail(throwLine::kWavNoFmt, kCorrupted, InFile("WAV invalid chunk (wanted 'fmt ')", fullPath));

    const std::uint32_t fmtSize = file.ReadU32();
    FormatBytes fmt{};
    file.Read(&fmt, sizeof fmt);
    if (fmt.formatTag != 1) Fail(throwLine::kWavNotPcm, kCorrupted, InFile("WAV invalid sound format", fullPath));
    if (fmtSize == 16)
        file.Skip(-2);
    else if (fmtSize == 40)
        file.Skip(22);

    char id[4] = {};
    if (file.Read(id, 4) && std::memcmp(id, "fact", 4) == 0) {
        const std::uint32_t factSize = file.ReadU32();
        file.Skip(factSize);
        std::memset(id, 0, sizeof id);
        file.Read(id, 4);
    }
    if (std::memcmp(id, "data", 4) != 0)
        Fail(throwLine::kWavNoData, kCorrupted, InFile("WAV invalid chunk (wanted 'data')", fullPath));

    const std::uint32_t dataSize = file.ReadU32();
    // A data chunk that claims more than the file holds is refused before anything is
    // allocated for it: the rest of the file would not fill it.
    if (!Fits(file, dataSize))
        Fail(throwLine::kWavNoData, kCorrupted, InFile("WAV invalid chunk (wanted 'data')", fullPath));
    kestReserveSamples(*load, dataSize, kSource, "kestLoadWAV", __LINE__);
    file.Read(load->Data(), dataSize);

    const bool bitsSupported = fmt.bitsPerSample == 8 || fmt.bitsPerSample == 16;
    const bool channelsSupported = fmt.channels == 1 || fmt.channels == 2;
    if (!bitsSupported || !channelsSupported)
        Fail(throwLine::kWavUnsupportedFormat, "WAV format not supported", "The given format is not supported.");

    WaveChunkLists lists;
    int chunks = 0;
    while (ReadChunk(lists, file)) {
        if (++chunks > kChunkLimit)
            Fail(throwLine::kWavTooManyChunks, kCorrupted,
                 InFile("WAV seems to be broken (more than 1000 additional chunks)", fullPath));
    }

    if (lists.labeledTexts.empty()) {
        format.wFormatTag = tonwerk::audio::WAVE_FORMAT_PCM;
        format.nChannels = fmt.channels;
        format.nSamplesPerSec = fmt.sampleRate;
        format.wBitsPerSample = fmt.bitsPerSample;
        format.nBlockAlign = static_cast<std::uint16_t>(fmt.channels * fmt.bitsPerSample / 8);
        format.nAvgBytesPerSec = fmt.sampleRate * format.nBlockAlign;
        format.cbSize = 18;
        // Shared before the boxes: a request that waits for this load goes on to its own boxes
        // while this one's are open, as it would have with a load of its own.
        samples = load->Finish(format, dataSize);
        tonwerk::platform::ShowMessageBox("Setting audio data...", "");

        kestFillRecords(samples, buffer, format);
    }
    // A request that waits for this file decodes it itself when this load delivered nothing.
    load.reset();
    tonwerk::platform::ShowMessageBox("Finished audio data...", "");
}

}  // namespace release13
