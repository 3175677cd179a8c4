// The trace: one line per event, "<ms> <event> <fields>", to the TONWERK_AUDIO_TRACE file and
// to a listener that the test control sets. ms is the output's frame clock in milliseconds.
#pragma once

#include <cstdint>
#include <string>

#include "platform/audio/control.h"

namespace tonwerk::audio::detail {

class Trace {
public:
    Trace() = default;
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    // Appends to path (nothing when it cannot be opened).
    void Open(const std::string& path);

    // Whether a line would go anywhere: the MD5 of a submit is computed only then.
    bool On(const TraceListener* listener) const { return fd >= 0 || listener; }

    // Writes one line with one write(), so that lines of threads and processes never mix.
    void Write(std::int64_t frame, const std::string& text, TraceListener* listener) const;

private:
    int fd = -1;
};

}  // namespace tonwerk::audio::detail
