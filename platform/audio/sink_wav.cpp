// "wav:PATH": the mix as it would be heard goes to a WAV file (48000 Hz, stereo, 16-bit), in
// real time or, offline, as fast as the playback threads allow. The file holds the frames from
// the first that any voice plays to the last; the silences between voices are kept. The header
// is rewritten after every block, so the file is valid at any moment, not only after the close.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/file_io.h"
#include "platform/audio/output_choice.h"
#include "platform/audio/sink.h"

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

std::atomic<bool>& FileFull() {
    static auto* full = new std::atomic<bool>(false);
    return *full;
}

}  // namespace

bool OutputFileFull() { return FileFull().load(); }

std::uint64_t OutputFileFrameLimit() {
    constexpr std::uint64_t kHeader = 44, kFrame = 4;
    // The data chunk's size field holds 32 bits.
    std::uint64_t bytes = 0xFFFFFFFFu;
    // Tests reach the limit with a small file; the seam can only lower it.
    if (const char* text = std::getenv("TONWERK_TEST_WAV_LIMIT_BYTES")) {
        const unsigned long long asked = std::strtoull(text, nullptr, 10);
        if (asked >= kHeader && asked < bytes) bytes = asked;
    }
    return (bytes - kHeader) / kFrame;
}

std::string OutputWriteError() {
    std::lock_guard<std::mutex> lock(WriteErrorMutex());
    return FirstWriteError();
}

}  // namespace tonwerk::audio

namespace tonwerk::audio::detail {
namespace {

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

class WavSink final : public Sink {
public:
    WavSink(std::string path, bool offline) : path(std::move(path)), offline(offline) {
        // O_NONBLOCK: a FIFO without a reader must not hold the output's thread.
        fd = ::open(this->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | kOpenExtra | kOpenNonBlocking, 0644);
        if (fd < 0) {
            RecordWriteError(this->path, errno);
            std::fprintf(stderr, "tonwerk audio: cannot write %s: %s; the mix is not kept\n", this->path.c_str(),
                         std::strerror(errno));
            return;
        }
        WriteHeader();
    }
    ~WavSink() override { Close(); }

    Pace ClockPace() const override { return offline ? Pace::Offline : Pace::RealTime; }
    bool WantsFrames() const override { return fd >= 0; }

    void Write(const std::int16_t* frames, std::size_t count, std::size_t audibleFrom, std::size_t audibleTo) override {
        if (fd < 0) return;
        if (audibleFrom >= audibleTo) {
            if (written) owedSilence += count;
            return;
        }
        std::size_t from = written ? 0 : audibleFrom;
        if (owedSilence) {
            Append(nullptr, owedSilence);
            owedSilence = 0;
        }
        Append(frames + from * kChannels, audibleTo - from);
        owedSilence = count - audibleTo;
        WriteHeader();
    }

    void Close() override {
        if (fd < 0) return;
        WriteHeader();
        ::close(fd);
        fd = -1;
    }

    std::string Describe() const override { return "the file " + path; }

private:
    // frames null: that many frames of silence.
    void Append(const std::int16_t* frames, std::uint64_t count) {
        if (count > maxFrames - written) {
            count = maxFrames - written;
            FileFull().store(true);
        }
        block.resize(static_cast<std::size_t>(count) * kFrameBytes);
        for (std::size_t i = 0; i < count * kChannels; ++i)
            Put16(&block[i * 2], frames ? static_cast<std::uint16_t>(frames[i]) : 0);
        WriteAll(block.data(), block.size(), kHeaderBytes + written * kFrameBytes);
        written += count;
    }

    void WriteHeader() {
        std::uint8_t h[kHeaderBytes];
        const std::uint32_t dataBytes = static_cast<std::uint32_t>(written * kFrameBytes);
        std::memcpy(h, "RIFF", 4);
        Put32(h + 4, 36 + dataBytes);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        Put32(h + 16, 16);
        Put16(h + 20, WAVE_FORMAT_PCM);
        Put16(h + 22, kChannels);
        Put32(h + 24, kOutputRate);
        Put32(h + 28, kOutputRate * kFrameBytes);
        Put16(h + 32, kFrameBytes);
        Put16(h + 34, 16);
        std::memcpy(h + 36, "data", 4);
        Put32(h + 40, dataBytes);
        WriteAll(h, sizeof h, 0);
    }

    void WriteAll(const std::uint8_t* data, std::size_t size, std::uint64_t offset) {
        while (size > 0) {
            const long long n = WriteAt(fd, data, size, offset);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A full disk loses the rest; playback goes on, and the host asks what failed.
                RecordWriteError(path, n < 0 ? errno : ENOSPC);
                return;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
            offset += static_cast<std::uint64_t>(n);
        }
    }

    std::string path;
    bool offline;
    int fd = -1;
    std::uint64_t written = 0;  // frames in the file
    const std::uint64_t maxFrames = OutputFileFrameLimit();
    std::uint64_t owedSilence = 0;  // silent frames after the last audible one, written only when more sound follows
    std::vector<std::uint8_t> block;
};

}  // namespace

std::unique_ptr<Sink> CreateWavSink(std::string_view path, bool offline) {
    return std::make_unique<WavSink>(std::string(path), offline);
}

}  // namespace tonwerk::audio::detail
