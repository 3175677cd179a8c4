// Decoded sound files, shared by the playback threads of all requests and both releases. A file
// that is loaded again while its samples are held (by a voice of any request, or by a load that
// is still decoding it) is not decoded again: the new load gets the same samples, read-only. All
// samples that loads hold together stay within one budget. Nothing is kept for later: the
// samples go with their last holder, so a file that nothing plays is read anew next time.
//
// A loader opens the file, takes its identity from that open handle and begins a SampleLoad:
//   SampleLoad load("1.3 wav", file.Identity());
//   if (load.Shared()) { ...the samples are there: fill the records from them... }
//   else { load.Reserve(bytes); decode into load.Data(); samples = load.Finish(format, bytes); }
// The play step keeps the SharedSamples until its voice is destroyed, since the voice reads them
// until then.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/audio/xaudio2.h"
#include "platform/platform.h"

namespace tonwerk::platform {

// The samples of one decoded file and their format; never changed once loaded.
class TONWERK_PLATFORM_API Samples {
public:
    ~Samples();
    Samples(const Samples&) = delete;
    Samples& operator=(const Samples&) = delete;

    const audio::WAVEFORMATEX& Format() const { return format; }
    const std::uint8_t* Data() const { return data.get(); }
    std::uint32_t Bytes() const { return bytes; }

private:
    friend class SampleLoad;
    Samples() = default;

    audio::WAVEFORMATEX format{};
    std::unique_ptr<std::uint8_t[]> data;
    std::uint32_t bytes = 0;
    std::uint64_t charged = 0;  // what the array counts against the budget
    std::string loader;
    std::optional<FileIdentity> identity;  // nothing: shared with no other load
};

using SharedSamples = std::shared_ptr<const Samples>;

// What the samples of all loads of the process may hold together: 2 GiB for a 64-bit process,
// 512 MiB for a 32-bit one, whose whole address space is a few GiB.
inline constexpr std::uint64_t kSampleBudget = sizeof(void*) >= 8 ? std::uint64_t{2} << 30 : std::uint64_t{512} << 20;

// The budget in force: kSampleBudget, or for tests the smaller number of bytes that the
// environment variable TONWERK_TEST_SAMPLE_BUDGET names.
TONWERK_PLATFORM_API std::uint64_t SampleBudget();

// The bytes that the samples of all loads hold right now, finished or still decoding.
TONWERK_PLATFORM_API std::uint64_t HeldSampleBytes();

// The files decoded in this process so far; a load that found its samples shared is not one.
// For tests, each is also a line "decoded BYTES" appended to the file that the environment
// variable TONWERK_TEST_LOADS names.
TONWERK_PLATFORM_API std::uint64_t DecodedFiles();

// The loads that wait right now for another thread's decode of the same file, for tests.
TONWERK_PLATFORM_API int WaitingLoads();

enum class ReserveResult {
    Done,
    OverBudget,   // the samples of all loads would pass the budget; nothing was allocated
    OutOfMemory,  // the system has no memory for it
};

// One request's load of one file.
class TONWERK_PLATFORM_API SampleLoad {
public:
    // Finds the samples of the same file, made by the same decoder (loader names it, as "1.4
    // ogg": what one decoder makes of a file, another may refuse), when any are held; when
    // another thread decodes that file right now, waits for it. Without an identity, or when
    // nothing is held, this load decodes the file itself. An equal file is one whose identity
    // is equal: a file written since has another.
    SampleLoad(std::string_view loader, const std::optional<FileIdentity>& identity);
    // A load that did not finish lets go of what it reserved; a thread that waited for it then
    // decodes the file itself.
    ~SampleLoad();
    SampleLoad(const SampleLoad&) = delete;
    SampleLoad& operator=(const SampleLoad&) = delete;

    // The shared samples, or null when this load is to decode the file.
    const SharedSamples& Shared() const { return shared; }

    // Makes the array that the decoder writes into at least bytes long, counted against the
    // budget; a larger size later grows it and keeps what it holds. Only when not Shared().
    ReserveResult Reserve(std::uint64_t bytes);
    std::uint8_t* Data() { return data.get(); }
    std::uint64_t Capacity() const { return capacity; }

    // The decoded samples: the first bytes of the array (at most Capacity()), in format. From
    // now on every load of the same file shares them, for as long as anyone holds them.
    SharedSamples Finish(const audio::WAVEFORMATEX& format, std::uint32_t bytes);

private:
    SharedSamples shared;
    std::string loader;
    std::optional<FileIdentity> identity;  // nothing: shared with no other load
    bool decoding = false;                 // others that load the file wait for this one
    std::unique_ptr<std::uint8_t[]> data;
    std::uint64_t capacity = 0;
    bool finished = false;
};

}  // namespace tonwerk::platform
