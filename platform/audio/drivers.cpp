// The driver table, walked by name as SDL's audio core walks its bootstraps, and the typed
// choice of output that programs make instead of setting TONWERK_AUDIO.
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/audio/core.h"

namespace tonwerk::audio::detail {
namespace {

// Create and ParseOutputChoice compare these names as strings: one renamed here alone would fall
// through to the none sink or to OutputChoice::None without an error.
const Driver kDrivers[] = {
    {"device", false, false, CreateDeviceSink}, {"null", false, false, CreateNullSink},
    {"wav", true, false, CreateWavSink},        {"none", false, false, CreateNoneSink},
    {"manual", false, true, CreateManualSink},
};

// An argument driver needs its colon: "wav:a.wav" yields "a.wav", "wav:" yields an empty argument,
// and plain "wav" matches nothing. The argument is a view into value, so it lives no longer than
// value's characters, and it is left untouched when nothing matches.
const Driver* FindDriver(std::string_view value, std::string_view* argument) {
    for (const Driver& driver : kDrivers) {
        // Keeps "manual" out of reach of the environment and ParseOutputChoice; only Create, which
        // ignores this flag, gets to it.
        if (driver.onDemandOnly) continue;
        const std::string_view name = driver.name;
        if (driver.takesArgument) {
            if (value.size() > name.size() && value.substr(0, name.size()) == name && value[name.size()] == ':') {
                *argument = value.substr(name.size() + 1);
                return &driver;
            }
        } else if (value == name) {
            *argument = {};
            return &driver;
        }
    }
    return nullptr;
}

const char* DriverName(OutputChoice::Kind kind) {
    switch (kind) {
    case OutputChoice::Device:
        return "device";
    case OutputChoice::Null:
        return "null";
    case OutputChoice::Wav:
        return "wav";
    case OutputChoice::None:
        break;
    }
    return "none";
}

std::unique_ptr<Sink> Create(const char* name, std::string_view argument, bool offline) {
    for (const Driver& driver : kDrivers)
        if (std::string_view(driver.name) == name) return driver.create(argument, offline);
    return CreateNoneSink({}, false);
}

}  // namespace

// The manual flag beats a chosen output, and a chosen output beats the environment, which is not
// even read then. Only a chosen output can be offline.
std::unique_ptr<Sink> CreateSink(const std::optional<OutputChoice>& chosen, bool manual) {
    if (manual) return Create("manual", {}, false);
    if (chosen) return Create(DriverName(chosen->kind), chosen->path, chosen->offline);
    const char* env = std::getenv("TONWERK_AUDIO");
    // A variable set to nothing counts as unset.
    const std::string_view value = env && *env ? env : "device";
    std::string_view argument;
    if (const Driver* driver = FindDriver(value, &argument)) return driver->create(argument, false);
    // Once per value, not once per output; never destroyed, as threads may still open outputs at exit.
    static auto* told = new std::string;
    if (*told != value) {
        *told = value;
        std::fprintf(stderr,
                     "tonwerk audio: unknown TONWERK_AUDIO value \"%.*s\" (device, null, wav:PATH or "
                     "none); no sound will be played\n",
                     static_cast<int>(value.size()), value.data());
    }
    return CreateNoneSink({}, false);
}

}  // namespace tonwerk::audio::detail

namespace tonwerk::audio {

// An empty value means the device, as in CreateSink. On failure *choice keeps its old contents,
// since the result is built in parsed first.
bool ParseOutputChoice(std::string_view value, OutputChoice* choice) {
    if (value.empty()) value = "device";
    std::string_view argument;
    const detail::Driver* driver = detail::FindDriver(value, &argument);
    if (!driver) return false;
    const std::string_view name = driver->name;
    OutputChoice parsed;
    parsed.kind = name == "device" ? OutputChoice::Device
                  : name == "null" ? OutputChoice::Null
                  : name == "wav"  ? OutputChoice::Wav
                                   : OutputChoice::None;
    // Copied, because argument only views the caller's characters while the choice may outlive
    // them.
    parsed.path = std::string(argument);
    *choice = parsed;
    return true;
}

// Only records the choice and opens nothing here. Both fields change under one lock, so a reader
// holding it never pairs a new choice with an old trace.
void UseOutput(const OutputChoice& choice, const std::string& trace) {
    detail::Core& core = detail::GetCore();
    std::lock_guard lock(core.mutex);
    core.chosen = choice;
    core.chosenTrace = trace;
}

std::string OpenedOutput() {
    detail::Core& core = detail::GetCore();
    std::lock_guard lock(core.mutex);
    // The returned copy is made before the lock is released, so the caller's string is its own.
    return core.openedOutput;
}

std::string DeviceError() {
    detail::Core& core = detail::GetCore();
    std::lock_guard lock(core.mutex);
    return core.deviceError;
}

}  // namespace tonwerk::audio
