// Writes the sound files of the example asset tree: each phase of the horn a tone of its own,
// rising from phase to phase, so that a listener (or a trace) tells them apart.
//
//   tonwerk_example_sounds ASSETS_DIR

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/soundgen/soundgen.h"

namespace {

namespace fs = std::filesystem;
namespace sg = tonwerk::soundgen;

enum class Format { Wav, Ogg, DecayingWav };

struct ExampleSound {
    const char* name;  // in the horn set's Files/ folder
    Format format;
    sg::Tone tone;  // frequency, seconds, rate, channels, bits, amplitude
};

// WAV and Ogg, mono and stereo, 8 and 16 bits, two rates: the horn exercises every loader path.
const ExampleSound kSounds[] = {
    {"horn_pre.wav", Format::Wav, {392.0, 0.4, 22050, 1, 16, 0.5}},
    {"horn_main.wav", Format::Wav, {523.25, 0.8, 44100, 2, 16, 0.5}},
    {"horn_post.ogg", Format::Ogg, {659.25, 0.5, 22050, 1, 16, 0.5}},
    {"horn_short.ogg", Format::Ogg, {783.99, 0.3, 44100, 2, 16, 0.5}},
    {"bell.wav", Format::DecayingWav, {1046.5, 0.6, 22050, 1, 8, 0.7}},
};

// A bell dies away; an 8-bit file keeps the example's 8-bit path in use.
sg::Bytes DecayingWav(const sg::Tone& tone) {
    std::vector<int16_t> samples = sg::ToneSamples16(tone);
    const double frames = static_cast<double>(sg::FrameCount(tone));
    sg::Bytes pcm;
    pcm.reserve(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i / tone.channels) / frames;
        const double value = samples[i] * std::exp(-4.0 * t);
        pcm.push_back(static_cast<uint8_t>(128 + std::lround(value / 256.0)));
    }
    return sg::RiffFile({sg::FmtChunk(1, tone.channels, tone.rate, 8), sg::DataChunk(pcm)});
}

sg::Bytes Encode(const ExampleSound& sound) {
    switch (sound.format) {
    case Format::Wav:
        return sg::PcmWav(sound.tone);
    case Format::Ogg:
        return sg::ToneOgg(sound.tone);
    case Format::DecayingWav:
        return DecayingWav(sound.tone);
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ASSETS_DIR\n", argv[0]);
        return 2;
    }
    const fs::path assets = argv[1];
    const fs::path files = assets / "Merrow/Tonwerk/Tonwerk/Loco/Horn/Files";
    // Release 1.4 writes its debug log only into a folder that exists.
    const fs::path debugLogFolder = assets / "Pellmore/Tonwerk";

    std::error_code error;
    for (const fs::path& folder : {files, debugLogFolder}) {
        fs::create_directories(folder, error);
        if (error) {
            std::fprintf(stderr, "%s: cannot create %s: %s\n", argv[0], folder.string().c_str(),
                         error.message().c_str());
            return 1;
        }
    }
    for (const ExampleSound& sound : kSounds) {
        const sg::Bytes bytes = Encode(sound);
        const fs::path path = files / sound.name;
        if (bytes.empty() || !sg::WriteFile(path.string(), bytes)) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.string().c_str());
            return 1;
        }
    }
    return 0;
}
