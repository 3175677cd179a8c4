/*
 * Turns an event into one line stamped with the clock's milliseconds and hands it to the listener
 * first, then to the file.
 */
#include "platform/audio/trace.h"

#include "platform/audio/file_io.h"
#include "platform/audio/sink.h"

namespace tonwerk::audio::detail {

Trace::~Trace() {
    if (fd >= 0) ::close(fd);
}

void Trace::Open(const std::string& path) {
    if (fd >= 0 || path.empty()) return;
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | kOpenExtra, 0644);
}

void Trace::Write(std::int64_t frame, const std::string& text, TraceListener* listener) const {
    if (fd < 0 && !listener) return;
    // Multiplying first keeps the precision, and the division rounds down: frame 47999 at 48000 Hz
    // gives 999, not 0.
    std::string line = std::to_string(frame * 1000 / kOutputRate) + " " + text;
    if (listener) listener->Line(line);
    if (fd >= 0) {
        line += '\n';
        const auto ignored = ::write(fd, line.data(), static_cast<unsigned>(line.size()));
        (void)ignored;
    }
}

}  // namespace tonwerk::audio::detail
