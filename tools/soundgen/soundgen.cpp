/*
 * Builds small RIFF/WAVE and Ogg Vorbis files in memory from computed sine tones. For WAVE, the
 * chunk functions each fill a body through the little-endian Put helpers, ChunkBytes puts the id
 * and size in front, and RiffFile joins the results under one header. Counts and sizes can be
 * declared independently of the content, so a file can also contradict itself. For Ogg, the same
 * 16-bit samples go through libvorbis and libogg. Nothing touches the disk until WriteFile.
 */
#include "tools/soundgen/soundgen.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace tonwerk::soundgen {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The closing zero is part of the body and so counts in the chunk's size: "ab" takes 3 bytes, an
// empty text 1.
Bytes TextBody(const std::string& text) {
    Bytes body(text.begin(), text.end());
    body.push_back(0);
    return body;
}

Chunk CuePointAndText(const std::string& id, uint32_t cueId, const std::string& text) {
    Chunk chunk{id, {}, std::nullopt};
    PutU32(chunk.body, cueId);
    PutBytes(chunk.body, TextBody(text));
    return chunk;
}

}  // namespace

// A partial last frame is dropped: 11025 Hz for 0.25 s is 2756.25, hence 2756 frames.
uint32_t FrameCount(const Tone& tone) { return static_cast<uint32_t>(std::floor(tone.rate * tone.seconds)); }

// Samples are interleaved, and every channel of a frame carries the same value.
std::vector<int16_t> ToneSamples16(const Tone& tone) {
    const uint32_t frames = FrameCount(tone);
    std::vector<int16_t> samples;
    samples.reserve(static_cast<size_t>(frames) * tone.channels);
    for (uint32_t i = 0; i < frames; ++i) {
        const double v = tone.amplitude * std::sin(2.0 * kPi * tone.frequency * i / tone.rate);
        // Clamping comes before scaling, so an amplitude above 1 flattens the peaks instead of
        // overflowing int16_t. The results stay within -32767 to 32767.
        const auto s = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
        for (uint16_t c = 0; c < tone.channels; ++c) samples.push_back(s);
    }
    return samples;
}

Bytes TonePcm(const Tone& tone) {
    const std::vector<int16_t> samples = ToneSamples16(tone);
    Bytes out;
    if (tone.bits == 8) {
        out.reserve(samples.size());
        // 8-bit WAVE samples are unsigned with silence at 128: 0 becomes 128, 32767 becomes 127 +
        // 128 = 255, and -32767 becomes -128 + 128 = 0.
        for (int16_t s : samples) out.push_back(static_cast<uint8_t>((s >> 8) + 128));
    } else {
        // Any depth other than 8 is written as 16-bit samples.
        out.reserve(samples.size() * 2);
        for (int16_t s : samples) PutU16(out, static_cast<uint16_t>(s));
    }
    return out;
}

