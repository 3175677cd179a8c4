// The mix: what the mixing thread may not do (allocate, free, wait, write), the limiter that
// keeps every sample below full scale however many sounds overlap while a single sound passes
// untouched, and the one conversion to 16 bits.
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/audio/control.h"
#include "platform/audio/mix.h"
#include "platform/audio/output_choice.h"
#include "platform/audio/testing/test_backend.h"
#include "tests/platform/audio/audio_helpers.h"
#include "tests/support/temp_dir.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TONWERK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TONWERK_SANITIZED 1
#endif
#endif

// ------------------------------------------------ what the mixing thread calls, counted

namespace {

thread_local bool inMix = false;  // between a block's begin and end, on the mixing thread
#ifndef TONWERK_SANITIZED
std::atomic<int> allocations{0}, frees{0}, blocking{0};

void Count(std::atomic<int>& counter) {
    if (inMix) counter.fetch_add(1, std::memory_order_relaxed);
}

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}
#endif

}  // namespace

#ifndef TONWERK_SANITIZED
// Visible to the libraries: the build hides symbols by default.
#define TONWERK_SEEN __attribute__((visibility("default")))
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

TONWERK_SEEN void* malloc(size_t size) {
    Count(allocations);
    return __libc_malloc(size);
}
TONWERK_SEEN void* calloc(size_t count, size_t size) {
    Count(allocations);
    return __libc_calloc(count, size);
}
TONWERK_SEEN void* realloc(void* p, size_t size) {
    Count(allocations);
    return __libc_realloc(p, size);
}
TONWERK_SEEN void* memalign(size_t alignment, size_t size) {
    Count(allocations);
    return __libc_memalign(alignment, size);
}
TONWERK_SEEN void* aligned_alloc(size_t alignment, size_t size) {
    Count(allocations);
    return __libc_memalign(alignment, size);
}
TONWERK_SEEN int posix_memalign(void** p, size_t alignment, size_t size) {
    Count(allocations);
    *p = __libc_memalign(alignment, size);
    return *p ? 0 : ENOMEM;
}
TONWERK_SEEN void free(void* p) {
    if (p) Count(frees);
    __libc_free(p);
}

