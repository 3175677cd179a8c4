// The few descriptor calls of the trace and the wav: sink, in a form that also builds for
// Windows: there the C runtime's descriptors must be opened in binary mode (text mode would
// turn every 0x0A of a WAV into two bytes), and there is neither pwrite nor a FIFO to wait on.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#include <io.h>
#endif

namespace tonwerk::audio::detail {

#ifdef _WIN32
constexpr int kOpenExtra = O_BINARY | O_NOINHERIT;
constexpr int kOpenNonBlocking = 0;

// Only the output's thread writes a WAV file, so a seek and a write make one positioned write.
inline long long WriteAt(int fd, const void* data, std::size_t size, std::uint64_t offset) {
    if (_lseeki64(fd, static_cast<long long>(offset), SEEK_SET) < 0) return -1;
    return _write(fd, data, static_cast<unsigned>(size > 0x40000000u ? 0x40000000u : size));
}
#else
constexpr int kOpenExtra = O_CLOEXEC;
constexpr int kOpenNonBlocking = O_NONBLOCK;

inline long long WriteAt(int fd, const void* data, std::size_t size, std::uint64_t offset) {
    return ::pwrite(fd, data, size, static_cast<off_t>(offset));
}
#endif

}  // namespace tonwerk::audio::detail
