/*
 * Turns the PCM of voices into float stereo at the output rate and adds it to the mixer's sums.
 * VoiceRender::AddTo picks one of four sources: a prepared join, a voice resampled whole in
 * advance, the caller's samples when the rates agree, or a Stream that resamples as it plays.
 * Chain lets consecutive voices share one Stream, so the filter runs across the seam; Unchain and
 * Detach undo the links. Voices and streams point at each other with plain pointers and no lock,
 * so calls on linked voices must not overlap; only the count of prepared bytes is atomic.
 */
#include "platform/audio/voice_render.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "platform/audio/mul_div.h"
#include "platform/audio/resampler.h"
#include "platform/audio/simd.h"

namespace tonwerk::audio::detail {
namespace {

// Output frames that a Stream makes at a time: 10 ms at 48000 Hz.
constexpr std::size_t kChunkFrames = 480;
constexpr std::size_t kInputFrames = 512;
constexpr float kMinus3dB = 0.70710678f;
// At 8 bytes a stereo frame this is 8388608 frames, about 175 seconds at 48000 Hz.
constexpr std::uint64_t kPreparedLimit = 64ull << 20;  // bytes of one prepared voice; longer ones stream
constexpr std::uint64_t kPreparedBudget = sizeof(void*) >= 8 ? 1ull << 30 : 256ull << 20;  // of all of them
// Reserve adds to this total and ~Prepared takes the same amount off again; being atomic, it needs
// no lock between threads.
std::atomic<std::uint64_t> preparedBytes{0};
constexpr std::uint64_t kJoinLead = 1024;   // source frames of the first voice a join starts before its end
constexpr std::uint64_t kJoinWarmUp = 128;  // output frames a join's resampler needs to settle

// Writes count interleaved frames of one or two channels, starting at source frame first. The
// floats keep the 16-bit scale and are not brought to -1..1.
void ConvertFrames(const WAVEFORMATEX& format, const Downmix& matrix, const std::uint8_t* data, std::uint64_t first,
                   std::size_t count, float* out, int outChannels) {
    const int sourceChannels = format.nChannels;
    const bool eight = format.wBitsPerSample == 8;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = data + (first + i) * format.nBlockAlign;
        auto sample = [&](int c) -> float {
            // 8-bit samples are unsigned with silence at 128, so 0 becomes -32768 and 255 becomes
            // 32512. 16-bit samples are put together from bytes, low byte first, which works at
            // any alignment.
            return eight ? static_cast<float>((int(p[c]) - 128) * 256)
                         : static_cast<float>(
                               static_cast<std::int16_t>(std::uint16_t(p[c * 2]) | std::uint16_t(p[c * 2 + 1]) << 8));
        };
        // Mono and stereo do not use the matrix. With one output channel, only the left side is
        // kept.
        if (sourceChannels == 1) {
            const float v = sample(0);
            for (int c = 0; c < outChannels; ++c) out[i * outChannels + c] = v;
        } else if (sourceChannels == 2) {
            out[i * outChannels] = sample(0);
            if (outChannels == 2) out[i * outChannels + 1] = sample(1);
        } else {
            // The sums are not clamped: full scale in a front, the centre and a rear channel of
            // 5.1 gives about 2.41 times full scale.
            float left = 0, right = 0;
            for (int c = 0; c < sourceChannels; ++c) {
                const float v = sample(c);
                left += matrix.left[c] * v;
                right += matrix.right[c] * v;
            }
            out[i * outChannels] = left;
            if (outChannels == 2) out[i * outChannels + 1] = right;
        }
    }
}

// A run of source frames with its own format, so that the pieces of one stream may differ in
// sample width and channel layout.
struct Piece {
    const WAVEFORMATEX* format;
    const std::uint8_t* data;
    std::uint64_t first, count;
};

// Resamples the pieces one after the other, then silence, as one stream from its first frame;
// skips skip output frames and keeps the next count. False when there is no room for them.
bool Resample(const WAVEFORMATEX& format, std::uint32_t outputRate, const std::vector<Piece>& pieces,
              std::uint64_t skip, std::uint64_t count, Prepared* into) {
    const int channels = format.nChannels == 1 ? 1 : 2;
    // The budget is asked before the buffer is allocated, so a refusal costs no memory.
    if (!into->Reserve(count, channels)) return false;
    Resampler resampler(channels, format.nSamplesPerSec, outputRate);
    into->channels = channels;
    into->frames.assign(static_cast<std::size_t>(count) * channels, 0.0f);
    constexpr std::size_t kBlock = 4096;
    std::vector<float> input(kBlock * static_cast<std::size_t>(channels)),
        skipped(kBlock * static_cast<std::size_t>(channels));
    std::size_t piece = 0;
    // A position in the source data of the current piece, not in the joined stream, so it is set
    // anew at each change of piece.
    std::uint64_t at = pieces.empty() ? 0 : pieces[0].first;
    std::uint64_t made = 0, thrown = 0;
    while (made < count) {
        std::size_t have = 0;
        // One block may take frames from several pieces, so the resampler sees no gap where they
        // meet.
        while (have < kBlock && piece < pieces.size()) {
            const Piece& p = pieces[piece];
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(kBlock - have, p.first + p.count - at));
            ConvertFrames(*p.format, DownmixFor(p.format->nChannels), p.data, at, take, input.data() + have * channels,
                          channels);
            have += take;
            at += take;
            if (at >= p.first + p.count && ++piece < pieces.size()) at = pieces[piece].first;
        }
        if (have < kBlock) std::fill(input.begin() + static_cast<std::ptrdiff_t>(have * channels), input.end(), 0.0f);
        std::size_t used = 0;
        while (used < kBlock && made < count) {
            std::size_t inLength = kBlock - used, outLength;
            float* target;
            if (thrown < skip) {
                // The skipped buffer holds only kBlock frames, so a longer skip is thrown away in
                // several rounds.
                outLength = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, skip - thrown));
                target = skipped.data();
            } else {
                outLength = static_cast<std::size_t>(std::min<std::uint64_t>(1u << 20, count - made));
                target = into->frames.data() + made * channels;
            }
            // Both lengths go in as the room available and come back as the frames used and made.
            resampler.Process(input.data() + used * channels, &inLength, target, &outLength);
            used += inLength;
            (thrown < skip ? thrown : made) += outLength;
            if (inLength == 0 && outLength == 0) break;
        }
    }
    return true;
}

