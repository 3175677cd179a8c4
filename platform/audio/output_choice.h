// Which output the next engine opens, as a typed choice: what the host tool uses instead of
// setting TONWERK_AUDIO, and what it asks afterwards to tell the user what really played.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tonwerk::audio {

struct OutputChoice {
    enum Kind { Device, Null, Wav, None };
    Kind kind = Device;
    std::string path;      // Wav: the file to write
    bool offline = false;  // Wav: render as fast as the playback threads allow, not in real time
};

// Reads a TONWERK_AUDIO value ("device", "null", "wav:PATH", "none"); an empty value is the
// device. False for any other value.
TONWERK_PLATFORM_API bool ParseOutputChoice(std::string_view value, OutputChoice* choice);

// Every output that opens from now on is this one, whatever TONWERK_AUDIO says. trace, when
// not empty, takes the place of TONWERK_AUDIO_TRACE.
TONWERK_PLATFORM_API void UseOutput(const OutputChoice& choice, const std::string& trace = {});

// What the last output that opened plays on, in words for people: "the audio device (SDL
// driver pulseaudio)", "no output (null)", "the file out.wav". Empty before the first one.
TONWERK_PLATFORM_API std::string OpenedOutput();

// Why the device could not be opened the last time it was tried, in SDL's and the sound
// server's words; empty when it opened (or was never tried).
TONWERK_PLATFORM_API std::string DeviceError();

// The first failure to write the wav: output's file in this process, as "PATH: reason"
// (opening it, or a write: a full disk, /dev/full); empty while there has been none. Playback
// goes on after such a failure, so a host that must not lose the mix asks here.
TONWERK_PLATFORM_API std::string OutputWriteError();

// Whether the wav: output's file reached the most that a WAV file holds (a 32-bit data size)
// in this process, so that the rest of the sound was left out. The file itself stays valid.
TONWERK_PLATFORM_API bool OutputFileFull();

// The most frames at the output's rate that the wav: output's file holds: a 32-bit data size,
// or less where the test seam TONWERK_TEST_WAV_LIMIT_BYTES=N names a smaller file of N bytes.
TONWERK_PLATFORM_API std::uint64_t OutputFileFrameLimit();

}  // namespace tonwerk::audio
