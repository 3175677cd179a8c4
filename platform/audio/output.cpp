// The output core: engines as light handles on one process-wide output, the voice states,
// the trace, fault injection, the stall-aware wait and the output's own service thread.
//
// Locking: one core mutex guards everything here. A playing backend's voices are never called
// with it held, because the backend reports ends from its own mixer thread while holding its
// own locks and then takes the core mutex.
#include "platform/audio/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/audio/md5.h"

namespace tonwerk::audio::detail {

// The function-local static builds the core once even when several threads arrive together, and
// because the object lives on the heap no destructor runs for it at exit.
Core& GetCore() {
    static Core* core = new Core();
    return *core;
}

// The table is indexed by the enum's value, so its order must stay that of Op: "submit" is found
// at index 4 and becomes OpSubmit. On an unknown name *op is left untouched, so callers must check
// the result before they read it.
bool ParseOp(std::string_view name, Op* op) {
    static constexpr std::string_view names[OpCount] = {"create", "initialize", "mastering",
                                                         "source", "submit",     "start"};
    for (int i = 0; i < OpCount; ++i) {
        if (names[i] == name) {
            *op = static_cast<Op>(i);
            return true;
        }
    }
    return false;
}

Output::~Output() {
    if (traceFd >= 0) ::close(traceFd);
}

namespace {

// The service thread mixes at this pace for a backend that wants a mix. MixToNow also runs before
// voices leave the output, so this period doesn't decide whether their last samples are heard.
constexpr std::chrono::milliseconds kMixPeriod{100};
// A playing backend's voices are asked for progress this often while a wait sees no end.
constexpr std::chrono::milliseconds kDevicePoll{100};

// For an entry that takes an argument, ChooseBackend expects the name, a colon and the rest; other
// names must match the whole value.
const Driver kDrivers[] = {
    {"device", false, CreateDeviceBackend},
    {"null", false, CreateNullBackend},
    {"wav", true, CreateWavBackend},
    {"none", false, CreateNoneBackend},
};

// Nanoseconds since the output opened, or the hand-moved time under a manual clock. playFromNs and
// endNs are on this scale, so they mean nothing on another output.
std::int64_t NowNs(const Output& out) {
    if (out.manualClock) return out.manualNs;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - out.openedAt).count();
}

// One line per event, written with one write() so that lines of threads and processes never mix.
void Emit(Output& out, const std::string& text, std::int64_t ns) {
    // Times are cut to whole milliseconds: an event at 1999999 ns is written as 1. The caller
    // holds the core mutex, which guards testEvents. The notification goes out even with no trace
    // open, because WaitForBufferEnd relies on it to learn of an end.
    std::string line = std::to_string(ns / 1000000) + " " + text;
    if (out.traceFd >= 0) {
        std::string withNewline = line + "\n";
        ssize_t ignored = ::write(out.traceFd, withNewline.data(), withNewline.size());
        (void)ignored;
    }
    Core& core = GetCore();
    if (out.recordEvents) core.testEvents.push_back(std::move(line));
    core.changed.notify_all();
}

void Emit(Output& out, const std::string& text) { Emit(out, text, NowNs(out)); }

// Faults set through the core win over those from the environment. The former live in Core and
// outlast an output; the latter are parsed once for each output as it opens.
HRESULT FaultFor(const Output& out, Op op) {
    const Faults& api = GetCore().apiFaults;
    if (api.set[op]) return api.code[op];
    if (out.envFaults.set[op]) return out.envFaults.code[op];
    return S_OK;
}

// Reads a comma-separated list of operation=code entries. In "start=0x80004005,submit=1" the first
// entry is stored, while the second is reported and skipped because 1 lacks the failure bit. A bad
// entry doesn't stop the ones after it, and a repeated operation keeps its last valid code.
void ParseFaults(const char* text, Faults* faults) {
    std::string_view rest(text);
    while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        std::size_t eq = item.find('=');
        Op op;
        if (eq == std::string_view::npos || !ParseOp(item.substr(0, eq), &op)) {
            std::fprintf(stderr, "tonwerk audio: TONWERK_AUDIO_FAIL entry \"%.*s\" ignored\n",
                         static_cast<int>(item.size()), item.data());
            continue;
        }
        std::string code(item.substr(eq + 1));
        char* end = nullptr;
        // Base 0 lets the code be written in hexadecimal, octal or decimal. The check of *end
        // below rejects trailing text such as "0x80004005x".
        unsigned long value = std::strtoul(code.c_str(), &end, 0);
        // Only a failure code (32 bits, top bit set) can make the operation fail; anything else
        // would have it return success without doing its work.
        const bool failure = value <= 0xFFFFFFFFul && FAILED(static_cast<HRESULT>(static_cast<std::uint32_t>(value)));
        if (code.empty() || *end != '\0' || !failure) {
            std::fprintf(stderr, "tonwerk audio: TONWERK_AUDIO_FAIL entry \"%.*s\" ignored\n",
                         static_cast<int>(item.size()), item.data());
            continue;
        }
        faults->set[op] = true;
        faults->code[op] = static_cast<HRESULT>(static_cast<std::uint32_t>(value));
    }
}

