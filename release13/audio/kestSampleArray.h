// The sample array of a load: taken from the shared samples of the process, counted against
// their budget, as both loaders of this release need it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/shared_samples.h"
#include "release13/kest/kestException.h"

namespace release13 {

// Makes load's array at least bytes long. A load past the budget fails like one that finds no
// memory, with a description that says so; the allocation exception when memory runs out.
inline void kestReserveSamples(tonwerk::platform::SampleLoad& load, std::uint64_t bytes, const char* source,
                               const char* function, std::int32_t line) {
    switch (load.Reserve(bytes)) {
    case tonwerk::platform::ReserveResult::Done:
        return;
    case tonwerk::platform::ReserveResult::OverBudget: {
        const std::uint64_t budget = tonwerk::platform::SampleBudget();
        const std::string limit =
            budget % (1u << 20) == 0 ? std::to_string(budget >> 20) + " MiB" : std::to_string(budget) + " bytes";
        throw kestExceptionDynamic(source, function, line, "Memory allocation failed",
                                   "The samples of all sounds held at once would pass their limit of " + limit + ".");
    }
    case tonwerk::platform::ReserveResult::OutOfMemory:
        break;
    }
    throw kestMemoryAllocationException(source, function, line);
}

// Fills the records from samples that a load made or found.
inline void kestFillRecords(const tonwerk::platform::SharedSamples& samples, tonwerk::audio::XAUDIO2_BUFFER& buffer,
                            tonwerk::audio::WAVEFORMATEX& format) {
    format = samples->Format();
    buffer.Flags = tonwerk::audio::XAUDIO2_END_OF_STREAM;
    buffer.AudioBytes = samples->Bytes();
    buffer.pAudioData = samples->Data();
}

}  // namespace release13
