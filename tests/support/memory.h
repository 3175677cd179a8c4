// The test process's own memory, for tests whose point is that an input cannot make the code
// under test allocate without bound.
#pragma once

#include <cstdint>

namespace tonwerk::testing {

// The peak resident size of this process so far (VmHWM), in KiB; 0 when it cannot be read.
// It never falls, so a rise across a call is memory that the call touched.
std::uint64_t PeakResidentKiB();

}  // namespace tonwerk::testing
