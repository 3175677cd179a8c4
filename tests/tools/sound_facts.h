// What the tests read back: the audio trace (which voices played what, in which order), the
// mix written by the wav: output, and the PCM layout of a sound file on disk.
#pragma once

#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/soundgen/soundgen.h"

namespace tonwerk::testing {

// Writes a generated sound into the folder, making its parent folders; returns its full path.
inline std::string WriteSound(const TempDir& dir, const std::string& relative, const soundgen::Bytes& bytes) {
    return dir.Write(relative, std::string(bytes.begin(), bytes.end()));
}

inline std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The PCM a voice is fed: its format and the bytes of its one buffer.
struct PcmShape {
    int channels = 0;
    int rate = 0;
    int bits = 0;
    std::uint64_t bytes = 0;
    bool operator==(const PcmShape& o) const {
        return channels == o.channels && rate == o.rate && bits == o.bits && bytes == o.bytes;
    }
};

inline std::ostream& operator<<(std::ostream& out, const PcmShape& s) {
    return out << s.channels << "ch " << s.rate << "Hz " << s.bits << "bit " << s.bytes << "B";
}

// One source voice of the trace, in the order the voices were created.
struct TracedVoice {
    PcmShape shape;
    std::size_t startLine = 0;  // line numbers of its events, to check their order
    std::size_t endLine = 0;
};

inline std::vector<TracedVoice> TracedVoices(const std::string& tracePath) {
    std::vector<TracedVoice> voices;
    std::vector<std::string> ids;
    std::istringstream lines(ReadText(tracePath));
    std::string line;
    for (std::size_t number = 1; std::getline(lines, line); ++number) {
        std::istringstream fields(line);
        std::string ms, kind, id;
        fields >> ms >> kind >> id;
        auto voice = [&]() -> TracedVoice* {
            for (std::size_t i = 0; i < ids.size(); ++i) {
                if (ids[i] == id) return &voices[i];
            }
            return nullptr;
        };
        if (kind == "voice") {
            std::string engine;
            int tag = 0;
            TracedVoice v;
            fields >> engine >> tag >> v.shape.channels >> v.shape.rate >> v.shape.bits;
            ids.push_back(id);
            voices.push_back(v);
        } else if (TracedVoice* v = voice()) {
            if (kind == "submit") fields >> v->shape.bytes;
            if (kind == "start") v->startLine = number;
            if (kind == "end") v->endLine = number;
        }
    }
    return voices;
}

// The PCM layout of a WAV file (its data chunk) or of an Ogg Vorbis file decoded to 16 bits.
inline std::optional<PcmShape> FileShape(const std::string& path) {
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".ogg") == 0) {
        OggVorbis_File file;
        if (ov_fopen(path.c_str(), &file) != 0) return std::nullopt;
        const vorbis_info* info = ov_info(&file, -1);
        PcmShape shape{info->channels, static_cast<int>(info->rate), 16,
                       static_cast<std::uint64_t>(ov_pcm_total(&file, -1)) * info->channels * 2};
        ov_clear(&file);
        return shape;
    }
    const std::string bytes = ReadText(path);
    auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1])
                                                                                 << 8);
    };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    PcmShape shape;
    for (std::size_t at = 12; at + 8 <= bytes.size(); at += 8 + u32(at + 4)) {
        const std::string id = bytes.substr(at, 4);
        if (id == "fmt ") {
            shape.channels = static_cast<int>(u16(at + 10));
            shape.rate = static_cast<int>(u32(at + 12));
            shape.bits = static_cast<int>(u16(at + 22));
        } else if (id == "data") {
            shape.bytes = u32(at + 4);
            return shape;
        }
    }
    return std::nullopt;
}

// The first channel of a WAV file written by the wav: output, as samples in -1..1.
struct Mix {
    int rate = 0;
    std::vector<double> samples;
};

inline std::optional<Mix> ReadMix(const std::string& path) {
    const std::string bytes = ReadText(path);
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return std::nullopt;
    auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1])
                                                                                 << 8);
    };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    unsigned tag = 0, channels = 0, bits = 0;
    Mix mix;
    for (std::size_t at = 12; at + 8 <= bytes.size(); at += 8 + u32(at + 4)) {
        const std::string id = bytes.substr(at, 4);
        const std::size_t body = at + 8;
        if (id == "fmt ") {
            tag = u16(body);
            channels = u16(body + 2);
            mix.rate = static_cast<int>(u32(body + 4));
            bits = u16(body + 14);
            if (tag == 0xFFFE) tag = u16(body + 24);  // extensible: the sub-format's first two bytes
        } else if (id == "data" && channels > 0) {
            const std::size_t frame = channels * bits / 8;
            const std::size_t end = std::min<std::size_t>(bytes.size(), body + u32(at + 4));
            for (std::size_t p = body; p + frame <= end; p += frame) {
                if (tag == 1 && bits == 16) {
                    mix.samples.push_back(static_cast<std::int16_t>(u16(p)) / 32768.0);
                } else if (tag == 3 && bits == 32) {
                    float value;
                    std::memcpy(&value, bytes.data() + p, sizeof value);
                    mix.samples.push_back(value);
                } else {
                    return std::nullopt;
                }
            }
            return mix;
        }
    }
    return std::nullopt;
}

// The stretch of the mix that is not silent: its length and its pitch from zero crossings.
struct Sounding {
    double seconds = 0;
    double frequency = 0;
    double peak = 0;
};

inline Sounding Analyse(const Mix& mix, double threshold = 0.02) {
    Sounding result;
    std::size_t first = mix.samples.size(), last = 0;
    for (std::size_t i = 0; i < mix.samples.size(); ++i) {
        const double level = std::fabs(mix.samples[i]);
        result.peak = std::max(result.peak, level);
        if (level > threshold) {
            first = std::min(first, i);
            last = i;
        }
    }
    if (first >= last || mix.rate == 0) return result;
    result.seconds = static_cast<double>(last - first + 1) / mix.rate;
    int crossings = 0;
    for (std::size_t i = first + 1; i <= last; ++i) {
        if ((mix.samples[i - 1] < 0) != (mix.samples[i] < 0)) ++crossings;
    }
    result.frequency = crossings / 2.0 / result.seconds;
    return result;
}

}  // namespace tonwerk::testing
