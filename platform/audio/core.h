// The output core: one process-wide output with one frame clock, the voices of every engine
// on it, and the thread that mixes them for the sink. Internal to the platform layer.
//
// Time is the clock's frame count at kOutputRate. A voice plays the frames [start, start +
// length); it is scheduled when it is both started and submitted, on the next frame or on the
// frame after the voice it follows. Events at a frame are handled when the clock reaches it:
// ends first, then starts, so that a join writes the end before the start, with the same
// millisecond. Everything at frames up to the clock has been handled.
//
// Threads: an output that takes frames has one owner of its mix (the device's callback, or its
// own mixing thread for wav:), which never takes the core mutex: it picks up changes that API
// threads hand over (mix.h) and publishes how far it has mixed. The clock of the API side (the
// trace, the waits) follows that. An output that takes no frames (null, the manual clock) has no
// mix; its changes are settled under the core mutex at once.
//
// Locking: one core mutex guards the API side. Nothing slow runs under it: no MD5, no sink
// opening or closing, no mixing.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/control.h"
#include "platform/audio/faults.h"
#include "platform/audio/mix.h"
#include "platform/audio/output_choice.h"
#include "platform/audio/sink.h"
#include "platform/audio/trace.h"
#include "platform/audio/voice_render.h"
#include "platform/audio/xaudio2.h"

namespace tonwerk::audio::detail {

using Clock = std::chrono::steady_clock;

class EngineImpl;
class SourceVoiceImpl;

// Samples that voices have prepared at the output rate, found again by their bytes: voices of
// the same samples share one preparation. Lock held.
struct PreparedEntry {
    std::uint16_t channels, bits;
    std::uint32_t rate;
    std::uint64_t bytes, hash;
    std::weak_ptr<const Prepared> whole;
    std::vector<const std::uint8_t*> holders;  // the samples of live voices that use it
    bool preparing = false;                    // its first voice makes it now: voices of the same samples wait for it
};

// A start or an end that the clock has reached, with the voice's place among the output's.
struct DueEvent {
    std::int64_t frame;
    std::size_t order;
    SourceVoiceImpl* voice;
};

// One open period of the output, from the first engine to the close.
struct Output final : FrameSource {
    void Pull(std::int16_t* frames, std::size_t count) override;

    std::unique_ptr<Sink> sink;
    Pace pace = Pace::RealTime;
    bool rendering = false;  // the sink takes frames: a mixer owns the mix
    Clock::time_point openedAt;
    std::int64_t frame = 0;      // the clock: frames handled so far
    std::uint64_t manualMs = 0;  // the manual clock's target
    Trace trace;
    Faults envFaults;

    int engines = 0;
    int waitingEngines = 0;  // engines with a thread in WaitForBufferEnd
    bool masteringOpen = false;
    bool lingering = false;
    Clock::time_point lingerUntil;
    bool closeRequested = false;
    bool closed = false;     // voices lost, calls fail
    bool closeDone = false;  // the sink has finished closing
    std::condition_variable serviceWake;
    std::condition_variable closeFinished;
    std::vector<std::int64_t> pauses;          // offline: the frames that pausing threads wait for
    std::vector<SourceVoiceImpl*> voices;      // live source voices of every engine
    std::vector<DueEvent> dueEnds, dueStarts;  // kept between calls: handling what is due allocates nothing

    // The mix. Only its owner touches the mixer, except while nobody mixes (no frames taken,
    // or the owner has stopped), when the API side does under the core mutex.
    Mixer mixer;
    std::atomic<std::int64_t> mixed{0};     // frames the owner has mixed
    std::atomic<std::int64_t> mixLimit{0};  // offline: how far it may mix
    std::atomic<bool> mixerStop{false};
    std::atomic<bool> mixerStopped{false};  // the owner will not mix again
    std::mutex mixWakeMutex;                // only for its idle waits
    std::condition_variable mixWake;
    std::thread mixThread;
    std::mutex sinkMutex;  // Open and Close of the sink, off the core mutex
    bool sinkClosed = false;
    bool MixedHere() const { return !rendering || mixerStopped.load(std::memory_order_acquire); }
};

class SourceVoiceImpl final : public IXAudio2SourceVoice {
public:
    SourceVoiceImpl(EngineImpl* engine, std::shared_ptr<Output> out, int id, const WAVEFORMATEX& format)
        : engine(engine), out(std::move(out)), id(id), format(format) {}

    HRESULT Start(std::uint32_t flags, std::uint32_t operationSet) override;
    HRESULT StartAfter(IXAudio2SourceVoice* previous) override;
    HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const void* wmaBuffer) override;
    void GetState(XAUDIO2_VOICE_STATE* state) override;
    bool WaitForBufferEnd() override;
    void DestroyVoice() override;

    // Lock held. Scheduled: its start frame has been resolved.
    std::int64_t StartFrame() const { return mix ? mix->start.load(std::memory_order_acquire) : -1; }
    bool Scheduled() const { return StartFrame() >= 0; }
    std::uint64_t Length() const { return mix ? mix->length.load(std::memory_order_relaxed) : 0; }
    bool Playing() const { return queued && started && !lost; }
    std::int64_t EndFrame() const { return StartFrame() + static_cast<std::int64_t>(Length()); }
    void Schedule();  // started and submitted: hands its start over
    std::uint64_t SamplesPlayed() const;