#define TONWERK_COUNTED(result, name, params, args)       \
    TONWERK_SEEN result name params {                     \
        static auto real = Next<result(*) params>(#name); \
        Count(blocking);                                  \
        return real args;                                 \
    }
TONWERK_COUNTED(int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
TONWERK_COUNTED(int, pthread_mutex_timedlock, (pthread_mutex_t * m, const struct timespec* t), (m, t))
TONWERK_COUNTED(int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
TONWERK_COUNTED(int, pthread_cond_timedwait, (pthread_cond_t * c, pthread_mutex_t* m, const struct timespec* t),
                (c, m, t))
TONWERK_COUNTED(int, pthread_cond_clockwait,
                (pthread_cond_t * c, pthread_mutex_t* m, clockid_t clock, const struct timespec* t), (c, m, clock, t))
TONWERK_COUNTED(int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
TONWERK_COUNTED(int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
TONWERK_COUNTED(int, pthread_join, (pthread_t t, void** r), (t, r))
TONWERK_COUNTED(int, nanosleep, (const struct timespec* t, struct timespec* left), (t, left))
TONWERK_COUNTED(int, clock_nanosleep, (clockid_t c, int flags, const struct timespec* t, struct timespec* left),
                (c, flags, t, left))
TONWERK_COUNTED(int, usleep, (useconds_t us), (us))
TONWERK_COUNTED(ssize_t, write, (int fd, const void* data, size_t size), (fd, data, size))
TONWERK_COUNTED(ssize_t, pwrite64, (int fd, const void* data, size_t size, off_t at), (fd, data, size, at))
TONWERK_COUNTED(ssize_t, read, (int fd, void* data, size_t size), (fd, data, size))
TONWERK_COUNTED(int, poll, (struct pollfd * fds, nfds_t count, int timeout), (fds, count, timeout))
}
#endif

namespace {

using namespace tonwerk::testing;
namespace audio = tonwerk::audio;

class MixCounter final : public audio::MixObserver {
public:
    void BlockBegin(std::size_t) override {
        inMix = true;
        blocks.fetch_add(1, std::memory_order_relaxed);
    }
    void BlockEnd() override { inMix = false; }
    std::atomic<int> blocks{0};
};

class Mix : public ::testing::Test {
protected:
    void SetUp() override { audio::CloseOutput(); }
    void TearDown() override {
        audio::Control().SetMixObserver(nullptr);
        audio::CloseOutput();
        unsetenv("SDL_AUDIODRIVER");
        audio::test::Uninstall();
    }
    TempDir dir;
};

[[maybe_unused]] std::vector<std::uint8_t> Stereo16(std::uint32_t rate, double seconds, double hz, double amplitude) {
    return Pcm16(Tone(rate, static_cast<std::size_t>(rate * seconds), {hz, hz * 1.5}, amplitude));
}

// Voices of many formats start, join, end and go (one before its end, which moves the voice
// that was to follow it) on two engines, while every block of the mix is watched: the mixing
// thread allocates, frees, locks, sleeps, reads or writes nothing in any of them.
TEST_F(Mix, ThePathAllocatesFreesAndWaitsForNothing) {
#ifdef TONWERK_SANITIZED
    GTEST_SKIP() << "the sanitizers own malloc and the thread calls that this test counts";
#else
    {  // the counting itself works: it sees what this thread calls while it says it mixes
        inMix = true;
        std::mutex m;
        m.lock();
        m.unlock();
        void* (*volatile allocate)(std::size_t) = std::malloc;
        void (*volatile release)(void*) = std::free;
        release(allocate(16));
        inMix = false;
        ASSERT_GT(allocations.load(), 0);
        ASSERT_GT(frees.load(), 0);
        ASSERT_GT(blocking.load(), 0);
    }
    struct Output {
        const char* name;
        audio::OutputChoice::Kind kind;
        bool offline;
    };
    for (const Output& o : {Output{"wav: offline", audio::OutputChoice::Wav, true},
                            Output{"wav: in real time", audio::OutputChoice::Wav, false},
                            Output{"the device (SDL's dummy driver)", audio::OutputChoice::Device, false}}) {
        SCOPED_TRACE(o.name);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        audio::OutputChoice choice;
        choice.kind = o.kind;
        choice.path = dir / "mix.wav";
        choice.offline = o.offline;
        audio::UseOutput(choice);
        const auto a = Stereo16(44100, 0.1, 1000, 0.5), b = Stereo16(44100, 0.1, 700, 0.5);
        const auto mono8 = std::vector<std::uint8_t>(22050 * 6 / 100, 200);
        const auto six = Pcm16(Tone(48000, 2400, {100, 200, 300, 400, 500, 600}, 0.2));
        // Too long to be prepared whole: resampled as it plays, and the voice after it with it.
        const auto long1000 = std::vector<std::uint8_t>(400000, 150), after1000 = std::vector<std::uint8_t>(50, 100);
        allocations = frees = blocking = 0;
        MixCounter counter;
        audio::Control().SetMixObserver(&counter);
        for (int round = 0; round < 2; ++round) {
            Session s;
            s.Open();
            IXAudio2SourceVoice* v1 = s.Voice(Pcm(2, 44100, 16));
            IXAudio2SourceVoice* v2 = s.Voice(Pcm(2, 44100, 16));
            IXAudio2SourceVoice* v3 = s.Voice(Pcm(1, 22050, 8));
            IXAudio2SourceVoice* v4 = s.Voice(Pcm(6, 48000, 16));
            IXAudio2SourceVoice* v5 = s.Voice(Pcm(1, 1000, 8));
            IXAudio2SourceVoice* v6 = s.Voice(Pcm(1, 1000, 8));
            auto b1 = Buffer(a), b2 = Buffer(b), b3 = Buffer(mono8), b4 = Buffer(six), b5 = Buffer(long1000),
                 b6 = Buffer(after1000);
            ASSERT_EQ(v1->SubmitSourceBuffer(&b1), S_OK);
            ASSERT_EQ(v3->SubmitSourceBuffer(&b3), S_OK);
            ASSERT_EQ(v4->SubmitSourceBuffer(&b4), S_OK);
            ASSERT_EQ(v5->SubmitSourceBuffer(&b5), S_OK);
            ASSERT_EQ(v1->Start(), S_OK);
            ASSERT_EQ(v3->Start(), S_OK);
            ASSERT_EQ(v4->Start(), S_OK);
            ASSERT_EQ(v5->Start(), S_OK);
            ASSERT_EQ(v2->SubmitSourceBuffer(&b2), S_OK);  // while v1 plays, as a playback thread does
            ASSERT_EQ(v2->StartAfter(v1), S_OK);
            ASSERT_EQ(v6->SubmitSourceBuffer(&b6), S_OK);
            ASSERT_EQ(v6->StartAfter(v5), S_OK);
            EXPECT_TRUE(v1->WaitForBufferEnd());
            v1->DestroyVoice();
            EXPECT_TRUE(v3->WaitForBufferEnd());
            v3->DestroyVoice();
            v5->DestroyVoice();  // before its end: v6 starts now instead
            for (IXAudio2SourceVoice* voice : {v2, v4, v6}) EXPECT_TRUE(voice->WaitForBufferEnd());
            v2->DestroyVoice();
            v6->DestroyVoice();
            s.Close();  // v4 goes with its engine
        }
        audio::CloseOutput();
        audio::Control().SetMixObserver(nullptr);
        EXPECT_GT(counter.blocks.load(), 10) << "the mix ran while the voices played";
        EXPECT_EQ(allocations.load(), 0);
        EXPECT_EQ(frees.load(), 0);
        EXPECT_EQ(blocking.load(), 0) << "locks, waits, sleeps, reads and writes";
    }
#endif
}

std::size_t AtFullScale(const std::vector<std::int16_t>& samples) {
    std::size_t count = 0;
    for (std::int16_t s : samples) count += s == 32767 || s == -32768;
    return count;
}

int Peak(const std::vector<std::int16_t>& samples) {
    int peak = 0;
    for (std::int16_t s : samples) peak = std::max(peak, std::abs(int(s)));
    return peak;
}

// Loud tones (0.9 of full scale, each its own pitch) at once: none of the mix's samples is at
// full scale, and the mix is not simply turned down: it stays as loud as a loud sound.
TEST_F(Mix, NoSampleIsAtFullScaleHoweverManyLoudSoundsOverlap) {
    for (int voices : {1, 2, 8, 16}) {
        SCOPED_TRACE(std::to_string(voices) + " loud voices");
        std::vector<Sound> sounds;
        std::vector<std::int16_t> first;
        for (int k = 0; k < voices; ++k) {
            const auto tone = Tone(44100, 22050, {300.0 + 37 * k, 450.0 + 53 * k}, 0.9, k);
            if (k == 0) first = tone;
            sounds.push_back({Pcm(2, 44100, 16), Pcm16(tone), -1});
        }
        const std::vector<std::int16_t> mix = RenderOffline(dir / "mix.wav", sounds);
        ASSERT_EQ(mix.size(), 24000u * 2);
        EXPECT_EQ(AtFullScale(mix), 0u);
        EXPECT_GT(Peak(mix), 29000);
        if (voices == 1) {
            EXPECT_EQ(mix, Resampled(44100, 2, first));
        }
    }
}

// A single sound below full scale comes out sample for sample as the resampler makes it: alone,
// and again within 250 ms after a loud stretch of sixteen sounds over it has ended.
TEST_F(Mix, TheLimiterIsTransparentBelowFullScale) {
    const std::vector<std::int16_t> single = Tone(44100, 66150, {1000, 1250}, 0.97);  // 1.5 s
    const std::vector<std::int16_t> alone = Resampled(44100, 2, single);
    struct Row {
        const char* name;
        int loud;
    };
    for (const Row& row : {Row{"a single sound", 0}, Row{"a single sound after a loud stretch", 16}}) {
        SCOPED_TRACE(row.name);
        std::vector<Sound> sounds{{Pcm(2, 44100, 16), Pcm16(single), -1}};
        for (int k = 0; k < row.loud; ++k)  // 0.5 s each, from the single sound's first frame
            sounds.push_back({Pcm(2, 48000, 16), Pcm16(Tone(48000, 24000, {200.0 + 31 * k, 330.0 + 17 * k}, 0.9)), -1});
        const std::vector<std::int16_t> mix = RenderOffline(dir / "mix.wav", sounds);
        ASSERT_EQ(mix.size(), alone.size());
        EXPECT_EQ(AtFullScale(mix), 0u);
        const std::size_t from = row.loud ? (24000 + 12000) * 2 : 0;  // 250 ms after the loud end
        std::size_t differ = 0;
        for (std::size_t i = from; i < mix.size(); ++i) differ += mix[i] != alone[i];
        EXPECT_EQ(differ, 0u) << "samples that differ from the sound alone";
    }
}

// The one conversion of the float mix to 16 bits rounds to the nearest and clamps at exactly
// the ends of the 16-bit range.
TEST(MixConversion, ClampsAtExactlyTheEndsOfSixteenBits) {
    struct Row {
        float in;
        std::int16_t out;
    };
    for (const Row& row : {Row{-1e9f, -32768}, Row{-40000.0f, -32768}, Row{-32768.0f, -32768}, Row{-32767.6f, -32768},
                           Row{-32767.4f, -32767}, Row{-1.5f, -1}, Row{-0.4f, 0}, Row{0.5f, 1}, Row{32766.4f, 32766},
                           Row{32766.6f, 32767}, Row{32767.0f, 32767}, Row{40000.0f, 32767}, Row{1e9f, 32767}}) {
        EXPECT_EQ(tonwerk::audio::detail::ToInt16(row.in), row.out) << row.in;
    }
}

}  // namespace