// For 44100 and 48000 the remainders run 44100, 3900, 1200, 300, 0, and the result is 300.
std::uint64_t Gcd(std::uint64_t a, std::uint64_t b) {
    while (b) a = std::exchange(b, a % b);
    return a;
}

}  // namespace

Prepared::~Prepared() { preparedBytes.fetch_sub(reserved); }

// Adds first and checks after, so two threads cannot both take the last of the budget; a refusal
// takes its bytes off again. Call it once per object: a second success would overwrite reserved,
// and the first amount would never be given back.
bool Prepared::Reserve(std::uint64_t count, int channelCount) {
    const std::uint64_t bytes = count * static_cast<std::uint64_t>(channelCount) * sizeof(float);
    if (bytes > kPreparedLimit || preparedBytes.fetch_add(bytes) + bytes > kPreparedBudget) {
        if (bytes <= kPreparedLimit) preparedBytes.fetch_sub(bytes);
        return false;
    }
    reserved = bytes;
    return true;
}

// Null means that the voice has to play another way: directly at equal rates, or through its
// Stream when it is too long or the budget is used up.
std::shared_ptr<const Prepared> PrepareWhole(const WAVEFORMATEX& format, const std::uint8_t* data, std::uint64_t frames,
                                             std::uint32_t outputRate) {
    if (format.nSamplesPerSec == outputRate) return nullptr;
    const std::uint64_t length = OutputFrames(frames, format.nSamplesPerSec, outputRate);
    const int channels = format.nChannels == 1 ? 1 : 2;
    if (length * channels * sizeof(float) > kPreparedLimit) return nullptr;
    auto prepared = std::make_shared<Prepared>();
    if (!Resample(format, outputRate, {{&format, data, 0, frames}}, 0, length, prepared.get())) return nullptr;
    return prepared;
}