// An installed test backend overrides the environment, and an unset or empty variable means
// "device". For "wav:out.wav" the driver receives "out.wav"; a bare "wav" matches no entry and
// falls through to the message. The length test comes first so that the colon lookup stays inside
// the value.
std::unique_ptr<Backend> ChooseBackend() {
    if (GetCore().testInstalled) return CreateTestBackend({});
    const char* env = std::getenv("TONWERK_AUDIO");
    std::string_view value = env && *env ? env : "device";
    for (const Driver& driver : kDrivers) {
        std::string_view name = driver.name;
        if (driver.takesArgument) {
            if (value.size() > name.size() && value.substr(0, name.size()) == name && value[name.size()] == ':')
                return driver.create(value.substr(name.size() + 1));
        } else if (value == name) {
            return driver.create({});
        }
    }
    static std::string told;  // once per value, not once per output
    if (told != value) {
        told = value;
        std::fprintf(stderr,
                     "tonwerk audio: unknown TONWERK_AUDIO value \"%.*s\" (device, null, wav:PATH or "
                     "none); no sound will be played\n",
                     static_cast<int>(value.size()), value.data());
    }
    return CreateNoneBackend({});
}

void ServiceLoop(std::shared_ptr<Output> out);

void CloseAtExit() { CloseOutput(); }

// Called with the core mutex held. The new service thread blocks on that mutex until CreateEngine
// has finished, so it first sees the output with its engine counted. The backend is chosen first
// because the clock kind depends on it, and openedAt must be set before anything reads the time.
std::shared_ptr<Output> OpenOutput() {
    static bool atExitRegistered = false;
    if (!atExitRegistered) {
        atExitRegistered = true;
        std::atexit(CloseAtExit);
    }
    auto out = std::make_shared<Output>();
    out->backend = ChooseBackend();
    out->manualClock = out->backend->ManualClock();
    out->recordEvents = GetCore().testInstalled;
    out->openedAt = Clock::now();
    if (const char* fail = std::getenv("TONWERK_AUDIO_FAIL")) ParseFaults(fail, &out->envFaults);
    if (const char* trace = std::getenv("TONWERK_AUDIO_TRACE"); trace && *trace)
        out->traceFd = ::open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // The thread holds its own shared pointer, so the output outlives its last engine and stays
    // valid until ServiceLoop returns.
    std::thread(ServiceLoop, out).detach();
    return out;
}

// Lock held. The service thread may be asleep with no deadline, so it must be woken to take the
// linger end into account.
void StartLinger(Output& out) {
    out.lingering = true;
    out.lingerUntil = Clock::now() + GetCore().linger;
    out.serviceWake.notify_all();
}

}  // namespace

// ---------------------------------------------------------------- voices

class EngineImpl;

// A voice plays at most one buffer. On a backend that plays voices, device is set and the backend
// reports the end; otherwise the end is computed from the output's clock and device stays null.
// submitted stays true after the buffer has ended while queued falls, which is how a finished
// voice is told from an unused one.
class SourceVoiceImpl final : public IXAudio2SourceVoice {
public:
    SourceVoiceImpl(EngineImpl* engine, std::shared_ptr<Output> out, int id, const WAVEFORMATEX& format)
        : engine(engine), out(std::move(out)), id(id), format(format) {}

