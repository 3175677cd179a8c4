/*
 * Lets loads of the same file share one decoded array and charges all arrays to one budget. A
 * SampleLoad looks up its loader and identity in a process-wide registry and either gets held
 * samples or becomes the one decoder for that key; without an identity it decodes on its own. The
 * decoder calls Reserve, writes the data, then calls Finish, which moves array and charge into a
 * Samples object that the registry refers to only weakly. One mutex guards the map, its flags and
 * the counters.
 */
#include "platform/shared_samples.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <utility>

#include "platform/common/internal.h"

namespace tonwerk::platform {

namespace {

struct Entry {
    std::weak_ptr<const Samples> samples;
    bool decoding = false;
};

using Key = std::pair<std::string, FileIdentity>;

// Never destroyed: detached playback threads may let go of their samples while the process
// exits.
struct Registry {
    std::mutex lock;
    std::condition_variable decoded;  // a decoding load has finished or given up
    std::map<Key, Entry> entries;
    // The sum of capacity over unfinished loads and of charged over living Samples; each byte
    // added here is taken off by exactly one of their destructors or by a failed Reserve.
    std::uint64_t held = 0;
    std::uint64_t decodedFiles = 0;
    int waiting = 0;
};

std::atomic<std::uint64_t> loadsFromFiles{0};

Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

// Called with the lock held: the entry goes once nothing holds or decodes its file.
void ForgetIfUnused(Registry& registry, const std::string& loader, const FileIdentity& identity) {
    const auto found = registry.entries.find(Key(loader, identity));
    // An entry being decoded has no samples yet but must stay: without it, a further load of the
    // file would start a second decode instead of waiting.
    if (found != registry.entries.end() && !found->second.decoding && found->second.samples.expired())
        registry.entries.erase(found);
}

void LogDecode(std::uint32_t bytes) {
    const char* path = std::getenv("TONWERK_TEST_LOADS");
    if (path && *path) AppendLine(path, "decoded " + std::to_string(bytes) + "\n");
}

}  // namespace

namespace detail {

bool LoadedSinceLastAsked() {
    static std::atomic<std::uint64_t> asked{0};
    const std::uint64_t loads = loadsFromFiles.load();
    // The exchange stores the new count as it reads the old one, so a rise is reported once: after
    // three loads, the first call gives true and the next false.
    return asked.exchange(loads) != loads;
}

}  // namespace detail

std::uint64_t SampleBudget() {
    const char* text = std::getenv("TONWERK_TEST_SAMPLE_BUDGET");
    if (!text || !*text) return kSampleBudget;
    char* end = nullptr;
    // "1000" gives 1000, while "1000x" and "-1", which strtoull wraps to a huge number, both fall
    // back to kSampleBudget.
    const unsigned long long budget = std::strtoull(text, &end, 10);
    // Smaller only: the seam cannot lift the limit of a 32-bit process.
    return end != text && *end == '\0' && budget < kSampleBudget ? budget : kSampleBudget;
}

std::uint64_t HeldSampleBytes() {
    Registry& registry = TheRegistry();
    const std::lock_guard<std::mutex> guard(registry.lock);
    return registry.held;
}

std::uint64_t DecodedFiles() {
    Registry& registry = TheRegistry();
    const std::lock_guard<std::mutex> guard(registry.lock);
    return registry.decodedFiles;
}

int WaitingLoads() {
    Registry& registry = TheRegistry();
    const std::lock_guard<std::mutex> guard(registry.lock);
    return registry.waiting;
}

// Takes the registry's lock, which is not recursive, so the last SharedSamples must never be
// dropped while that lock is held. The weak reference has already expired here; the entry stays if
// a newer load of the file decodes or has published samples since.
Samples::~Samples() {
    Registry& registry = TheRegistry();
    const std::lock_guard<std::mutex> guard(registry.lock);
    registry.held -= charged;
    if (identity) ForgetIfUnused(registry, loader, *identity);
}

SampleLoad::SampleLoad(std::string_view loaderName, const std::optional<FileIdentity>& fileIdentity)
    : loader(loaderName), identity(fileIdentity) {
    if (!identity) {
        ++loadsFromFiles;
        return;
    }
    Registry& registry = TheRegistry();
    std::unique_lock<std::mutex> guard(registry.lock);
    for (;;) {
        // Looked up afresh after each wait, because a decoder that gave up may have erased the
        // entry. The woken thread then shares the samples, takes over the decoding or waits again.
        Entry& entry = registry.entries[Key(loader, *identity)];
        if (SharedSamples held = entry.samples.lock()) {
            shared = std::move(held);
            return;
        }
        if (!entry.decoding) {
            entry.decoding = true;
            decoding = true;
            ++loadsFromFiles;
            return;
        }
        // Another thread decodes the very same file: its samples will do for this load too.
        ++registry.waiting;
        registry.decoded.wait(guard);
        --registry.waiting;
    }
}

SampleLoad::~SampleLoad() {
    // A load that shared its samples or finished has neither an array nor the decoding flag, so it
    // has nothing to give back.
    if (!data && !decoding) return;
    Registry& registry = TheRegistry();
    {
        const std::lock_guard<std::mutex> guard(registry.lock);
        registry.held -= capacity;
        if (decoding) {
            registry.entries[Key(loader, *identity)].decoding = false;
            ForgetIfUnused(registry, loader, *identity);
        }
    }
    if (decoding) registry.decoded.notify_all();
}

ReserveResult SampleLoad::Reserve(std::uint64_t bytes) {
    if (shared || finished) return ReserveResult::OutOfMemory;
    if (data && bytes <= capacity) return ReserveResult::Done;
    // Keeps the later casts to size_t from cutting the size short; in a 32-bit process the largest
    // size passed is 2147483647.
    if (bytes > static_cast<std::uint64_t>(static_cast<std::size_t>(-1) / 2)) return ReserveResult::OutOfMemory;
    Registry& registry = TheRegistry();
    const std::uint64_t more = bytes > capacity ? bytes - capacity : 0;
    {
        const std::lock_guard<std::mutex> guard(registry.lock);
        if (registry.held + more > SampleBudget()) return ReserveResult::OverBudget;
        // Charged under the same lock as the check and before allocating, so two loads cannot both
        // claim the last free room. Growing from 100 to 150 bytes adds 50; if the allocation
        // fails, those 50 go back and the old array stays usable.
        registry.held += more;
    }
    // Not zeroed: the decoder writes what it delivers.
    std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[bytes == 0 ? 1 : bytes]);
    if (!grown) {
        const std::lock_guard<std::mutex> guard(registry.lock);
        registry.held -= more;
        return ReserveResult::OutOfMemory;
    }
    if (data) std::memcpy(grown.get(), data.get(), static_cast<std::size_t>(capacity));
    data = std::move(grown);
    capacity = bytes;
    return ReserveResult::Done;
}

SharedSamples SampleLoad::Finish(const audio::WAVEFORMATEX& format, std::uint32_t bytes) {
    // Needs an earlier successful Reserve even for an empty sound; Reserve(0) allocates one byte
    // so that data is not null.
    if (shared || finished || !data || bytes > capacity) return nullptr;
    std::shared_ptr<Samples> samples(new Samples);
    samples->format = format;
    samples->bytes = bytes;
    samples->loader = loader;
    samples->identity = identity;
    Registry& registry = TheRegistry();
    {
        const std::lock_guard<std::mutex> guard(registry.lock);
        // The charge moves to the samples with the array.
        samples->data = std::move(data);
        samples->charged = capacity;
        capacity = 0;
        ++registry.decodedFiles;
        if (decoding) {
            Entry& entry = registry.entries[Key(loader, *identity)];
            // Set together with the flag under one lock, so that a waiter never finds the decode
            // over but no samples published.
            entry.samples = samples;
            entry.decoding = false;
        }
    }
    finished = true;
    if (decoding) {
        // Cleared so that the destructor leaves the entry alone: by then it may belong to another
        // load's decode.
        decoding = false;
        registry.decoded.notify_all();
    }
    LogDecode(bytes);
    return samples;
}

}  // namespace tonwerk::platform
