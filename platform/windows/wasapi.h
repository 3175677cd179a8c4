// The default audio device through WASAPI, for the device sink on Windows. Apart from the sink
// because the system's headers and the audio layer's XAudio2-shaped names cannot meet in one file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tonwerk::platform::wasapi {

// Renders the next count frames (interleaved 16-bit stereo at 48 kHz) into frames.
using PullFunction = void (*)(void* user, std::int16_t* frames, std::size_t count);

// The default render device in shared mode, fed from a thread of its own that calls pull as
// the device takes frames. A changed or removed default device is followed: the thread opens
// the new default within a few hundred milliseconds, and tries again every quarter second while
// there is none.
class Output {
public:
    Output();
    ~Output();  // closes
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Opens the default device and starts pulling; false with the reason in words when there is
    // no device or it takes no 48 kHz stereo. Open again after Close is allowed.
    bool Open(PullFunction pull, void* user, std::string* why);
    // Lets the device play what it holds, then stops pulling before it returns.
    void Close();

private:
    class Thread;
    std::unique_ptr<Thread> thread;
};

// Whether there is a default render device; why receives the reason when there is none.
bool ProbeDefaultDevice(std::string* why);

}  // namespace tonwerk::platform::wasapi
