#pragma once
// Sound files for tests and examples: tones, hand-built RIFF/WAVE files and Ogg Vorbis.
//
// The WAV builder writes exactly the chunks it is given, in order, with the sizes they declare,
// so a test can build both well-formed files and every kind of damaged one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tonwerk::soundgen {

using Bytes = std::vector<uint8_t>;

// A sine tone.
struct Tone {
    double frequency = 440.0;  // Hz
    double seconds = 0.1;
    uint32_t rate = 22050;   // frames per second
    uint16_t channels = 1;   // every channel carries the same tone
    uint16_t bits = 16;      // 8 (unsigned) or 16 (signed little-endian)
    double amplitude = 0.5;  // 0..1 of full scale
};

// Number of frames the tone spans (rate × seconds, rounded down).
uint32_t FrameCount(const Tone& tone);

// Interleaved 16-bit samples of the tone (bits is ignored).
std::vector<int16_t> ToneSamples16(const Tone& tone);

// Interleaved PCM bytes in the tone's bit depth: 8-bit unsigned or 16-bit signed little-endian.
Bytes TonePcm(const Tone& tone);

// Little-endian helpers for building chunk bodies.
void PutU16(Bytes& out, uint16_t value);
void PutU32(Bytes& out, uint32_t value);
void PutId(Bytes& out, const std::string& id);  // exactly 4 bytes: cut or padded with zero bytes
void PutBytes(Bytes& out, const Bytes& bytes);

// One chunk: a 4-byte id, a 32-bit size and a body. The declared size is the body's length
// unless given; no pad byte is ever added.
struct Chunk {
    std::string id;
    Bytes body;
    std::optional<uint32_t> declaredSize;

    uint32_t Size() const { return declaredSize ? *declaredSize : static_cast<uint32_t>(body.size()); }
};

// A "fmt " chunk of 16, 18 or 40 bytes (any other size gives the 18 format bytes padded or cut
// to that size). Byte rate and block alignment follow from the other fields.
Chunk FmtChunk(uint16_t formatTag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t size = 16);
Chunk FactChunk(uint32_t frames);
Chunk DataChunk(const Bytes& samples);
// A "cue " chunk with `count` 24-byte cue points; `declaredCount` overrides the stored count.
Chunk CueChunk(uint32_t count, std::optional<uint32_t> declaredCount = std::nullopt, const std::string& id = "cue ");
// A "plst" chunk with `count` 12-byte segments; `declaredCount` overrides the stored count.
Chunk PlstChunk(uint32_t count, std::optional<uint32_t> declaredCount = std::nullopt);
// A "LIST" chunk of the given type whose body is the given sub-chunks (its size covers them).
Chunk ListChunk(const std::string& type, const std::vector<Chunk>& subChunks, const std::string& id = "LIST");
// Sub-chunks of an associated-data list.
Chunk LablChunk(uint32_t cueId, const std::string& text);  // text with its ending zero byte
Chunk NoteChunk(uint32_t cueId, const std::string& text);
Chunk LtxtChunk(uint32_t cueId, const std::string& text);  // 20 fixed bytes, then the text
Chunk PmxChunk(const std::string& text);

// Serialises a chunk: id, size, body.
Bytes ChunkBytes(const Chunk& chunk);

// A RIFF file: riffId, the RIFF size (given, or 4 + all chunk bytes), waveId, then the chunks.
Bytes RiffFile(const std::vector<Chunk>& chunks, const std::string& riffId = "RIFF", const std::string& waveId = "WAVE",
               std::optional<uint32_t> riffSize = std::nullopt);

// The common case: a "fmt " chunk of 16 bytes and a "data" chunk holding the tone.
Bytes PcmWav(const Tone& tone);

// Ogg Vorbis through libvorbisenc from interleaved 16-bit samples (1 to 8 channels, in Vorbis order).
// Quality is libvorbisenc's VBR quality (-0.1..1). Empty result on an encoder failure.
Bytes EncodeOgg(const std::vector<int16_t>& interleaved, uint16_t channels, uint32_t rate, float quality = 0.3f);
Bytes ToneOgg(const Tone& tone, float quality = 0.3f);

// Writes the bytes to a file, replacing it; false on any failure.
bool WriteFile(const std::string& path, const Bytes& bytes);

}  // namespace tonwerk::soundgen
