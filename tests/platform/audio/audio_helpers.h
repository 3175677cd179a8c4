// Small helpers shared by the audio output tests: engines made through the COM stand-ins,
// PCM formats and sample blocks, trace lines split into fields.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/audio/xaudio2.h"
#include "platform/com.h"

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

}  // namespace tonwerk::testing
