#include "release13/audio/kestLoadOGG.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/platform.h"
#include "release13/audio/kestSampleArray.h"
#include "release13/kest/kestException.h"
#include "release13/kest/kestStorage.h"
#include "release13/kest/kestThrowLines.h"

namespace release13 {

using tonwerk::audio::WAVEFORMATEX;
using tonwerk::audio::XAUDIO2_BUFFER;

namespace {

constexpr const char* kSource = "merrow_AsynchronPlaySound";
constexpr int kMaxReadBytes = 65353;

// What a Vorbis file of this many bytes decodes to at most, for all but extreme encodings
// (about 1:256; a pure tone at a low quality packs about 1:70, only long silence packs
// tighter); a longer stream grows its array as it decodes.
std::uint32_t PlausibleDecodedSize(std::uint64_t fileBytes) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(fileBytes * 256 + 65536, 0xFFFFFFFFull));
}

[[noreturn]] void Fail(std::int32_t line, const std::string& description) {
    throw kestExceptionDynamic(kSource, "kestLoadOGG", line, "Failed to open an OGG file", description);
}

// Clears the stream (which closes the file) however the loader leaves.
struct StreamGuard {
    OggVorbis_File* stream;
    ~StreamGuard() { ov_clear(stream); }
};

}  // namespace

void kestLoadOGG(const kest::Entity::Path& path, XAUDIO2_BUFFER& buffer, WAVEFORMATEX& format,
                 tonwerk::platform::SharedSamples& samples) {
    std::FILE* file = tonwerk::platform::OpenFile(tonwerk::platform::Utf16ToUtf8(path.FullPath()), "rb");
    if (file == nullptr) Fail(throwLine::kOggNotFound, "The requested file was not found.");
    const std::optional<tonwerk::platform::FileIdentity> identity = tonwerk::platform::IdentityOf(file);
    const std::uint64_t fileSize = identity ? identity->size : 0;

    tonwerk::platform::SampleLoad load("1.3 ogg", identity);
    if (load.Shared()) {
        std::fclose(file);
        samples = load.Shared();
        kestFillRecords(samples, buffer, format);
        return;
    }

    OggVorbis_File stream;
    std::memset(&stream, 0, sizeof stream);
    const int opened = ov_open_callbacks(file, &stream, nullptr, 0, OV_CALLBACKS_DEFAULT);
    if (opened < 0) {
        // On failure the library has not taken the file.
        std::fclose(file);
        switch (opened) {
        case OV_EREAD:
            Fail(throwLine::kOggReadError, "Was unable to read the file.");
        case OV_ENOTVORBIS:
            Fail(throwLine::kOggNotVorbis, "The file has an invalid extension.");
        case OV_EVERSION:
            Fail(throwLine::kOggVersion, "The given file version is not supported.");
        case OV_EBADHEADER:
            Fail(throwLine::kOggBadHeader, "The file has an invalid header.");
        case OV_EFAULT:
            Fail(throwLine::kOggFault, "There was an unknown error.");
        // Any other refusal leaves a stream without format information.
        default:
            Fail(throwLine::kOggNoFormat, "Was not able to obtain the format information.");
        }
    }
    StreamGuard guard{&stream};

    const vorbis_info* info = ov_info(&stream, -1);
    if (info == nullptr || info->channels <= 0 || info->rate <= 0)
        Fail(throwLine::kOggNoFormat, "Was not able to obtain the format information.");

    // The block is sized from the stream's total; an unknown total or one beyond 32 bits
    // would allocate from a meaningless count, so such streams are refused.
    const ogg_int64_t total = ov_pcm_total(&stream, -1);
    if (total < 0) Fail(throwLine::kOggNoLength, "The length of the ogg file could not be determined.");
    const unsigned long long bytes =
        static_cast<unsigned long long>(info->channels) * static_cast<unsigned long long>(total) * 2ull;
    if (bytes > 0xFFFFFFFFull) Fail(throwLine::kOggTooLong, "The ogg file is too long to be decoded into memory.");
    const auto size = static_cast<std::uint32_t>(bytes);

    // Decoded straight into the array handed over. The total comes from the last page, which
    // any file can fake: the array starts at what the file's size can plausibly decode to and
    // grows only as samples actually arrive.
    std::uint32_t capacity = std::min<std::uint32_t>(size, PlausibleDecodedSize(fileSize));
    kestReserveSamples(load, capacity, kSource, "kestLoadOGG", __LINE__);
    std::uint32_t offset = 0;
    while (offset < size) {
        if (offset == capacity) {
            capacity = size - capacity < capacity ? size : capacity * 2;
            kestReserveSamples(load, capacity, kSource, "kestLoadOGG", __LINE__);
        }
        const std::uint32_t space = capacity - offset;
        const int request = space < static_cast<std::uint32_t>(kMaxReadBytes) ? static_cast<int>(space) : kMaxReadBytes;
        int section = 0;
        const long result = ov_read(&stream, reinterpret_cast<char*>(load.Data() + offset), request, 0, 2, 1, &section);
        if (result == OV_HOLE) Fail(throwLine::kOggHole, "The data of the ogg file is invalid.");
        if (result == OV_EBADLINK) Fail(throwLine::kOggBadLink, "The data of the ogg file has a bad link.");
        if (result == OV_EINVAL) Fail(throwLine::kOggInvalidValue, "The data of the ogg file has an invalid value.");
        if (result <= 0) break;
        offset += static_cast<std::uint32_t>(result);
    }

    // Release 1.4's loader fills the same record; each release keeps its own loader.
    format.wFormatTag = tonwerk::audio::WAVE_FORMAT_PCM;
    format.nChannels = static_cast<std::uint16_t>(info->channels);
    format.nSamplesPerSec = static_cast<std::uint32_t>(info->rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<std::uint16_t>(info->channels * 2);
    format.nAvgBytesPerSec = static_cast<std::uint32_t>(info->channels * info->rate * 2);
    format.cbSize = 18;

    samples = load.Finish(format, offset);
    kestFillRecords(samples, buffer, format);
}

}  // namespace release13