void PutU16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Lowest byte first, whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
void PutU32(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Writes exactly four bytes: a shorter id is filled up with zeros, a longer one is cut.
void PutId(Bytes& out, const std::string& id) {
    for (size_t i = 0; i < 4; ++i) out.push_back(i < id.size() ? static_cast<uint8_t>(id[i]) : 0);
}

void PutBytes(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// The size selects the layout: 16 is the plain form, 18 adds an extra size of 0, and 40 adds an
// extra size of 22 with the extensible tail (2 + 4 + 16 bytes).
Chunk FmtChunk(uint16_t formatTag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t size) {
    Chunk chunk{"fmt ", {}, std::nullopt};
    // Bytes per frame: 2 channels of 16 bits give 4, which at 44100 Hz makes 176400 bytes per
    // second.
    const uint16_t blockAlign = static_cast<uint16_t>(channels * bits / 8);
    PutU16(chunk.body, formatTag);
    PutU16(chunk.body, channels);
    PutU32(chunk.body, rate);
    PutU32(chunk.body, rate * blockAlign);
    PutU16(chunk.body, blockAlign);
    PutU16(chunk.body, bits);
    if (size >= 18) PutU16(chunk.body, static_cast<uint16_t>(size - 18));  // extra size
    if (size == 40) {
        // WAVEFORMATEXTENSIBLE tail: valid bits, channel mask, sub-format GUID (PCM).
        PutU16(chunk.body, bits);
        // Front left and right for stereo; any other channel count gets front centre alone.
        PutU32(chunk.body, channels == 2 ? 3u : 4u);
        static const uint8_t kPcmGuid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                             0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        chunk.body.insert(chunk.body.end(), kPcmGuid, kPcmGuid + 16);
    }
    // Forces the body to the requested size, filling with zeros or cutting off what was written
    // beyond it.
    chunk.body.resize(size, 0);
    return chunk;
}

Chunk FactChunk(uint32_t frames) {
    Chunk chunk{"fact", {}, std::nullopt};
    PutU32(chunk.body, frames);
    return chunk;
}

Chunk DataChunk(const Bytes& samples) { return Chunk{"data", samples, std::nullopt}; }

// Writes count entries of 24 bytes, while the number in front may be declared differently. Without
// an override, 2 cues make a body of 4 + 48 = 52 bytes, with identifiers 1 and 2 at positions 0
// and 100.
Chunk CueChunk(uint32_t count, std::optional<uint32_t> declaredCount, const std::string& id) {
    Chunk chunk{id, {}, std::nullopt};
    PutU32(chunk.body, declaredCount ? *declaredCount : count);
    for (uint32_t i = 0; i < count; ++i) {
        PutU32(chunk.body, i + 1);    // identifier
        PutU32(chunk.body, i * 100);  // position
        PutId(chunk.body, "data");
        PutU32(chunk.body, 0);        // chunk start
        PutU32(chunk.body, 0);        // block start
        PutU32(chunk.body, i * 100);  // sample offset
    }
    return chunk;
}

// Entries refer to the identifiers 1 to count, the same ones CueChunk hands out. As there, the
// declared number need not match the entries.
Chunk PlstChunk(uint32_t count, std::optional<uint32_t> declaredCount) {
    Chunk chunk{"plst", {}, std::nullopt};
    PutU32(chunk.body, declaredCount ? *declaredCount : count);
    for (uint32_t i = 0; i < count; ++i) {
        PutU32(chunk.body, i + 1);  // cue identifier
        PutU32(chunk.body, 100);    // length
        PutU32(chunk.body, 1);      // repeats
    }
    return chunk;
}

// The sub-chunks are stored complete with their own headers after the four-byte type, so the
// list's body covers them all.
Chunk ListChunk(const std::string& type, const std::vector<Chunk>& subChunks, const std::string& id) {
    Chunk chunk{id, {}, std::nullopt};
    PutId(chunk.body, type);
    for (const Chunk& sub : subChunks) PutBytes(chunk.body, ChunkBytes(sub));
    return chunk;
}

Chunk LablChunk(uint32_t cueId, const std::string& text) { return CuePointAndText("labl", cueId, text); }

Chunk NoteChunk(uint32_t cueId, const std::string& text) { return CuePointAndText("note", cueId, text); }

// Unlike labl and note, 20 bytes of fixed fields precede the text.
Chunk LtxtChunk(uint32_t cueId, const std::string& text) {
    Chunk chunk{"ltxt", {}, std::nullopt};
    PutU32(chunk.body, cueId);
    PutU32(chunk.body, 100);  // sample length
    PutId(chunk.body, "rgn ");
    PutU16(chunk.body, 0);  // country
    PutU16(chunk.body, 0);  // language
    PutU16(chunk.body, 0);  // dialect
    PutU16(chunk.body, 0);  // code page
    PutBytes(chunk.body, TextBody(text));
    return chunk;
}

Chunk PmxChunk(const std::string& text) { return Chunk{"_pmx", TextBody(text), std::nullopt}; }

Bytes ChunkBytes(const Chunk& chunk) {
    Bytes out;
    PutId(out, chunk.id);
    PutU32(out, chunk.Size());
    PutBytes(out, chunk.body);
    return out;
}

Bytes RiffFile(const std::vector<Chunk>& chunks, const std::string& riffId, const std::string& waveId,
               std::optional<uint32_t> riffSize) {
    Bytes body;
    for (const Chunk& chunk : chunks) PutBytes(body, ChunkBytes(chunk));
    Bytes out;
    PutId(out, riffId);
    // The size leaves out the id and the size field itself but counts the wave id: a 16-byte fmt
    // body and 100 data bytes give 4 + 24 + 108 = 136 in a file of 144 bytes.
    PutU32(out, riffSize ? *riffSize : static_cast<uint32_t>(4 + body.size()));
    PutId(out, waveId);
    PutBytes(out, body);
    return out;
}

Bytes PcmWav(const Tone& tone) {
    return RiffFile({FmtChunk(1, tone.channels, tone.rate, tone.bits), DataChunk(TonePcm(tone))});
}

// Returns no bytes if the parameters are refused here or by the encoder's setup.
Bytes EncodeOgg(const std::vector<int16_t>& interleaved, uint16_t channels, uint32_t rate, float quality) {
    if (channels < 1 || channels > 8 || rate == 0) return {};
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, static_cast<long>(rate), quality) != 0) {
        vorbis_info_clear(&info);
        return {};
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ENCODER", "tonwerk soundgen");
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x546f6e77);  // fixed serial: the same input gives the same file

    Bytes out;
    ogg_page page;
    // Copies the page at once, because its pointers lead into the stream's own buffers, which
    // later calls reuse.
    auto appendPage = [&out](const ogg_page& p) {
        out.insert(out.end(), p.header, p.header + p.header_len);
        out.insert(out.end(), p.body, p.body + p.body_len);
    };

    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    // The three headers must come first and in this order. The flush after them ends their page,
    // since Vorbis requires audio to begin on a fresh one.
    ogg_stream_packetin(&stream, &headerCode);
    while (ogg_stream_flush(&stream, &page) != 0) appendPage(page);

    // Samples that don't fill a last whole frame are left out.
    const size_t frames = interleaved.size() / channels;
    const size_t kBlock = 1024;
    size_t done = 0;
    bool endOfStream = false;
    while (!endOfStream) {
        const size_t n = std::min(kBlock, frames - done);
        if (n == 0) {
            // Zero frames tells the encoder that the input has ended, so that it releases its
            // remaining blocks and marks the last packet. Empty input gets here on the first pass.
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
            // The encoder wants one float array per channel, so the interleaved samples are split
            // up and scaled to -1 up to just below 1.
            for (size_t i = 0; i < n; ++i)
                for (uint16_t c = 0; c < channels; ++c)
                    buffer[c][i] = interleaved[(done + i) * channels + c] / 32768.0f;
            vorbis_analysis_wrote(&dsp, static_cast<int>(n));
            done += n;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            // No packet is taken here: the block goes through the bitrate management, which hands
            // out the finished packets below.
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    appendPage(page);
                    if (ogg_page_eos(&page)) endOfStream = true;
                }
            }
        }
        if (n == 0 && !endOfStream) {
            // Everything has been analysed: push out what is left.
            while (ogg_stream_flush(&stream, &page) != 0) appendPage(page);
            // Ends the loop even if no page carried the end mark, as there is no more input to
            // give.
            endOfStream = true;
        }
    }

    // Released in reverse order of setup; the info goes last because the encoder state refers to
    // it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

Bytes ToneOgg(const Tone& tone, float quality) {
    return EncodeOgg(ToneSamples16(tone), tone.channels, tone.rate, quality);
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
    // The name is UTF-8 on every platform (fopen on Windows would read it in the ANSI code page).
    std::ofstream file(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    if (!file) return false;
    if (!bytes.empty())
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check lets a failure in writing out buffered bytes show in the result.
    file.close();
    return static_cast<bool>(file);
}

}  // namespace tonwerk::soundgen