// Resamples the end of the first voice and all of the second as one stream. Both need the same
// rate, and both or neither must be mono, since one resampler has one rate and one channel count.
std::unique_ptr<Join> PrepareJoin(const WAVEFORMATEX& firstFormat, const std::uint8_t* first, std::uint64_t firstFrames,
                                  const WAVEFORMATEX& format, const std::uint8_t* second, std::uint64_t secondFrames,
                                  std::uint32_t outputRate) {
    const std::uint32_t rate = format.nSamplesPerSec;
    if (rate == outputRate || firstFormat.nSamplesPerSec != rate ||
        (firstFormat.nChannels == 1) != (format.nChannels == 1))
        return nullptr;
    const std::uint64_t firstLength = OutputFrames(firstFrames, rate, outputRate);
    const std::uint64_t total = OutputFrames(firstFrames + secondFrames, rate, outputRate);
    // A resampler started at a source frame that falls on an output frame, far enough before
    // the end, makes the same frames as one that ran from the start, once it has settled.
    const std::uint64_t step = rate / Gcd(rate, outputRate);
    // From 44100 to 48000 Hz a step is 147 source frames, which make 160 output frames. With 44100
    // frames in the first voice, start is 43071, startOut 46880, from 47008 and firstLength 48000,
    // so the second voice begins at frame 992 of the join.
    const std::uint64_t start = firstFrames > kJoinLead ? (firstFrames - kJoinLead) / step * step : 0;
    const std::uint64_t startOut = start / step * (outputRate / Gcd(rate, outputRate));
    // A start at frame 0 needs no warm-up, because it has the same beginning as a run over the
    // whole voice.
    const std::uint64_t warm = start ? kJoinWarmUp : 0;
    auto join = std::make_unique<Join>();
    join->from = startOut + warm;
    join->firstLength = firstLength;
    join->length = total - firstLength;
    const int channels = format.nChannels == 1 ? 1 : 2;
    // The join has to begin within the first voice, or there would be no point at which to change
    // over to it.
    if ((total - join->from) * channels * sizeof(float) > kPreparedLimit || join->from > firstLength) return nullptr;
    if (!Resample(format, outputRate,
                  {{&firstFormat, first, start, firstFrames - start}, {&format, second, 0, secondFrames}}, warm,
                  total - join->from, &join->frames))
        return nullptr;
    return join;
}

// Reads words in the machine's byte order, so the value suits comparisons within a process and not
// storage. Equal hashes do not prove equal data.
std::uint64_t HashBytes(const std::uint8_t* data, std::size_t size) {
    // Four lanes, so that each multiply does not wait for the one before.
    std::uint64_t lanes[4] = {0x9E3779B97F4A7C15ull ^ size, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                              0x27D4EB2F165667C5ull};
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        for (int lane = 0; lane < 4; ++lane) {
            std::uint64_t word;
            std::memcpy(&word, data + i + lane * 8, 8);
            std::uint64_t& h = lanes[lane];
            // A multiply carries bits only upwards; the shift after it brings the high half back
            // down.
            h = (h ^ word) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 32;
        }
    }
    // Different factors keep equal lanes from cancelling out in the XOR. The up to 31 bytes left
    // over follow one at a time.
    std::uint64_t h = lanes[0] ^ (lanes[1] * 3) ^ (lanes[2] * 5) ^ (lanes[3] * 7);
    for (; i < size; ++i) h = (h ^ data[i]) * 0x100000001B3ull;
    return h ^ (h >> 29);
}

// All lengths here come from this one function, so prepared, joined and streamed voices agree on
// where a voice ends.
std::uint64_t OutputFrames(std::uint64_t frames, std::uint32_t rate, std::uint32_t outputRate) {
    return MulDivUp(frames, outputRate, rate);
}