    HRESULT Start(std::uint32_t flags, std::uint32_t operationSet) override;
    HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const void* wmaBuffer) override;
    void GetState(XAUDIO2_VOICE_STATE* state) override;
    bool WaitForBufferEnd() override;
    void DestroyVoice() override;

    // Lock held. Clocked voices end by the clock; fires the end when it is due.
    void Update() {
        // The end fires from whichever caller looks first, so a query made after endNs sees the
        // buffer finished even if the service thread hasn't woken yet.
        if (!out->backend->PlaysVoices() && Pending() && NowNs(*out) >= endNs) End();
    }
    bool Pending() const { return queued && started && !lost; }
    void End() {
        queued = false;
        // A clocked end is stamped with its due time, not the moment it was noticed, so a late
        // wake-up doesn't stretch the length seen in the trace.
        Emit(*out, "end " + std::to_string(id), out->backend->PlaysVoices() ? NowNs(*out) : endNs);
    }
    // Lock held; a playing backend's count is fetched by the caller.
    std::uint64_t ClockedSamples() const {
        if (!started || !submitted) return 0;
        // A submitted buffer that is no longer queued counts as fully played.
        if (!queued) return frames;
        std::int64_t elapsed = NowNs(*out) - playFromNs;
        if (elapsed <= 0) return 0;
        // The product is formed in 128 bits before the division, so long plays don't overflow.
        // After 500000000 ns at 44100 Hz this gives 22050 frames; the cap below holds the count at
        // the buffer's length when the clock has run past the end.
        std::uint64_t played = static_cast<std::uint64_t>(
            static_cast<unsigned __int128>(elapsed) * format.nSamplesPerSec / 1000000000u);
        return std::min(played, frames);
    }
    // Runs at whichever of Start and SubmitSourceBuffer comes second. The end is rounded up: one
    // frame at 48000 Hz lasts 20833.3 ns and ends at 20834, where ClockedSamples already yields
    // the full frame. Rounded down, the end would fire one frame short. The service thread is
    // woken because its current sleep may run past the new end.
    void BeginPlaying(std::int64_t at) {
        playFromNs = at;
        endNs = playFromNs + static_cast<std::int64_t>(
                                 (static_cast<unsigned __int128>(frames) * 1000000000u + format.nSamplesPerSec - 1) /
                                 format.nSamplesPerSec);
        out->serviceWake.notify_all();
    }
    // Lock held. Leaves the output's list; the device voice, if any, is for the caller to end.
    std::shared_ptr<DeviceVoice> Detach();

    // Not owning. Release on the engine deletes the voices that point to it, so this pointer
    // doesn't outlive its target.
    EngineImpl* engine;
    // Shared, so a voice can still be queried and destroyed after its output has closed.
    std::shared_ptr<Output> out;
    int id;
    WAVEFORMATEX format;
    std::shared_ptr<DeviceVoice> device;  // copied before each call made off the lock
    bool submitted = false;
    bool queued = false;  // BuffersQueued
    bool started = false;
    bool lost = false;    // the output closed under it
    void* context = nullptr;
    // Points into the caller's memory and is handed to the mix as it is, so the samples must stay
    // alive until the voice is destroyed.
    const std::uint8_t* data = nullptr;
    std::uint64_t frames = 0;
    std::int64_t playFromNs = 0;
    std::int64_t endNs = 0;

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

    // Starts at one for the reference that CreateEngine hands to its caller.
    std::atomic<std::uint32_t> refs{1};
    int id;
    std::shared_ptr<Output> out;
    bool initialized = false;
    MasteringVoiceImpl* mastering = nullptr;

protected:
    ~EngineImpl() override = default;
};

