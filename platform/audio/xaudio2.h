// The audio output, shaped like XAudio2 2.7: an engine, a mastering voice, source voices
// that each play queued PCM buffers. Results are HRESULT-style codes; below 0 is a failure.
//
// Every engine is a light handle on one process-wide output, opened with the first engine
// and closed some time after the last one is released; the source voices of all engines mix
// there, on the output's one frame clock (48000 frames a second). The output is chosen when it
// opens: by UseOutput (output_choice.h) when a program has called it, else by TONWERK_AUDIO:
//   unset or "device"  the default device through SDL2's audio
//   "null"             consumes buffers in real time and plays nothing
//   "wav:PATH"         as null, and writes the mix to the WAV file PATH
//   "none"             no output: creating the mastering voice fails with
//                      XAUDIO2_E_DEVICE_INVALIDATED (as a removed device would)
// Any other value fails the mastering voice in the same way and says so once on stderr.
// TONWERK_AUDIO_TRACE=FILE appends one line per event; TONWERK_AUDIO_FAIL=op=0xCODE,...
// makes an operation (create, initialize, mastering, source, submit, start) fail with that
// code; an entry whose code is no failure (32 bits, top bit set) is ignored and said so on stderr.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace tonwerk::audio {

using HRESULT = std::int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT XAUDIO2_E_INVALID_CALL = static_cast<HRESULT>(0x88960001u);
constexpr HRESULT XAUDIO2_E_XMA_DECODER_ERROR = static_cast<HRESULT>(0x88960002u);
constexpr HRESULT XAUDIO2_E_XAPO_CREATION_FAILED = static_cast<HRESULT>(0x88960003u);
constexpr HRESULT XAUDIO2_E_DEVICE_INVALIDATED = static_cast<HRESULT>(0x88960004u);

constexpr bool FAILED(HRESULT result) { return result < 0; }
constexpr bool SUCCEEDED(HRESULT result) { return result >= 0; }

constexpr std::uint16_t WAVE_FORMAT_PCM = 1;
constexpr std::uint32_t XAUDIO2_END_OF_STREAM = 0x40;
constexpr std::uint32_t XAUDIO2_DEFAULT_PROCESSOR = 0xFFFFFFFFu;
constexpr float XAUDIO2_DEFAULT_FREQ_RATIO = 2.0f;

#pragma pack(push, 1)
struct WAVEFORMATEX {
    std::uint16_t wFormatTag;
    std::uint16_t nChannels;
    std::uint32_t nSamplesPerSec;
    std::uint32_t nAvgBytesPerSec;
    std::uint16_t nBlockAlign;
    std::uint16_t wBitsPerSample;
    std::uint16_t cbSize;
};
#pragma pack(pop)

struct XAUDIO2_BUFFER {
    std::uint32_t Flags;
    std::uint32_t AudioBytes;
    const std::uint8_t* pAudioData;
    std::uint32_t PlayBegin;
    std::uint32_t PlayLength;
    std::uint32_t LoopBegin;
    std::uint32_t LoopLength;
    std::uint32_t LoopCount;
    void* pContext;
};

struct XAUDIO2_VOICE_STATE {
    void* pCurrentBufferContext;
    std::uint32_t BuffersQueued;
    std::uint64_t SamplesPlayed;
};

class TONWERK_PLATFORM_API IXAudio2Voice {
public:
    // Stops the voice and lets go of its buffers; the voice object is gone afterwards.
    virtual void DestroyVoice() = 0;

protected:
    virtual ~IXAudio2Voice() = default;
};

class TONWERK_PLATFORM_API IXAudio2MasteringVoice : public IXAudio2Voice {};

class TONWERK_PLATFORM_API IXAudio2SourceVoice : public IXAudio2Voice {
public:
    // Schedules the voice on the output's next frame (as soon as its buffer is submitted).
    virtual HRESULT Start(std::uint32_t flags = 0, std::uint32_t operationSet = 0) = 0;
    // Not in XAudio2: as Start, but on the frame after previous's last frame, so that the two
    // join without a gap. When previous has already ended, is not scheduled or is null, the
    // voice starts on the next frame. The frame is fixed by this call: destroying previous
    // after its end does not move it; destroying it before its end (a stalled wait) makes this
    // voice start on the next frame. previous must be a live voice of the same process.
    virtual HRESULT StartAfter(IXAudio2SourceVoice* previous) = 0;
    // The voice reads the caller's samples while it plays: they must live until it is destroyed.
    // One whole buffer per voice, played once: a second buffer, or play or loop regions, are
    // refused with XAUDIO2_E_INVALID_CALL.
    virtual HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const void* wmaBuffer = nullptr) = 0;
    // BuffersQueued: 1 from the submit until the buffer has played, then 0. SamplesPlayed: the
    // frames played since the start; after the end, all frames of the buffer.
    virtual void GetState(XAUDIO2_VOICE_STATE* state) = 0;

    // Not in XAudio2: blocks until BuffersQueued is 0 without burning a processor. True when
    // the queue is empty; false when the output has consumed nothing for a few seconds
    // (a vanished device), so that no playback thread hangs for ever. The wait sleeps on the
    // voice's own end signal (no other voice's end wakes it); the stall time is 3 s (tests set
    // it through the test control). Also false once the output is closed.
    virtual bool WaitForBufferEnd() = 0;
};

class TONWERK_PLATFORM_API IXAudio2 {
public:
    virtual std::uint32_t AddRef() = 0;
    // The last reference ends the engine, together with any voice still alive on it (the
    // mastering voice too); pointers to them are invalid afterwards. Any thread may make it.
    virtual std::uint32_t Release() = 0;

    virtual HRESULT Initialize(std::uint32_t flags = 0, std::uint32_t processor = XAUDIO2_DEFAULT_PROCESSOR) = 0;
    virtual HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** voice, std::uint32_t inputChannels = 0,
                                         std::uint32_t inputSampleRate = 0, std::uint32_t flags = 0,
                                         std::uint32_t deviceIndex = 0, const void* effectChain = nullptr) = 0;
    virtual HRESULT CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, std::uint32_t flags = 0,
                                      float maxFrequencyRatio = XAUDIO2_DEFAULT_FREQ_RATIO, void* callback = nullptr,
                                      const void* sendList = nullptr, const void* effectChain = nullptr) = 0;

protected:
    virtual ~IXAudio2() = default;
};

// Whether the default device can be opened now (for the host tool's choice of output).
// Never disturbs an output that is open: while one is, the answer is whether it plays on a device.
TONWERK_PLATFORM_API bool DeviceAvailable();

// The pause a play request makes after starting its playback thread. On a real-time output
// (and on the test backend's manual clock) it is a plain sleep of ms. On an offline output it
// lasts ms of the output's frame clock, and the pausing thread counts as waiting, so the clock
// runs ahead during it while every engine waits for its voice; it never lasts longer than ms
// of wall time either. When no output is open yet, the one chosen decides; a pause that starts
// before the offline output opens begins on the clock when it opens.
TONWERK_PLATFORM_API void PauseOnOutputClock(std::uint32_t ms);

// Flushes and closes the output now, off its linger time, and returns once it is closed (a
// wav: file is then complete, its header final). Voices still alive lose the output: their
// waits return false and their further calls fail with XAUDIO2_E_DEVICE_INVALIDATED; their
// engines stay valid until released. The next engine opens a new output. The host tool calls
// it before it exits; it also runs at process exit.
TONWERK_PLATFORM_API void CloseOutput();

}  // namespace tonwerk::audio
