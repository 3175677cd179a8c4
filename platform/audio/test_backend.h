// The in-process test backend: an output whose clock only moves when a test says so.
//
// Install() makes the next output that opens use a manual clock; nothing is consumed until
// Advance(ms), which consumes that much audio from every started voice and fires each voice's
// end at exactly its time. Events() lists the same lines as the trace file, with the manual
// clock's milliseconds. Playback threads block in WaitForBufferEnd while the test thread
// advances the clock, so the WaitFor* calls let a test wait (with a generous real-time
// timeout) until the playback threads have got where it expects, without sleeping.
//
// Typical fixture:
//   SetUp:    test::Install();
//   test:     start playback; ASSERT_TRUE(test::WaitForEvent("start", 1)); test::Advance(500); ...
//   TearDown: test::Uninstall();
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/xaudio2.h"

namespace tonwerk::audio::test {

// Closes the current output at once (see CloseOutput), clears the events, the faults set by
// SetFault and the clock, and makes the next output that opens use the manual clock (whatever
// TONWERK_AUDIO says). Stays in force until Uninstall.
TONWERK_PLATFORM_API void Install();

// Closes the current output at once and goes back to the choice by TONWERK_AUDIO; also
// clears the faults and puts the stall timeout back to its default.
TONWERK_PLATFORM_API void Uninstall();

// Consumes ms milliseconds of audio from every started voice; a voice whose buffer ends
// within that time ends at exactly its end (its "end" event carries that millisecond, rounded
// down) and its WaitForBufferEnd returns true. Does nothing when no output is open.
TONWERK_PLATFORM_API void Advance(std::uint32_t ms);

// The manual clock: milliseconds consumed since the output opened.
TONWERK_PLATFORM_API std::uint64_t Now();

// Every event of outputs opened since Install, in order, as trace lines without the newline:
// "<ms> start <voice-id>". Kept while the test backend is installed, also across outputs.
TONWERK_PLATFORM_API std::vector<std::string> Events();
TONWERK_PLATFORM_API void ClearEvents();

// Blocks until at least count events match what, or the timeout passes; true when they did.
// An event matches when the line after its millisecond field equals what or starts with what
// followed by a space: "start" matches every start, "end 3" the end of voice 3.
TONWERK_PLATFORM_API bool WaitForEvent(std::string_view what, int count = 1,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Voices that are started and have not ended (nor been destroyed) right now.
TONWERK_PLATFORM_API int PlayingVoices();

// Blocks until exactly count voices are playing, or the timeout passes; true when they were.
TONWERK_PLATFORM_API bool WaitForPlayingVoices(int count,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Blocks until count threads are waiting in WaitForBufferEnd, or the timeout passes. A test
// that wants a wait to see a stall or an end uses it to know the wait has begun.
TONWERK_PLATFORM_API bool WaitForWaiters(int count,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Makes an operation fail with code, as TONWERK_AUDIO_FAIL does: op is one of "create",
// "initialize", "mastering", "source", "submit", "start". Works with every backend and
// holds until ClearFaults, Install or Uninstall. False for an unknown op.
TONWERK_PLATFORM_API bool SetFault(std::string_view op, HRESULT code);
TONWERK_PLATFORM_API void ClearFaults();

// How long WaitForBufferEnd waits while the output consumes nothing before it returns false
// (default 3 s). Applies to every backend.
TONWERK_PLATFORM_API void SetStallTimeout(std::chrono::milliseconds timeout);

// How long the output stays open after its last engine is released (default 2 s).
TONWERK_PLATFORM_API void SetLinger(std::chrono::milliseconds linger);

// Whether an output is open right now.
TONWERK_PLATFORM_API bool OutputOpen();

}  // namespace tonwerk::audio::test