// The matrix starts at zero, so a channel that is not set, such as the LFE, is not heard. A
// channel count without a case gives silence.
Downmix DownmixFor(int channels) {
    Downmix m{};
    const float c = kMinus3dB, s = kMinus3dB;
    auto set = [&m](int channel, float left, float right) {
        m.left[channel] = left;
        m.right[channel] = right;
    };
    switch (channels) {
    case 1:
        set(0, 1, 1);
        break;
    case 2:
        set(0, 1, 0), set(1, 0, 1);
        break;
    case 3:  // L C R
        set(0, 1, 0), set(1, c, c), set(2, 0, 1);
        break;
    case 4:  // FL FR RL RR
        set(0, 1, 0), set(1, 0, 1), set(2, s, 0), set(3, 0, s);
        break;
    case 5:  // FL C FR RL RR
        set(0, 1, 0), set(1, c, c), set(2, 0, 1), set(3, s, 0), set(4, 0, s);
        break;
    case 6:  // FL C FR RL RR LFE
        set(0, 1, 0), set(1, c, c), set(2, 0, 1), set(3, s, 0), set(4, 0, s);
        break;
    case 7:  // FL C FR SL SR RC LFE: the rear centre goes to both surrounds
        set(0, 1, 0), set(1, c, c), set(2, 0, 1), set(3, s, 0), set(4, 0, s), set(5, s * c, s * c);
        break;
    case 8:  // FL C FR SL SR RL RR LFE
        set(0, 1, 0), set(1, c, c), set(2, 0, 1), set(3, s, 0), set(4, 0, s), set(5, s, 0), set(6, 0, s);
        break;
    default:
        break;
    }
    return m;
}

Stream::Stream(int channels, std::uint32_t rate, std::uint32_t outputRate)
    : resampler(std::make_unique<Resampler>(channels, rate, outputRate)),
      channels(channels),
      rate(rate),
      outputRate(outputRate) {
    chunk.resize(kChunkFrames * static_cast<std::size_t>(channels));
    input.resize(kInputFrames * static_cast<std::size_t>(channels));
}

Stream::~Stream() = default;

// Always fills count frames. It goes from one linked voice to the next without a gap, and sets
// padded once silence has gone in; after that CanContinue refuses, as the silence would lie
// between the voices.
std::size_t Stream::ReadInput(float* target, std::size_t count) {
    std::size_t filled = 0;
    while (filled < count) {
        if (!reading) {
            // Past the last source the filter is fed silence, which brings out its tail.
            std::fill(target + filled * channels, target + count * channels, 0.0f);
            padded = true;
            break;
        }
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(count - filled, reading->frames - readAt));
        reading->Convert(readAt, take, target + filled * channels, channels);
        filled += take;
        readAt += take;
        if (readAt >= reading->frames) {
            reading = reading->nextSource;
            readAt = 0;
        }
    }
    return count;
}

// Moves on by one chunk. Input that the resampler has not taken yet stays in the buffer for the
// next call.
void Stream::MakeChunk() {
    chunkFirst += chunkFrames;
    chunkFrames = kChunkFrames;
    std::size_t done = 0;
    while (done < kChunkFrames) {
        if (inputHave == 0) {
            inputHave = ReadInput(input.data(), kInputFrames);
            inputAt = 0;
        }
        std::size_t inLength = inputHave, outLength = kChunkFrames - done;
        resampler->Process(input.data() + inputAt * channels, &inLength, chunk.data() + done * channels, &outLength);
        inputAt += inLength;
        inputHave -= inLength;
        done += outLength;
        if (inLength == 0 && outLength == 0) break;  // never spin on a filter that takes nothing
    }
    // A short chunk is filled up with silence, so that chunkFirst keeps moving in steps of
    // kChunkFrames.
    std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(done * channels), chunk.end(), 0.0f);
}

// Works forwards only. If at lies beyond the current chunk, the chunks between are still made,
// because the filter must run through all its input.
void Stream::AddTo(float* sums, std::uint64_t at, std::size_t count) {
    for (std::size_t i = 0; i < count;) {
        if (at + i < chunkFirst) return;  // asked for frames already gone: nothing to add
        while (at + i >= chunkFirst + chunkFrames) MakeChunk();
        const std::size_t offset = static_cast<std::size_t>(at + i - chunkFirst);
        const std::size_t take = std::min(count - i, chunkFrames - offset);
        const float* from = chunk.data() + offset * channels;
        AddToStereo(sums + i * 2, from, channels, take);
        i += take;
    }
}

