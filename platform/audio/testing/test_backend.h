// The in-process test backend: an output whose clock only moves when a test says so. A
// test-only library (tonwerk_audio_testing) over the output's control seam; the shipped
// platform library does not carry it.
//
// Install() makes the next output that opens use the manual clock; nothing is consumed until
// Advance(ms), which moves the clock by that much and fires each voice's start and end at
// exactly its frame. Events() lists the same lines as the trace file, with the clock's
// milliseconds. Playback threads block in WaitForBufferEnd while the test thread advances the
// clock, so the WaitFor* calls let a test wait (with a generous real-time timeout) until the
// playback threads have got where it expects, without sleeping.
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
void Install();

// Closes the current output at once and goes back to the choice by TONWERK_AUDIO (also after a
// UseOutput); clears the faults and puts the stall timeout and the linger back to their defaults.
void Uninstall();

// Moves the manual clock by ms milliseconds; a voice whose buffer ends within that time ends
// at exactly its frame (its "end" event carries that frame's millisecond, rounded down) and
// its WaitForBufferEnd returns true. Does nothing when no output is open.
void Advance(std::uint32_t ms);

// The manual clock: milliseconds consumed since the output opened.
std::uint64_t Now();

// Every event of outputs opened since Install, in order, as trace lines without the newline:
// "<ms> start <voice-id>". Kept while the test backend is installed, also across outputs.
std::vector<std::string> Events();
void ClearEvents();

// Blocks until at least count events match what, or the timeout passes; true when they did.
// An event matches when the line after its millisecond field equals what or starts with what
// followed by a space: "start" matches every start, "end 3" the end of voice 3.
bool WaitForEvent(std::string_view what, int count = 1, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Voices that are started and have not ended (nor been destroyed) right now.
int PlayingVoices();

// Blocks until exactly count voices are playing, or the timeout passes; true when they were.
bool WaitForPlayingVoices(int count, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Blocks until count threads are waiting in WaitForBufferEnd, or the timeout passes. A test
// that wants a wait to see a stall or an end uses it to know the wait has begun.
bool WaitForWaiters(int count, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Makes an operation fail with code, as TONWERK_AUDIO_FAIL does: op is one of "create",
// "initialize", "mastering", "source", "submit", "start". Works with every backend and
// holds until ClearFaults, Install or Uninstall. False for an unknown op.
bool SetFault(std::string_view op, HRESULT code);
void ClearFaults();

// How long WaitForBufferEnd waits while the output consumes nothing before it returns false
// (default 3 s). Applies to every backend.
void SetStallTimeout(std::chrono::milliseconds timeout);

// How long the output stays open after its last engine is released (default 2 s).
void SetLinger(std::chrono::milliseconds linger);

// Whether an output is open right now.
bool OutputOpen();

}  // namespace tonwerk::audio::test