namespace {

// Lock held: the audio that the wav: output still owes, up to now, while every voice's
// samples are still alive.
void MixToNow(Output& out) {
    if (out.closed || !out.backend->WantsMix()) return;
    std::vector<MixVoice> voices;
    // queued is not tested here: a buffer that has ended since the last mix still owes its tail.
    for (SourceVoiceImpl* voice : out.voices)
        if (voice->started && voice->submitted && !voice->lost)
            voices.push_back({&voice->format, voice->data, voice->frames, voice->playFromNs});
    out.backend->Mix(voices, NowNs(out));
}

// Lock held. The list is in creation order, so due voices are sorted to emit ends in time order:
// if voice 1 ends at 900 ms and voice 2 at 400 ms, voice 2 is reported first.
void FireDueEnds(Output& out) {
    if (out.backend->PlaysVoices()) return;
    std::vector<SourceVoiceImpl*> due;
    std::int64_t now = NowNs(out);
    for (SourceVoiceImpl* voice : out.voices)
        if (voice->Pending() && voice->endNs <= now) due.push_back(voice);
    std::sort(due.begin(), due.end(), [](auto* a, auto* b) { return a->endNs < b->endNs; });
    for (SourceVoiceImpl* voice : due) voice->End();
}

// Lock held. Stops the output: voices lose it, calls fail; the backend is closed by the caller.
std::vector<std::shared_ptr<DeviceVoice>> MarkClosed(Output& out) {
    Core& core = GetCore();
    // CloseCurrentOutput may have cleared current already and a new engine may have opened another
    // output since, so only this output's own entry is removed.
    if (core.current.get() == &out) core.current = nullptr;
    // Ends already due must fire before voices are marked lost, or their waiters would be told
    // that the buffer never finished. The mix must also come first, because it skips lost voices
    // and does nothing once closed is set.
    FireDueEnds(out);
    MixToNow(out);
    std::vector<std::shared_ptr<DeviceVoice>> devices;
    for (SourceVoiceImpl* voice : out.voices) {
        voice->lost = true;
        voice->queued = false;
        // The device voices are moved out so that the caller can release them after unlocking.
        if (voice->device) devices.push_back(std::move(voice->device));
    }
    out.closed = true;
    core.changed.notify_all();
    return devices;
}

// Runs on the output's own thread and holds the core mutex except while it sleeps and closes the
// backend. Each round checks for closing, fires due ends, mixes if needed, then sleeps until the
// earliest known deadline or a notification. All conditions are recomputed after a wake-up, so
// spurious ones do no harm.
void ServiceLoop(std::shared_ptr<Output> out) {
    Core& core = GetCore();
    std::unique_lock lock(core.mutex);
    Clock::time_point nextMix = Clock::now() + kMixPeriod;
    for (;;) {
        Clock::time_point now = Clock::now();
        // A close request wins at once, even with engines alive; their voices are then lost. A
        // linger only closes the output if no engine has joined in the meantime.
        if (out->closeRequested || (out->lingering && out->engines == 0 && now >= out->lingerUntil)) break;
        FireDueEnds(*out);
        Clock::time_point wake = Clock::time_point::max();
        if (out->backend->WantsMix()) {
            if (now >= nextMix) {
                MixToNow(*out);
                // Counted from now and not from the missed deadline, so a late wake-up leads to
                // one longer mix, not a burst of short ones.
                nextMix = now + kMixPeriod;
            }
            wake = nextMix;
        }
        // endNs is turned back into a steady-clock time through openedAt. Under a manual clock
        // that sum has no meaning, and AdvanceManualClock fires the ends itself.
        if (!out->manualClock && !out->backend->PlaysVoices()) {
            for (SourceVoiceImpl* voice : out->voices)
                if (voice->Pending())
                    wake = std::min(wake, out->openedAt + std::chrono::nanoseconds(voice->endNs));
        }
        if (out->lingering && out->engines == 0) wake = std::min(wake, out->lingerUntil);
        if (wake == Clock::time_point::max())
            out->serviceWake.wait(lock);
        else
            out->serviceWake.wait_until(lock, wake);
    }
    // Set before current is cleared, so CloseCurrentOutput can still find an output that is
    // closing by itself.
    core.closing = out;
    auto devices = MarkClosed(*out);
    // The backend must be closed off the lock: its mixer thread may be taking the core mutex to
    // report an end, and Close could then wait for it forever. The device voices go first, while
    // their backend is still open.
    lock.unlock();
    devices.clear();
    out->backend->Close();
    lock.lock();
    out->closeDone = true;
    core.changed.notify_all();
}

// The limits also protect the arithmetic elsewhere: the rate and the block size are divisors and
// can't be zero here. For 16-bit stereo the block must be 2 * 16 / 8 = 4 bytes.
bool ValidFormat(const WAVEFORMATEX& f) {
    return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels >= 1 && f.nChannels <= 8 &&
           (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && f.nSamplesPerSec >= 1000 &&
           f.nSamplesPerSec <= 200000 && f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

}  // namespace

// Lock held. device is null afterwards, and the caller should drop the returned pointer only after
// unlocking, since ending a device voice calls into the backend. Changing the list here means
// callers must not be iterating over it.
std::shared_ptr<DeviceVoice> SourceVoiceImpl::Detach() {
    auto& list = out->voices;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    return std::move(device);
}

HRESULT SourceVoiceImpl::Start(std::uint32_t, std::uint32_t) {
    Core& core = GetCore();
    std::unique_lock lock(core.mutex);
    if (lost || out->closed) return XAUDIO2_E_DEVICE_INVALIDATED;
    if (HRESULT fault = FaultFor(*out, OpStart)) return fault;
    // A repeated start succeeds without a second trace line and without moving the play position.
    if (started) return S_OK;
    if (device) {
        started = true;  // an end the device reports at once must find the voice started
        // While the lock is off, a close may move device out of this voice; the local copy keeps
        // the device voice alive for the call.
        std::shared_ptr<DeviceVoice> playing = device;
        lock.unlock();
        HRESULT result = playing->Start();
        lock.lock();
        // Undone so that the voice doesn't count as playing and a later Start can try again.
        if (FAILED(result)) {
            started = false;
            return result;
        }
    }
    started = true;
    // The start line and the end carry the same clock reading, so the trace shows the length.
    std::int64_t now = NowNs(*out);
    // A clocked voice started before it has a buffer only records the fact; SubmitSourceBuffer
    // then begins the play.
    if (submitted && queued && !device) BeginPlaying(now);
    Emit(*out, "start " + std::to_string(id), now);
    return S_OK;
}

HRESULT SourceVoiceImpl::SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const void*) {
    Core& core = GetCore();
    std::unique_lock lock(core.mutex);
    if (lost || out->closed) return XAUDIO2_E_DEVICE_INVALIDATED;
    if (HRESULT fault = FaultFor(*out, OpSubmit)) return fault;
    if (!buffer) return E_POINTER;
    // One whole buffer per voice, played once from its start: what the releases submit.
    if (submitted || !buffer->pAudioData || buffer->AudioBytes < format.nBlockAlign || buffer->PlayBegin ||
        buffer->PlayLength || buffer->LoopBegin || buffer->LoopLength || buffer->LoopCount)
        return XAUDIO2_E_INVALID_CALL;
    // Set before the device is called, because an end reported during Submit is only accepted from
    // a queued voice. On failure the flags are cleared again, so another buffer can be submitted.
    submitted = true;
    queued = true;
    context = buffer->pContext;
    data = buffer->pAudioData;
    // Trailing bytes that don't fill a frame are dropped: 4003 bytes at 4 bytes a frame give 1000
    // frames. The check above guarantees at least one frame.
    frames = buffer->AudioBytes / format.nBlockAlign;
    if (device) {
        std::shared_ptr<DeviceVoice> playing = device;
        lock.unlock();
        HRESULT result = playing->Submit(*buffer);
        lock.lock();
        if (FAILED(result)) {
            submitted = queued = false;
            data = nullptr;
            frames = 0;
            return result;
        }
    }
    std::int64_t now = NowNs(*out);
    // The digest reads the whole buffer, so it's only computed when the line will go somewhere.
    if (out->traceFd >= 0 || out->recordEvents)
        Emit(*out, "submit " + std::to_string(id) + " " + std::to_string(buffer->AudioBytes) + " " +
                       Md5Hex(buffer->pAudioData, buffer->AudioBytes), now);
    if (started && !device) BeginPlaying(now);
    return S_OK;
}

void SourceVoiceImpl::GetState(XAUDIO2_VOICE_STATE* state) {
    if (!state) return;
    Core& core = GetCore();
    std::unique_lock lock(core.mutex);
    // Fires an overdue clocked end first, so the three values below don't describe a buffer that
    // should already be finished.
    Update();
    std::uint64_t samples = ClockedSamples();
    // FAudio counts from zero again after the end of a stream; every backend here reports the
    // whole buffer once it has ended.
    if (device && !lost && queued) {
        std::shared_ptr<DeviceVoice> playing = device;
        lock.unlock();
        samples = playing->SamplesPlayed();
        lock.lock();
    }
    state->pCurrentBufferContext = queued ? context : nullptr;
    state->BuffersQueued = queued ? 1 : 0;
    state->SamplesPlayed = samples;
}

// Returns true once no buffer is queued, which includes a voice that never had one, and false if
// the output closes or stops consuming. The time limit is on lack of progress, not on length: with
// the default 3 seconds a 10-second buffer is waited out as long as its count keeps moving, while
// a queued voice that is never started gives up after 3 seconds.
bool SourceVoiceImpl::WaitForBufferEnd() {
    Core& core = GetCore();
    std::unique_lock lock(core.mutex);
    ++core.waiters;
    core.changed.notify_all();
    std::uint64_t lastSamples = ClockedSamples();
    Clock::time_point deadline = Clock::now() + core.stallTimeout;
    bool ended = false;
    for (;;) {
        Update();
        if (lost) break;
        if (!queued) {
            ended = true;
            break;
        }
        std::uint64_t samples = ClockedSamples();
        if (device) {
            std::shared_ptr<DeviceVoice> playing = device;
            lock.unlock();
            samples = playing->SamplesPlayed();
            lock.lock();
            // The end or the close may have been notified while the lock was off. Going back to
            // the top handles it now instead of sleeping through a missed notification.
            if (lost || !queued) continue;
        }
        Clock::time_point now = Clock::now();
        if (samples != lastSamples) {
            lastSamples = samples;
            deadline = now + core.stallTimeout;
        } else if (now >= deadline) {
            break;  // the output has consumed nothing for the stall time
        }
        Clock::time_point wake = deadline;
        // Device progress sends no notification, so it's polled. A clocked voice can sleep right
        // up to its computed end or the stall deadline, whichever is sooner.
        if (device) wake = std::min(wake, now + kDevicePoll);
        else if (!out->manualClock && Pending())
            wake = std::min(wake, out->openedAt + std::chrono::nanoseconds(endNs));
        core.changed.wait_until(lock, wake);
    }
    --core.waiters;
    return ended;
}

void SourceVoiceImpl::DestroyVoice() {
    Core& core = GetCore();
    std::unique_lock lock(core.mutex);
    // The order matters: a due end is recorded before the destroy line, and the mix reads the
    // samples while the voice is still listed and the caller's buffer still valid. The device
    // voice is released off the lock, and only then is the object deleted.
    Update();
    MixToNow(*out);
    auto playing = Detach();
    Emit(*out, "destroy " + std::to_string(id));
    lock.unlock();
    playing.reset();
    delete this;
}

void MasteringVoiceImpl::DestroyVoice() {
    std::lock_guard lock(GetCore().mutex);
    // Frees the engine's slot for a new mastering voice. The output's masteringOpen stays set, so
    // the next one doesn't open the backend again.
    if (engine && engine->mastering == this) engine->mastering = nullptr;
    delete this;
}

// The count drops without the lock, so just the one caller that reaches zero goes on to the
// teardown.
std::uint32_t EngineImpl::Release() {
    std::uint32_t left = --refs;
    if (left) return left;
    Core& core = GetCore();
    std::unique_lock lock(core.mutex);
    // The last reference ends the engine and every voice still alive on it.
    std::vector<std::shared_ptr<DeviceVoice>> devices;
    // Collected first because Detach removes entries from out->voices. All ends are then fired and
    // one mix made before the first voice leaves, so voices that overlap are still mixed together.
    std::vector<SourceVoiceImpl*> mine;
    for (SourceVoiceImpl* voice : out->voices)
        if (voice->engine == this) mine.push_back(voice);
    if (!mine.empty()) {
        for (SourceVoiceImpl* voice : mine) voice->Update();
        MixToNow(*out);
    }
    for (SourceVoiceImpl* voice : mine) {
        devices.push_back(voice->Detach());
        Emit(*out, "destroy " + std::to_string(voice->id));
    }
    if (mastering) {
        delete mastering;
        mastering = nullptr;
    }
    Emit(*out, "release " + std::to_string(id));
    // A closed output has nothing left to linger for; otherwise the close is delayed so that a new
    // engine can reuse the output.
    if (--out->engines == 0 && !out->closed) StartLinger(*out);
    lock.unlock();
    devices.clear();
    for (SourceVoiceImpl* voice : mine) delete voice;
    delete this;
    return 0;
}

HRESULT EngineImpl::Initialize(std::uint32_t, std::uint32_t) {
    std::lock_guard lock(GetCore().mutex);
    if (out->closed) return XAUDIO2_E_DEVICE_INVALIDATED;
    if (HRESULT fault = FaultFor(*out, OpInitialize)) return fault;
    initialized = true;
    return S_OK;
}

HRESULT EngineImpl::CreateMasteringVoice(IXAudio2MasteringVoice** voice, std::uint32_t, std::uint32_t,
                                         std::uint32_t, std::uint32_t, const void*) {
    if (!voice) return E_POINTER;
    *voice = nullptr;
    std::unique_lock lock(GetCore().mutex);
    if (out->closed) return XAUDIO2_E_DEVICE_INVALIDATED;
    if (HRESULT fault = FaultFor(*out, OpMastering)) return fault;
    if (!initialized || mastering) return XAUDIO2_E_INVALID_CALL;
    // Only the first mastering voice opens the backend. A failed open leaves masteringOpen false,
    // so a later call tries again.
    if (!out->masteringOpen) {
        // Off the lock: a device may first wait for the previous output to let go of it.
        Backend* backend = out->backend.get();
        lock.unlock();
        HRESULT result = backend->OpenMastering();
        lock.lock();
        if (FAILED(result)) return result;
        // Everything checked before unlocking may have changed: the output may have closed, or
        // another thread may have given this engine its mastering voice.
        if (out->closed) return XAUDIO2_E_DEVICE_INVALIDATED;
        out->masteringOpen = true;
        if (mastering) return XAUDIO2_E_INVALID_CALL;
    }
    mastering = new MasteringVoiceImpl(this);
    *voice = mastering;
    return S_OK;
}

HRESULT EngineImpl::CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, std::uint32_t,
                                      float, void*, const void*, const void*) {
    if (!voice) return E_POINTER;
    *voice = nullptr;
    if (!format) return E_POINTER;
    Core& core = GetCore();
    std::unique_lock lock(core.mutex);
    if (out->closed) return XAUDIO2_E_DEVICE_INVALIDATED;
    if (HRESULT fault = FaultFor(*out, OpSource)) return fault;
    if (!mastering) return XAUDIO2_E_INVALID_CALL;
    if (!ValidFormat(*format)) return E_INVALIDARG;
    // Id 0 means not assigned yet, since real ids start at 1. The voice isn't in the output's list
    // until it's complete, so other threads can't find it and the failure path can simply delete
    // it.
    auto* created = new SourceVoiceImpl(this, out, 0, *format);
    if (out->backend->PlaysVoices()) {
        Backend* backend = out->backend.get();
        // Taken on the lock: requests on other threads make voices at the same moment.
        const int voiceId = core.nextVoiceId++;
        created->id = voiceId;
        lock.unlock();
        HRESULT result = S_OK;
        Output* output = out.get();
        // The end comes from the backend's mixer thread; the voice may be gone by then.
        std::shared_ptr<DeviceVoice> device = backend->CreateVoice(
            *format,
            [output, voiceId] {
                std::lock_guard endLock(GetCore().mutex);
                // The voice is looked up by id instead of through a captured pointer, so a report
                // that arrives after its destruction matches nothing. The queued and lost tests
                // drop repeated and late reports.
                for (SourceVoiceImpl* voice : output->voices)
                    if (voice->id == voiceId && voice->queued && !voice->lost) voice->End();
            },
            &result);
        lock.lock();
        if (!device || FAILED(result) || out->closed) {
            lock.unlock();
            device.reset();
            delete created;
            return FAILED(result) ? result : XAUDIO2_E_DEVICE_INVALIDATED;
        }
        created->device = std::move(device);
    }
    // Clocked voices take their id here; device voices needed theirs earlier, for the end
    // callback.
    if (!created->id) created->id = core.nextVoiceId++;
    out->voices.push_back(created);
    // The fields are voice id, engine id, format tag, channels, rate and bits, for example "voice
    // 3 1 1 2 44100 16" for 16-bit stereo PCM.
    Emit(*out, "voice " + std::to_string(created->id) + " " + std::to_string(id) + " " +
                   std::to_string(format->wFormatTag) + " " + std::to_string(format->nChannels) + " " +
                   std::to_string(format->nSamplesPerSec) + " " + std::to_string(format->wBitsPerSample));
    *voice = created;
    return S_OK;
}

