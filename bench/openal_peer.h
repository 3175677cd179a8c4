// OpenAL Soft as the peer of the benchmarks: the same sounds mixed by its loopback device into
// memory at 48 kHz (what the offline render and wav: do), or played on the default device.
// Stereo sources play with direct channels, so it only resamples and sums, as the core does.
#pragma once

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"

namespace tonwerk::bench {

struct OpenAlRun {
    std::string error;  // empty when it played
    double cpuSeconds = 0;
    double wallSeconds = 0;
    std::uint64_t frames = 0;  // rendered at 48 kHz
};

// Plays voices copies of the interleaved 16-bit samples from one buffer (as a sound engine
// shares a loaded sound), at once or each startEvery frames after the one before (as requests
// that a script makes one after another start them), and renders them until every source has
// stopped. realTime: each block is rendered when it would play, with a sleep between, as a
// mixer that feeds a device or a real-time capture does (else as fast as it can). The CPU time
// counts the upload of the samples and every rendered block.
inline OpenAlRun OpenAlLoopbackMix(const std::vector<std::int16_t>& samples, std::uint32_t rate, std::uint16_t channels,
                                   int voices, std::uint64_t startEvery = 0, bool realTime = false) {
    OpenAlRun run;
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!device) {
        run.error = "no loopback device (ALC_SOFT_loopback)";
        return run;
    }
    if (!alcIsRenderFormatSupportedSOFT(device, 48000, ALC_STEREO_SOFT, ALC_SHORT_SOFT)) {
        alcCloseDevice(device);
        run.error = "48 kHz stereo 16-bit is not a render format";
        return run;
    }
    const ALCint attributes[] = {ALC_FREQUENCY,
                                 48000,
                                 ALC_FORMAT_CHANNELS_SOFT,
                                 ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_SHORT_SOFT,
                                 ALC_MONO_SOURCES,
                                 0,
                                 ALC_STEREO_SOURCES,
                                 voices,
                                 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    if (!context || !alcMakeContextCurrent(context)) {
        if (context) alcDestroyContext(context);
        alcCloseDevice(device);
        run.error = "no context";
        return run;
    }
    const double cpuBefore = ProcessCpuSeconds();
    const auto wallBefore = Clock::now();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, samples.data(),
                 static_cast<ALsizei>(samples.size() * sizeof(std::int16_t)), static_cast<ALsizei>(rate));
    std::vector<ALuint> sources(static_cast<std::size_t>(voices));
    alGenSources(voices, sources.data());
    if (alGetError() != AL_NO_ERROR) {
        run.error = "cannot make " + std::to_string(voices) + " sources";
    } else {
        for (ALuint source : sources) {
            alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
            alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        }
        std::size_t started = 0;
        if (startEvery == 0) {
            alSourcePlayv(voices, sources.data());
            started = sources.size();
        }
        std::vector<std::int16_t> block(1024 * 2);
        for (;;) {
            // Each start falls on the block it is due in.
            while (started < sources.size() && started * startEvery <= run.frames) alSourcePlay(sources[started++]);
            if (realTime)
                std::this_thread::sleep_until(wallBefore + std::chrono::microseconds(run.frames * 1000000 / 48000));
            alcRenderSamplesSOFT(device, block.data(), 1024);
            run.frames += 1024;
            if (started < sources.size()) continue;
            ALint state = AL_STOPPED;
            alGetSourcei(sources.back(), AL_SOURCE_STATE, &state);
            if (state != AL_PLAYING) break;
        }
        run.cpuSeconds = ProcessCpuSeconds() - cpuBefore;
        run.wallSeconds = Ms(Clock::now() - wallBefore) / 1000;
        alDeleteSources(voices, sources.data());
    }
    alDeleteBuffers(1, &buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    return run;
}

}  // namespace tonwerk::bench