    EngineImpl* engine;
    std::shared_ptr<Output> out;
    int id;
    WAVEFORMATEX format;
    bool submitted = false;
    bool queued = false;  // BuffersQueued
    bool started = false;
    bool requested = false;  // its start has been handed over
    bool startWritten = false;
    bool lost = false;  // the output closed under it
    void* context = nullptr;
    const std::uint8_t* data = nullptr;
    std::uint64_t frames = 0;                 // source frames
    MixVoice* after = nullptr;                // StartAfter: the voice it follows
    int waiting = 0;                          // threads in its WaitForBufferEnd, counted in its engine's
    MixVoice* mix = nullptr;                  // from its submit on
    std::shared_ptr<PreparedEntry> prepared;  // what it holds of the shared preparations
    std::condition_variable ended;            // its own waiters only

protected:
    ~SourceVoiceImpl() override = default;
    friend class EngineImpl;
};

class MasteringVoiceImpl final : public IXAudio2MasteringVoice {
public:
    explicit MasteringVoiceImpl(EngineImpl* engine) : engine(engine) {}
    void DestroyVoice() override;
    EngineImpl* engine;

protected:
    ~MasteringVoiceImpl() override = default;
    friend class EngineImpl;
};

class EngineImpl final : public IXAudio2 {
public:
    EngineImpl(int id, std::shared_ptr<Output> out) : id(id), out(std::move(out)) {}

    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override;
    HRESULT Initialize(std::uint32_t flags, std::uint32_t processor) override;
    HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** voice, std::uint32_t inputChannels,
                                 std::uint32_t inputSampleRate, std::uint32_t flags, std::uint32_t deviceIndex,
                                 const void* effectChain) override;
    HRESULT CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, std::uint32_t flags,
                              float maxFrequencyRatio, void* callback, const void* sendList,
                              const void* effectChain) override;

    std::atomic<std::uint32_t> refs{1};
    int id;
    std::shared_ptr<Output> out;
    bool initialized = false;
    int waiters = 0;  // its threads in WaitForBufferEnd; lock held
    MasteringVoiceImpl* mastering = nullptr;

protected:
    ~EngineImpl() override = default;
};

// Process-wide, created on first use and never destroyed: detached playback threads may
// still call in while the process exits.
struct Core {
    std::mutex mutex;
    std::shared_ptr<Output> current;
    std::weak_ptr<Output> closing;  // the last output whose close has begun
    int nextEngineId = 1;
    int nextVoiceId = 1;
    int waiters = 0;
    std::chrono::nanoseconds stallTimeout{std::chrono::seconds(3)};
    std::chrono::nanoseconds linger{std::chrono::seconds(2)};
    Faults controlFaults;
    bool manualClock = false;
    bool exiting = false;                // the process exits: no output opens again
    std::optional<OutputChoice> chosen;  // UseOutput; else TONWERK_AUDIO
    std::string chosenTrace;
    TraceListener* listener = nullptr;
    std::atomic<MixObserver*> mixObserver{nullptr};
    std::string openedOutput;
    std::string deviceError;
    std::condition_variable pauseWake;  // an output opened, or an offline clock moved
    std::vector<std::shared_ptr<PreparedEntry>> prepared;
    std::condition_variable preparedReady;  // a preparation has finished
};

Core& GetCore();

// Lock held: writes a trace line at the clock's frame (or at the given one).
void Emit(Output& out, const std::string& text);
void EmitAt(Output& out, std::int64_t frame, const std::string& text);

// Lock held: the clock catches up with the wall clock or with the mix, handling what falls due.
void CatchUp(Output& out);
// Lock held: moves the clock to frame, handling starts and ends.
void AdvanceTo(Output& out, std::int64_t frame);
// Lock held: where nobody else mixes, the mixer takes the handed changes at once.
void Settle(Output& out);
// Lock held, released while it waits: the mixer lets go of the voices; false when it did not
// within the stall time (they are then left to it, never freed).
bool LetGo(std::unique_lock<std::mutex>& lock, Output& out, const std::vector<MixVoice*>& voices);
// Lock held: a voice was scheduled, or time limits changed: the service thread looks again.
void Wake(Output& out);
// Lock held: offline, the mix goes no further than it has got until the API side says so.
void HoldOfflineClock(Output& out);

// Lock held: the output for a new engine, opened when there is none.
std::shared_ptr<Output> CurrentOutput();
// Lock held: the last engine has gone; the output closes after the linger.
void StartLinger(Output& out);
// Closes the current output (or the one closing) and returns once it is closed.
void CloseCurrentOutput();

// The sink for a choice, or for TONWERK_AUDIO (drivers.cpp); words for people in *name.
std::unique_ptr<Sink> CreateSink(const std::optional<OutputChoice>& chosen, bool manual);

// COM's CoCreateInstance for the XAudio2 ids.
HRESULT CreateEngine(IXAudio2** engine);

}  // namespace tonwerk::audio::detail