// ---------------------------------------------------------------- entry points

HRESULT CreateEngine(IXAudio2** engine) {
    Core& core = GetCore();
    std::lock_guard lock(core.mutex);
    // An engine created during the linger joins the output that is still open, and clearing
    // lingering below cancels the pending close.
    if (!core.current) core.current = OpenOutput();
    std::shared_ptr<Output> out = core.current;
    if (HRESULT fault = FaultFor(*out, OpCreate)) {
        // The output may have been opened just for this failed call; without a linger it would
        // have no engine whose release could ever close it.
        if (out->engines == 0) StartLinger(*out);
        return fault;
    }
    auto* created = new EngineImpl(core.nextEngineId++, out);
    ++out->engines;
    out->lingering = false;
    Emit(*out, "engine " + std::to_string(created->id));
    *engine = created;
    return S_OK;
}

void CloseCurrentOutput() {
    Core& core = GetCore();
    std::unique_lock lock(core.mutex);
    // An output that closes by itself right now (its linger is over) is waited for as well.
    std::shared_ptr<Output> out = core.current ? core.current : core.closing.lock();
    if (!out) return;
    // Engines created from now on open a fresh output instead of joining one that is about to
    // close.
    if (core.current == out) core.current = nullptr;
    out->closeRequested = true;
    core.closing = out;
    out->serviceWake.notify_all();
    // The wait releases the mutex, which the service thread needs to finish the close. It returns
    // at once if the close is already done.
    core.changed.wait(lock, [&] { return out->closeDone; });
}

