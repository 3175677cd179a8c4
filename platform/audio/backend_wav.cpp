// "wav:PATH": as null, and the mix as it would be heard goes to a WAV file: 48000 Hz,
// stereo, 16-bit. Each voice is resampled (linearly) and up-mixed (mono to both channels), the
// voices are summed with clipping, and the silences between them are written too. The header is
// rewritten after every block, so the file is valid at any moment, not only after the close.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/backend.h"

namespace tonwerk::audio {
namespace {

// Never destroyed: the output's own thread may still write while the process exits.
std::mutex& WriteErrorMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::string& FirstWriteError() {
    static auto* text = new std::string;
    return *text;
}

void RecordWriteError(const std::string& path, int error) {
    std::lock_guard<std::mutex> lock(WriteErrorMutex());
    if (FirstWriteError().empty()) FirstWriteError() = path + ": " + std::strerror(error);
}

}  // namespace

std::string OutputWriteError() {
    std::lock_guard<std::mutex> lock(WriteErrorMutex());
    return FirstWriteError();
}

}  // namespace tonwerk::audio

namespace tonwerk::audio::detail {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint16_t kChannels = 2;
constexpr std::uint32_t kFrameBytes = kChannels * 2;
constexpr std::uint32_t kHeaderBytes = 44;

void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

// One sample of channel c at source frame i, as a signed 16-bit value.
int SampleAt(const MixVoice& voice, std::uint64_t frame, int channel) {
    const WAVEFORMATEX& f = *voice.format;
    const std::uint8_t* p = voice.data + frame * f.nBlockAlign;
    if (f.wBitsPerSample == 8) return (int(p[channel]) - 128) * 256;
    return std::int16_t(std::uint16_t(p[channel * 2]) | std::uint16_t(p[channel * 2 + 1]) << 8);
}

class WavBackend final : public Backend {
public:
    explicit WavBackend(std::string path) : path(std::move(path)) {
        // O_NONBLOCK: a FIFO without a reader must not hold the output's thread.
        fd = ::open(this->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
        if (fd < 0) {
            RecordWriteError(this->path, errno);
            std::fprintf(stderr, "tonwerk audio: cannot write %s: %s; the mix is not kept\n", this->path.c_str(),
                         std::strerror(errno));
            return;
        }
        WriteHeader();
    }
    ~WavBackend() override { Close(); }

    HRESULT OpenMastering() override { return S_OK; }
    bool WantsMix() const override { return true; }

    void Mix(const std::vector<MixVoice>& voices, std::int64_t toNs) override {
        if (fd < 0) return;
        std::uint64_t target = static_cast<std::uint64_t>(
            static_cast<unsigned __int128>(std::max<std::int64_t>(toNs, 0)) * kRate / 1000000000u);
        // The data chunk's size field holds 32 bits.
        target = std::min<std::uint64_t>(target, (0xFFFFFFFFu - kHeaderBytes) / kFrameBytes);
        while (written < target) {
            std::uint64_t count = std::min<std::uint64_t>(target - written, kRate / 10);
            Render(voices, written, count);
            written += count;
        }
        WriteHeader();
    }

    void Close() override {
        if (fd < 0) return;
        WriteHeader();
        ::close(fd);
        fd = -1;
    }

private:
    void Render(const std::vector<MixVoice>& voices, std::uint64_t first, std::uint64_t count) {
        sums.assign(count * kChannels, 0);
        for (const MixVoice& voice : voices) {
            const std::uint32_t rate = voice.format->nSamplesPerSec;
            const int channels = voice.format->nChannels;
            // A voice starts on an output frame, so one at the output rate is copied sample for sample.
            std::uint64_t start = static_cast<std::uint64_t>(
                (static_cast<unsigned __int128>(std::max<std::int64_t>(voice.startNs, 0)) * kRate + 999999999u) /
                1000000000u);
            std::uint64_t length = static_cast<std::uint64_t>(
                (static_cast<unsigned __int128>(voice.frames) * kRate + rate - 1) / rate);
            std::uint64_t from = std::max(first, start), to = std::min(first + count, start + length);
            for (std::uint64_t k = from; k < to; ++k) {
                // Source position of output frame k, in whole frames and a remainder of kRate.
                unsigned __int128 scaled = static_cast<unsigned __int128>(k - start) * rate;
                std::uint64_t index = static_cast<std::uint64_t>(scaled / kRate);
                std::uint64_t remainder = static_cast<std::uint64_t>(scaled % kRate);
                if (index >= voice.frames) break;
                std::uint64_t next = std::min(index + 1, voice.frames - 1);
                for (int c = 0; c < kChannels; ++c) {
                    int source = channels == 1 ? 0 : c;  // mono to both; further channels are not heard
                    std::int64_t a = SampleAt(voice, index, source);
                    std::int64_t value = a;
                    if (remainder) {
                        std::int64_t b = SampleAt(voice, next, source);
                        value = a + (b - a) * std::int64_t(remainder) / std::int64_t(kRate);
                    }
                    sums[(k - first) * kChannels + c] += static_cast<std::int32_t>(value);
                }
            }
        }
        block.resize(count * kFrameBytes);
        for (std::size_t i = 0; i < sums.size(); ++i)
            Put16(&block[i * 2], std::uint16_t(std::int16_t(std::clamp(sums[i], -32768, 32767))));
        WriteAll(block.data(), block.size(), kHeaderBytes + first * kFrameBytes);
    }

    void WriteHeader() {
        std::uint8_t h[kHeaderBytes];
        std::uint32_t dataBytes = static_cast<std::uint32_t>(written * kFrameBytes);
        std::memcpy(h, "RIFF", 4);
        Put32(h + 4, 36 + dataBytes);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        Put32(h + 16, 16);
        Put16(h + 20, WAVE_FORMAT_PCM);
        Put16(h + 22, kChannels);
        Put32(h + 24, kRate);
        Put32(h + 28, kRate * kFrameBytes);
        Put16(h + 32, kFrameBytes);
        Put16(h + 34, 16);
        std::memcpy(h + 36, "data", 4);
        Put32(h + 40, dataBytes);
        WriteAll(h, sizeof h, 0);
    }

    void WriteAll(const std::uint8_t* data, std::size_t size, std::uint64_t offset) {
        while (fd >= 0 && size > 0) {
            ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A full disk loses the rest; playback goes on, and the host can ask why.
                RecordWriteError(path, n < 0 ? errno : ENOSPC);
                ::close(fd);
                fd = -1;
                return;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
            offset += static_cast<std::uint64_t>(n);
        }
    }

    std::string path;
    int fd = -1;
    std::uint64_t written = 0;  // output frames in the file
    std::vector<std::int32_t> sums;
    std::vector<std::uint8_t> block;
};

}  // namespace

std::unique_ptr<Backend> CreateWavBackend(std::string_view path) {
    return std::make_unique<WavBackend>(std::string(path));
}

}  // namespace tonwerk::audio::detail