// The samples are read through data while the voice renders, so the caller's buffer must outlive
// that use.
VoiceRender::VoiceRender(const WAVEFORMATEX& format, const std::uint8_t* data, std::uint64_t frames,
                         std::uint32_t outputRate, std::shared_ptr<const Prepared> whole)
    : frames(frames),
      format(format),
      data(data),
      length(OutputFrames(frames, format.nSamplesPerSec, outputRate)),
      matrix(DownmixFor(format.nChannels)),
      whole(std::move(whole)) {
    direct = format.nSamplesPerSec == outputRate;
    streamLength = length;
    // A direct voice gets no Stream, and so CanContinue turns it down.
    if (direct) return;
    // A mono voice is resampled as one channel and then heard on both sides: half the work.
    own = std::make_unique<Stream>(format.nChannels == 1 ? 1 : 2, format.nSamplesPerSec, outputRate);
    own->reading = this;
    own->inputFrames = frames;
    stream = own.get();
}

VoiceRender::~VoiceRender() = default;

void VoiceRender::Convert(std::uint64_t first, std::size_t count, float* out, int outChannels) const {
    ConvertFrames(format, matrix, data, first, count, out, outChannels);
}

// The running stream must not have been padded, and next must not have rendered from its own
// stream, since its frames are to come from this one. A voice playing from whole has not run its
// stream, so it has no filter state to hand on.
bool VoiceRender::CanContinue(const VoiceRender& next) const {
    // Only a voice that plays from its resampler can hand it on.
    return !direct && !next.direct && stream && next.own && (!whole || prevSource) && !joined && !stream->padded &&
           nextSource == nullptr && next.prevSource == nullptr && next.stream == next.own.get() &&
           next.own->chunkFrames == 0 && next.format.nSamplesPerSec == format.nSamplesPerSec &&
           next.own->channels == stream->channels;
}

// Call only after CanContinue. The swap leaves next's unused stream with this voice, where Unchain
// can find it again. Returns the output frames that next will play.
std::uint64_t VoiceRender::Chain(VoiceRender& next) {
    // The stream goes with the last voice of the join, so that it lives as long as anything reads it.
    std::swap(own, next.own);
    own->reading = nullptr;
    next.stream = stream;
    next.prevSource = this;
    nextSource = &next;
    // The stream may have read this voice exactly to its end without padding; it then goes on with
    // next.
    if (!stream->reading) stream->reading = &next;
    next.streamFirst = streamFirst + streamLength;
    stream->inputFrames += next.frames;
    // Taken from the total, so rounding does not add up over the voices. At 44100 to 48000 Hz,
    // 44100 frames followed by 22050 give 72000 in all: next starts at 48000 and plays 24000.
    next.streamLength = OutputFrames(stream->inputFrames, stream->rate, stream->outputRate) - next.streamFirst;
    return next.streamLength;
}

// Takes the voice out of the list and, if the stream was reading it, moves the stream to the start
// of the next one. It leaves inputFrames alone; Unchain corrects that itself.
void VoiceRender::Detach() {
    if (nextSource) nextSource->prevSource = prevSource;
    if (prevSource) {
        prevSource->nextSource = nextSource;
        // The last voice of a join holds the stream: it goes back to the one before.
        if (!nextSource) std::swap(prevSource->own, own);
    }
    if (stream && stream->reading == this) {
        stream->reading = nextSource;
        stream->readAt = 0;
    }
    prevSource = nextSource = nullptr;
}

// Makes the voice independent again, from its first frame. For a prepared join it is enough to
// clear joined; the pointers in the voice before stay until DropJoinOf.
void VoiceRender::Unchain() {
    if (joined) {
        joined = false;
        return;
    }
    if (!prevSource) return;
    // Later voices go first, because the last one owns the shared stream. With A, B and C, C hands
    // it to B and gets its own stream back, then B does the same with A.
    if (nextSource) nextSource->Unchain();
    Stream* shared = stream;
    // Must come before stream is replaced below, while it still points to the shared one.
    shared->inputFrames -= frames;
    Detach();
    stream = own.get();
    stream->reading = this;
    stream->readAt = 0;
    stream->inputFrames = frames;
    streamFirst = 0;
    streamLength = length;
}