// Steps through the ends inside the interval instead of jumping: moving from 0 to 1000 ms with
// ends at 300 and 700 ms sets the clock to 300, 700 and then 1000. The maximum keeps time from
// running backwards for an end that was already overdue. Without a current output on a manual
// clock the call does nothing.
void AdvanceManualClock(std::uint32_t ms) {
    Core& core = GetCore();
    std::lock_guard lock(core.mutex);
    std::shared_ptr<Output> out = core.current;
    if (!out || !out->manualClock) return;
    std::int64_t target = out->manualNs + std::int64_t(ms) * 1000000;
    std::vector<SourceVoiceImpl*> due;
    for (SourceVoiceImpl* voice : out->voices)
        if (voice->Pending() && voice->endNs <= target) due.push_back(voice);
    std::sort(due.begin(), due.end(), [](auto* a, auto* b) { return a->endNs < b->endNs; });
    for (SourceVoiceImpl* voice : due) {
        out->manualNs = std::max(out->manualNs, voice->endNs);
        voice->End();
    }
    out->manualNs = target;
    // Needed even when nothing ended, because waiters measure progress by the clock and must see
    // that it moved.
    core.changed.notify_all();
}

int CountPlayingVoices() {
    Core& core = GetCore();
    if (!core.current) return 0;
    int count = 0;
    for (SourceVoiceImpl* voice : core.current->voices) {
        // Fires an end that is already due, so a finished voice isn't counted as playing. The
        // caller must hold the core mutex, since this may emit an event.
        voice->Update();
        if (voice->Pending()) ++count;
    }
    return count;
}

}  // namespace tonwerk::audio::detail

namespace tonwerk::audio {

void CloseOutput() { detail::CloseCurrentOutput(); }

bool DeviceAvailable() {
    {
        // An output already open on the device answers the question without a probe. The scope
        // releases the lock before ProbeDevice, so a slow probe doesn't hold up the audio calls.
        detail::Core& core = detail::GetCore();
        std::lock_guard lock(core.mutex);
        if (core.current && core.current->masteringOpen && core.current->backend->OnDevice()) return true;
    }
    return detail::ProbeDevice();
}

}  // namespace tonwerk::audio
