// The Ogg Vorbis loader: decodes the whole stream to 16-bit little-endian PCM in memory.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "release14/SoundLoading.h"

namespace release14 {
namespace {

using tonwerk::audio::WAVE_FORMAT_PCM;

constexpr int kMaxReadSize = 65353;

std::size_t ReadCallback(void* destination, std::size_t size, std::size_t count, void* source) {
    return std::fread(destination, size, count, static_cast<std::FILE*>(source));
}

int SeekCallback(void* source, ogg_int64_t offset, int whence) {
    return fseeko(static_cast<std::FILE*>(source), static_cast<off_t>(offset), whence);
}

int CloseCallback(void* source) { return std::fclose(static_cast<std::FILE*>(source)); }

long TellCallback(void* source) { return std::ftell(static_cast<std::FILE*>(source)); }

const char* OpenFailure(int result) {
    switch (result) {
    case OV_EREAD:
        return "The file cannot be read.";
    case OV_ENOTVORBIS:
        return "The file is not Ogg Vorbis data.";
    case OV_EVERSION:
        return "The Vorbis version is not supported.";
    case OV_EBADHEADER:
        return "The Vorbis header is invalid.";
    case OV_EFAULT:
        return "The decoder failed while opening the file.";
    default:
        return nullptr;
    }
}

// What a Vorbis file of this many bytes decodes to at most, for all but extreme encodings
// (about 1:256; a pure tone at a low quality packs about 1:70, only long silence packs
// tighter); a longer stream grows its array as it decodes.
std::uint64_t PlausibleDecodedSize(std::uint64_t fileBytes) { return fileBytes * 256 + 65536; }

struct Decoder {
    OggVorbis_File file{};
    ~Decoder() { ov_clear(&file); }  // also closes the file
};

}  // namespace

void LoadOgg(const std::wstring& path, XAUDIO2_BUFFER& buffer, WAVEFORMATEX& format, SharedSamples& samples) {
    const std::string name = OpenedName(path);
    // The decoder state comes first, so that nothing can fail between opening the file and
    // handing it over.
    auto decoder = std::make_unique<Decoder>();
    std::FILE* input = tonwerk::platform::OpenFile(name, "rb");
    if (!input) throw LoadFailure("The file cannot be opened.");
    const std::optional<tonwerk::platform::FileIdentity> identity = tonwerk::platform::IdentityOf(input);
    const std::uint64_t fileSize = identity ? identity->size : 0;
    tonwerk::platform::SampleLoad load("1.4 ogg", identity);
    if (load.Shared()) {
        std::fclose(input);
        samples = load.Shared();
        FillRecords(samples, buffer, format);
        return;
    }

    const ov_callbacks callbacks = {ReadCallback, SeekCallback, CloseCallback, TellCallback};
    const int opened = ov_open_callbacks(input, &decoder->file, nullptr, 0, callbacks);
    if (opened < 0) {
        // The decoder does not take the file when it fails to open it.
        std::fclose(input);
        decoder->file = OggVorbis_File{};
        throw LoadFailure(OpenFailure(opened) ? OpenFailure(opened) : "The file cannot be opened as Ogg Vorbis.");
    }

    const vorbis_info* info = ov_info(&decoder->file, -1);
    if (!info) throw LoadFailure("The format information cannot be obtained.");
    if (info->channels <= 0 || info->rate <= 0) throw LoadFailure("The stream names no channels or no sample rate.");
    const ogg_int64_t total = ov_pcm_total(&decoder->file, -1);
    if (total < 0) throw LoadFailure("The length of the stream cannot be determined.");
    const std::uint64_t size = static_cast<std::uint64_t>(info->channels) * static_cast<std::uint64_t>(total) * 2;
    if (size > 0xFFFFFFFFull) throw LoadFailure("The decoded size does not fit in 32 bits.");

    // The total comes from the last page, which any file can fake: the array starts at what
    // the file's size can plausibly decode to and grows only as samples actually arrive.
    std::uint64_t capacity = std::min(size, PlausibleDecodedSize(fileSize));
    ReserveSamples(load, capacity);
    std::uint64_t offset = 0;
    while (offset < size) {
        if (offset == capacity) {
            capacity = std::min(size, capacity * 2);
            ReserveSamples(load, capacity);
        }
        int section = 0;
        const int ask = static_cast<int>(std::min<std::uint64_t>(kMaxReadSize, capacity - offset));
        const long result =
            ov_read(&decoder->file, reinterpret_cast<char*>(load.Data() + offset), ask, 0, 2, 1, &section);
        if (result == OV_HOLE) throw LoadFailure("The data of the file is invalid (a hole).");
        if (result == OV_EBADLINK) throw LoadFailure("The data of the file has a bad link.");
        if (result == OV_EINVAL) throw LoadFailure("The data of the file has an invalid value.");
        if (result <= 0) break;
        offset += static_cast<std::uint64_t>(result);
    }

    // Release 1.3's loader fills the same record; each release keeps its own loader.
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<std::uint16_t>(info->channels);
    format.nSamplesPerSec = static_cast<std::uint32_t>(info->rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<std::uint16_t>(info->channels * 2);
    format.nAvgBytesPerSec = static_cast<std::uint32_t>(info->channels * info->rate * 2);
    format.cbSize = 18;

    samples = load.Finish(format, static_cast<std::uint32_t>(offset));
    FillRecords(samples, buffer, format);
}

}  // namespace release14