void VoiceRender::Leave() { Detach(); }

// Returns the frames this voice plays from the join, or 0 if it cannot be used. The voice before
// must play from whole and not be past join->from, where its sound changes over to the join.
std::uint64_t VoiceRender::TakeJoin(VoiceRender& before, std::uint64_t beforePlayed) {
    if (!join || joinAfter != &before || before.tail || beforePlayed > join->from || !before.whole) return 0;
    // A plain pointer into this voice's join, so DropJoinOf has to be called on the voice before
    // when this one goes.
    before.tail = join.get();
    before.tailOwner = this;
    joined = true;
    return join->length;
}

void VoiceRender::DropJoinOf(const VoiceRender* goer) {
    if (tailOwner == goer) tail = nullptr, tailOwner = nullptr;
    if (joinAfter == goer) joinAfter = nullptr;
}

namespace {

// Counts at and count in frames and stops at the end of the prepared data, adding nothing beyond
// it.
void AddPrepared(const Prepared& p, std::uint64_t at, float* sums, std::size_t count) {
    const std::size_t available = p.frames.size() / static_cast<std::size_t>(p.channels);
    if (at >= available) return;
    count = std::min<std::size_t>(count, available - static_cast<std::size_t>(at));
    const float* from = p.frames.data() + at * static_cast<std::size_t>(p.channels);
    AddToStereo(sums, from, p.channels, count);
}

}  // namespace

// Only a hint to the cache, with no effect on the sound. It follows the choice of source in AddTo,
// but leaves out a voice with a tail. A 64-byte line holds 16 floats.
void VoiceRender::Prefetch(std::uint64_t from, std::size_t count) const {
    const Prepared* prepared = joined ? &join->frames : whole && !prevSource && !tail ? whole.get() : nullptr;
    if (!prepared) return;
    if (joined) from += join->firstLength - join->from;
    const std::size_t channels = static_cast<std::size_t>(prepared->channels);
    const std::size_t size = prepared->frames.size();
    const std::size_t first = static_cast<std::size_t>(std::min<std::uint64_t>(from * channels, size));
    constexpr std::size_t kLine = 64 / sizeof(float);
    const std::size_t last = std::min(size, first + count * channels);
    for (std::size_t i = first; i < last; i += kLine) __builtin_prefetch(prepared->frames.data() + i);
}

// Adds to sums and does not overwrite, so voices can be mixed one after the other. from counts
// from this voice's own first output frame.
void VoiceRender::AddTo(float* sums, std::uint64_t from, std::size_t count) {
    if (joined) {
        // Its frames follow the first voice's part of the join.
        AddPrepared(join->frames, join->firstLength - join->from + from, sums, count);
        return;
    }
    if (whole && !prevSource) {
        // With a tail from 47008, a call for 480 frames at 46800 takes 208 from whole and 272 from
        // the start of the tail. Keep from + count within length here, as the tail goes on with
        // the next voice's frames.
        const std::uint64_t until = tail ? tail->from : length;
        const std::size_t own =
            from < until ? static_cast<std::size_t>(std::min<std::uint64_t>(count, until - from)) : 0;
        if (own) AddPrepared(*whole, from, sums, own);
        if (tail && own < count) AddPrepared(tail->frames, from + own - tail->from, sums + own * 2, count - own);
        return;
    }
    // The inner min keeps the subtraction from wrapping when from is past the end; take is then 0.
    if (direct) {
        // Same rate: straight from the caller's samples.
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, frames - std::min(frames, from)));
        // Room for 64 stereo frames, so the conversion needs no heap memory.
        float block[128];
        for (std::size_t i = 0; i < take; i += 64) {
            const std::size_t n = std::min<std::size_t>(64, take - i);
            Convert(from + i, n, block, 2);
            AddFloats(sums + i * 2, block, n * 2);
        }
        return;
    }
    if (!stream) return;
    // Stops at this voice's share of the stream; what follows belongs to the next voice in the
    // chain.
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, streamLength - std::min(streamLength, from)));
    stream->AddTo(sums, streamFirst + from, take);
}

}  // namespace tonwerk::audio::detail
