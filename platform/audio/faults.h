// Fault injection: an operation made to fail with a given code, from TONWERK_AUDIO_FAIL (read
// when an output opens) or from the test control (until cleared).
#pragma once

#include <string_view>

#include "platform/audio/xaudio2.h"

namespace tonwerk::audio::detail {

enum Op { OpCreate, OpInitialize, OpMastering, OpSource, OpSubmit, OpStart, OpCount };

// "create", "initialize", "mastering", "source", "submit", "start".
bool ParseOp(std::string_view name, Op* op);

struct Faults {
    bool set[OpCount] = {};
    HRESULT code[OpCount] = {};
};

// "op=0xCODE[,op=0xCODE...]". An entry that names no op, or whose code is no failure (32 bits,
// top bit set), is ignored and said so on stderr.
void ParseFaults(std::string_view text, Faults* faults);

// The test control's fault first, then the environment's; S_OK when none is set.
HRESULT FaultFor(const Faults& control, const Faults& environment, Op op);

}  // namespace tonwerk::audio::detail
