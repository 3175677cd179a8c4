// Small helpers shared by the audio output tests: engines made through the COM stand-ins,
// PCM formats and sample blocks, trace lines split into fields.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/audio/output_choice.h"
#include "platform/audio/resampler.h"
#include "platform/audio/xaudio2.h"
#include "platform/com.h"
#include "tests/support/files.h"

namespace tonwerk::testing {

using namespace tonwerk::audio;

inline WAVEFORMATEX Pcm(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

// Distinct bytes, so that the md5 in a trace line tells buffers apart.
inline std::vector<std::uint8_t> Bytes(std::size_t count, std::uint8_t seed = 1) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

inline XAUDIO2_BUFFER Buffer(const std::vector<std::uint8_t>& bytes) {
    XAUDIO2_BUFFER b{};
    b.Flags = XAUDIO2_END_OF_STREAM;
    b.AudioBytes = static_cast<std::uint32_t>(bytes.size());
    b.pAudioData = bytes.data();
    return b;
}

inline HRESULT NewEngine(IXAudio2** engine) {
    void* object = nullptr;
    HRESULT result = tonwerk::com::CoCreateInstance(
        tonwerk::com::CLSID_XAudio2, nullptr, tonwerk::com::CLSCTX_INPROC_SERVER, tonwerk::com::IID_IXAudio2, &object);
    *engine = static_cast<IXAudio2*>(object);
    return result;
}

// An engine with its mastering voice, as a playback thread makes it (operations 2 to 4).
struct Session {
    IXAudio2* engine = nullptr;
    IXAudio2MasteringVoice* mastering = nullptr;

    void Open() {
        ASSERT_EQ(NewEngine(&engine), S_OK);
        ASSERT_EQ(engine->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR), S_OK);
        ASSERT_EQ(engine->CreateMasteringVoice(&mastering), S_OK);
    }
    IXAudio2SourceVoice* Voice(const WAVEFORMATEX& format) {
        IXAudio2SourceVoice* voice = nullptr;
        EXPECT_EQ(engine->CreateSourceVoice(&voice, &format, 0, XAUDIO2_DEFAULT_FREQ_RATIO), S_OK);
        return voice;
    }
    void Close() {
        if (mastering) mastering->DestroyVoice();
        if (engine) engine->Release();
        mastering = nullptr;
        engine = nullptr;
    }
};

inline std::vector<std::string> Fields(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> fields;
    for (std::string field; in >> field;) fields.push_back(field);
    return fields;
}

// The events without their millisecond field.
inline std::vector<std::string> WithoutTimes(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) out.push_back(line.substr(line.find(' ') + 1));
    return out;
}

// A capture of the wav: output, read back.
struct Wav {
    std::uint16_t channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::vector<std::int16_t> samples;  // interleaved
};

inline Wav ReadWav(const std::string& path) {
    const std::string bytes = tonwerk::testing::ReadFile(path);
    Wav wav;
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
    };
    auto u16 = [&](std::size_t at) {
        return std::uint16_t(std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8);
    };
    EXPECT_GE(bytes.size(), 44u);
    if (bytes.size() < 44) return wav;
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(u32(4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u16(20), WAVE_FORMAT_PCM);
    wav.channels = u16(22);
    wav.rate = u32(24);
    wav.bits = u16(34);
    EXPECT_EQ(u32(28), wav.rate * wav.channels * wav.bits / 8);
    EXPECT_EQ(u16(32), wav.channels * wav.bits / 8);
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(u32(40), bytes.size() - 44);
    for (std::size_t at = 44; at + 1 < bytes.size(); at += 2) wav.samples.push_back(std::int16_t(u16(at)));
    return wav;
}

inline std::vector<std::uint8_t> Pcm16(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes;
    for (std::int16_t s : samples) {
        bytes.push_back(std::uint8_t(std::uint16_t(s)));
        bytes.push_back(std::uint8_t(std::uint16_t(s) >> 8));
    }
    return bytes;
}

// 16-bit samples of a tone per channel (frequency in Hz, amplitude as a share of full scale).
inline std::vector<std::int16_t> Tone(std::uint32_t rate, std::size_t frames, const std::vector<double>& hz,
                                      double amplitude, double phase = 0) {
    std::vector<std::int16_t> samples;
    for (std::size_t i = 0; i < frames; ++i)
        for (double f : hz)
            samples.push_back(static_cast<std::int16_t>(
                std::lround(amplitude * 32767 * std::sin(phase + 2 * M_PI * f * static_cast<double>(i) / rate))));
    return samples;
}

// What the output makes of one stream of 16-bit samples (interleaved, 1 or 2 channels): the
// output's resampler run over the whole stream at once, fed silence after the last frame, as
// many frames as cover the input, rounded to 16 bits. Mono is heard on both sides.
inline std::vector<std::int16_t> Resampled(std::uint32_t rate, int channels, const std::vector<std::int16_t>& in) {
    const std::size_t frames = in.size() / channels;
    const std::size_t length = static_cast<std::size_t>((static_cast<std::uint64_t>(frames) * 48000 + rate - 1) / rate);
    std::vector<float> out(length * channels);
    if (rate == 48000) {
        for (std::size_t i = 0; i < in.size(); ++i) out[i] = in[i];
    } else {
        tonwerk::audio::detail::Resampler resampler(channels, rate, 48000);
        std::vector<float> input(in.begin(), in.end());
        input.resize(input.size() + 4096 * channels, 0.0f);
        std::size_t inLength = input.size() / channels, outLength = length;
        resampler.Process(input.data(), &inLength, out.data(), &outLength);
        EXPECT_EQ(outLength, length);
    }
    std::vector<std::int16_t> stereo;
    for (std::size_t i = 0; i < length; ++i) {
        for (int side = 0; side < 2; ++side) {
            const float x = out[i * channels + (channels == 1 ? 0 : side)];
            stereo.push_back(x < -32767.5f  ? -32768
                             : x > 32766.5f ? 32767
                                            : static_cast<std::int16_t>(std::floor(0.5 + x)));
        }
    }
    return stereo;
}

// A sound for RenderOffline: started at once, or on the frame after the sound that after names.
struct Sound {
    WAVEFORMATEX format;
    std::vector<std::uint8_t> bytes;
    int after = -1;
};

// Plays the sounds on one engine of an offline wav: output and returns the capture
// (interleaved stereo), which begins at the first frame any of them plays.
inline std::vector<std::int16_t> RenderOffline(const std::string& path, const std::vector<Sound>& sounds) {
    tonwerk::audio::OutputChoice choice;
    choice.kind = tonwerk::audio::OutputChoice::Wav;
    choice.path = path;
    choice.offline = true;
    tonwerk::audio::UseOutput(choice);
    std::vector<IXAudio2SourceVoice*> voices;
    std::vector<XAUDIO2_BUFFER> buffers;
    {
        Session s;
        s.Open();
        for (const Sound& sound : sounds) {
            voices.push_back(s.Voice(sound.format));
            buffers.push_back(Buffer(sound.bytes));
            EXPECT_EQ(voices.back()->SubmitSourceBuffer(&buffers.back()), S_OK);
        }
        for (std::size_t i = 0; i < sounds.size(); ++i)
            EXPECT_EQ(sounds[i].after < 0 ? voices[i]->Start() : voices[i]->StartAfter(voices[sounds[i].after]), S_OK);
        for (IXAudio2SourceVoice* voice : voices) EXPECT_TRUE(voice->WaitForBufferEnd());
        for (IXAudio2SourceVoice* voice : voices) voice->DestroyVoice();
        s.Close();
    }
    tonwerk::audio::CloseOutput();
    return ReadWav(path).samples;
}

}  // namespace tonwerk::testing
