// tonwerk show [--prefix P] FOLDER1 FOLDER2 CONFIG INDEX [--svg FILE]: the timeline of one
// configured sound as a script's play call would hear it: its phases one after the other,
// each with its file, start, end, duration and levels; with --svg also as a picture.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/audio/xaudio2.h"
#include "platform/platform.h"
#include "platform/shared_samples.h"
#include "release13/audio/AssetTree.h"
#include "release13/audio/Playback.h"
#include "release13/config/SoundConfiguration.h"
#include "release14/SoundConfiguration.h"
#include "release14/SoundLoading.h"
#include "tools/tonwerk/host.h"
#include "tools/tonwerk/levels.h"
#include "tools/tonwerk/options.h"
#include "tools/tonwerk/show_timeline.h"

namespace tonwerk::tool {
namespace {

namespace fs = std::filesystem;
using tonwerk::audio::WAVEFORMATEX;
using tonwerk::audio::XAUDIO2_BUFFER;

// A script's texts cannot lead the releases out of the tree, and the tool's cannot either.
constexpr const char* kOutside = " lies outside the Assets folder, where no configuration is read";

// The number a script passes, cut toward zero as the releases take it; nothing when it is not
// a number or lies beyond an index.
std::optional<std::int32_t> ReadIndex(const std::string& text) {
    // strtod stops at the first character it cannot use, so text left over at end means this is no
    // number. An empty text leaves end on the closing null as well and needs its own test. "inf",
    // "nan" and an overflowing "1e999" do parse, and isfinite turns them away.
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(number)) return std::nullopt;
    // Cutting comes before the range test, so "2147483647.9" still gives 2147483647, while
    // "2147483648" is refused. "2.9" gives 2 and "-0.5" gives 0. The test has to precede the cast,
    // because converting a double outside the range of int32_t is undefined.
    const double whole = std::trunc(number);
    if (whole < INT32_MIN || whole > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(whole);
}

// The decoded samples of one file, whatever the release's loader made of it.
struct Loaded {
    // Stays zeroed after a failed load, so failure has to be tested before any figure is taken
    // from it.
    WAVEFORMATEX format{};
    tonwerk::platform::SharedSamples samples;  // holds what data points to
    const std::uint8_t* data = nullptr;
    std::uint32_t bytes = 0;
    // Set when there is nothing to measure; data may then be null.
    std::optional<std::string> failure;
};

// Carries a reason and no samples, which lets the loaders leave at any step with a single return.
Loaded Failed(std::string why) {
    Loaded loaded;
    loaded.failure = std::move(why);
    return loaded;
}

// Takes over a finished load. The samples move in together with the pointer into them, so data
// stays valid as long as the result lives. A load that succeeds but delivers a null pointer or no
// bytes becomes a failure here, which spares Measure a case of its own.
Loaded Adopt(const XAUDIO2_BUFFER& buffer, const WAVEFORMATEX& format, tonwerk::platform::SharedSamples samples) {
    Loaded loaded;
    loaded.format = format;
    loaded.samples = std::move(samples);
    loaded.data = buffer.pAudioData;
    loaded.bytes = buffer.AudioBytes;
    if (!loaded.data || loaded.bytes == 0) loaded.failure = "no sample data";
    return loaded;
}

// Joins folder and name, checks the joined path against the tree and only then loads. Whatever
// goes wrong on the way, exceptions included, comes back as a failure of this one file, so the
// other phases are still shown.
Loaded Load13(const std::string& folder, const std::string& name) {
    try {
        const std::optional<kest::Entity::Path> path = release13::JoinPlayPath(folder, name);
        if (!path) return Failed("the path is longer than 4095 characters");
        // As in playback: a configuration names nothing outside the tree.
        if (!release13::InAssetTree(*path)) return Failed(release13::kOutsideAssetTree);
        XAUDIO2_BUFFER buffer{};
        WAVEFORMATEX format{};
        tonwerk::platform::SharedSamples samples;
        // The result is a reason, not a success flag: a value means that the load failed.
        if (std::optional<std::string> failure = release13::LoadSound(*path, buffer, format, samples)) {
            return Failed(*failure);
        }
        return Adopt(buffer, format, std::move(samples));
    } catch (...) {
        // A path the release refuses is a file it does not play.
        return Failed("the path cannot be used");
    }
}

// The counterpart of Load13 for release 1.4, whose loader takes a wide path, answers with a bool
// and writes its reason into a string.
Loaded Load14(const std::wstring& path) {
    XAUDIO2_BUFFER buffer{};
    WAVEFORMATEX format{};
    tonwerk::platform::SharedSamples samples;
    std::string failure;
    if (!release14::LoadSoundFile(path, buffer, format, samples, &failure, true)) {
        return Failed("Loading failed. " + failure);
    }
    return Adopt(buffer, format, std::move(samples));
}

// One phase's figures, and its waveform as the lowest and highest value (of any channel) in
// each of kWaveColumns equal stretches.
ShownPhase Measure(const std::string& phase, const std::string& file, Loaded loaded) {
    // The samples arrive by value and are released when this call is over; what leaves it is
    // figures and the reduced waveform. A file that cannot be measured still gives an entry with
    // its phase and file, so the timeline can list it.
    ShownPhase shown;
    shown.phase = phase;
    shown.file = file;
    const WAVEFORMATEX& format = loaded.format;
    // A failed load must not reach MeasurePcm, since its data may be null. Without a load failure,
    // missing levels mean that the sample format was not accepted, and the fallback text below
    // says so.
    const std::optional<Levels> levels = loaded.failure ? std::nullopt
                                                        : MeasurePcm(loaded.data, loaded.bytes, format.nSamplesPerSec,
                                                                     format.nChannels, format.wBitsPerSample);
    if (!levels) {
        shown.failure = loaded.failure.value_or("the samples are in a format the output does not take");
        return shown;
    }
    shown.frames = levels->frames;
    shown.rate = levels->rate;
    shown.channels = levels->channels;
    shown.peakDb = levels->peakDb;
    shown.rmsDb = levels->rmsDb;
    shown.leadingSilence = levels->leadingSilenceSeconds;
    shown.trailingSilence = levels->trailingSilenceSeconds;
    // Starting at 0 keeps low <= 0 <= high in each column. A file with fewer frames than columns
    // leaves some of them untouched, and those are drawn as a flat line.
    shown.low.assign(kWaveColumns, 0.0);
    shown.high.assign(kWaveColumns, 0.0);
    const bool eightBit = format.wBitsPerSample == 8;
    const std::uint8_t* data = loaded.data;
    // One frame holds a sample for each channel: 16-bit stereo takes 4 bytes, 8-bit mono 1.
    // Whatever is not 8 bit is read as two bytes per sample.
    const std::size_t frameBytes = static_cast<std::size_t>(levels->channels) * (eightBit ? 1 : 2);
    for (std::uint64_t frame = 0; frame < levels->frames; ++frame) {
        // Multiplying before dividing spreads the frames evenly. With 48000 frames a column covers
        // 120: frame 119 goes to column 0, frame 120 to column 1 and the last, 47999, to column
        // 399. As frame is smaller than frames, the result stays below kWaveColumns.
        const std::size_t column = static_cast<std::size_t>(frame * kWaveColumns / levels->frames);
        for (std::size_t channel = 0; channel < levels->channels; ++channel) {
            // 8-bit samples are unsigned around 128, so 0 becomes -1 and 255 about 0.99. 16-bit
            // samples are signed with the low byte first: the bytes 00 80 form 0x8000, which the
            // cast turns into -32768 and the division into -1. Building them from bytes needs
            // neither alignment nor a certain host byte order.
            const std::uint8_t* at = data + frame * frameBytes + channel * (eightBit ? 1 : 2);
            const double value =
                eightBit ? (at[0] - 128) / 128.0 : static_cast<std::int16_t>(at[0] | (at[1] << 8)) / 32768.0;
            shown.low[column] = std::min(shown.low[column], value);
            shown.high[column] = std::max(shown.high[column], value);
        }
    }
    return shown;
}

// Two kinds of failure are kept apart. What stops the whole sound goes into failure and returns an
// empty list; what stops one file stays in that file's ShownPhase. Show therefore looks at the
// text and not at the size of the list.
std::vector<ShownPhase> Phases13(const release13::Location& location, std::int32_t index, std::string& failure) {
    const std::string place = release13::PlayLocation(location).value_or("");
    const std::string folder = release13::FilesFolder(location).value_or("");
    if (place.empty() || folder.empty()) {
        failure = "the location is longer than 4095 characters";
        return {};
    }
    // Tested before the configuration is opened, so a place outside the tree is reported without
    // being read.
    if (!tonwerk::platform::IsInTree(place)) {
        failure = place + kOutside;
        return {};
    }
    // Declared outside the try because document ends with that block, while the names are needed
    // by the loop below.
    std::optional<release13::PhaseFiles> files;
    try {
        const std::unique_ptr<kest::Xml::Document> document = release13::LoadConfiguration(place);
        if (!document || !document->IsLoaded()) {
            failure = place + " does not load (tonwerk check says why)";
            return {};
        }
        files = release13::ResolveSound(*document, index, place);
    } catch (...) {
        failure = place + " has no Sounds element under its root";
        return {};
    }
    if (!files) {
        failure = "no sound of " + place + " plays with index " + std::to_string(index);
        return {};
    }
    // Release 1.3's WAV reader shows two boxes per file; showing is not playing.
    tonwerk::platform::SetMessageBoxHook([](const std::string&, const std::string&) {});
    std::vector<ShownPhase> phases;
    // The slot indexes both the files and the element names, so the two have to keep the same
    // order.
    for (std::size_t slot = 0; slot < files->size(); ++slot) {
        const std::string& name = (*files)[slot];
        // A slot without a name gives no entry at all, unlike a file that fails, which is listed
        // with its reason.
        if (name.empty()) continue;
        phases.push_back(Measure(release13::kPhaseElementNames[slot], "Files/" + name, Load13(folder, name)));
    }
    // Takes the silent hook out again. Load13 turns exceptions into failures, so a file the
    // release refuses does not skip this line.
    tonwerk::platform::SetMessageBoxHook(nullptr);
    return phases;
}

// Follows the same steps and the same failure contract as Phases13, with release 1.4's own path
// rules, loader and resolver.
std::vector<ShownPhase> Phases14(const release13::Location& location, std::int32_t index, std::string& failure) {
    const std::string place =
        release14::PlayLocation(location.providerPrefix, location.folder1, location.folder2, location.configName)
            .value_or("");
    const std::string folder =
        release14::FilesFolder(location.providerPrefix, location.folder1, location.folder2).value_or("");
    if (place.empty() || folder.empty()) {
        failure = "the location is longer than 4095 characters";
        return {};
    }
    if (!tonwerk::platform::IsInTree(place)) {
        failure = place + kOutside;
        return {};
    }
    pugi::xml_document document;
    if (!release14::LoadConfiguration(place, document)) {
        failure = place + " does not load (tonwerk check says why)";
        return {};
    }
    const std::optional<release14::PlayJob> job = release14::ResolveSound(document, index);
    if (!job) {
        failure = "no sound of " + place + " plays with index " + std::to_string(index);
        return {};
    }
    // The loader wants wide paths, so the folder is converted once for the loop. The names are
    // wide already and become UTF-8 just for display. No separator is added between folder and
    // name, so the folder has to bring one.
    const std::wstring wideFolder = tonwerk::platform::MultiByteToWide(folder);
    std::vector<ShownPhase> phases;
    for (std::size_t slot = 0; slot < job->phaseFiles.size(); ++slot) {
        const std::wstring& name = job->phaseFiles[slot];
        if (name.empty()) continue;
        phases.push_back(Measure(release14::kPhaseElementNames[slot], "Files/" + tonwerk::platform::WideToUtf8(name),
                                 Load14(wideFolder + name)));
    }
    return phases;
}

// Cheap refusals come first: the index, the root, then the picture's target. After that the phases
// are loaded, placed, printed and, if asked for, drawn. The table is printed before the picture is
// written, so a failed write still leaves the user the text.
int Show(const Subcommand& self, const Invocation& invocation) {
    // Indexes 0 to 3 are read without a size test, so four arguments must have been ensured before
    // this call.
    const std::string& indexText = invocation.arguments[3];
    const std::optional<std::int32_t> index = ReadIndex(indexText);
    if (!index) return UsageError(&self, "INDEX is not a number a script can pass: '" + indexText + "'");
    std::string startFolder;
    int exitCode = ExitOk;
    if (!EnterRoot(invocation, startFolder, exitCode)) return exitCode;
    fs::path svgPath;
    if (invocation.svg) {
        svgPath = *invocation.svg;
        // A relative FILE is taken from startFolder, which EnterRoot fills in: "horn.svg" started
        // from /work means /work/horn.svg.
        if (svgPath.is_relative()) svgPath = fs::path(startFolder) / svgPath;
        // Only a file is written: a folder, a pipe or a device is refused before anything is read.
        std::error_code error;
        // With an error code, status reports trouble without throwing. A target that does not
        // exist yet passes, and one whose state cannot be read is left to the write below to
        // report.
        const fs::file_status status = fs::status(svgPath, error);
        if (fs::exists(status) && !fs::is_regular_file(status)) {
            return Failure("cannot write " + *invocation.svg + ": it is not a regular file");
        }
    }

    ShownSound sound;
    sound.release = invocation.release.value_or("1.3");
    sound.location.providerPrefix = invocation.prefix.value_or(release13::kDefaultProviderPrefix);
    sound.location.folder1 = invocation.arguments[0];
    sound.location.folder2 = invocation.arguments[1];
    sound.location.configName = invocation.arguments[2];
    sound.index = *index;
    std::string failure;
    // Any release other than "1.4" takes the path of 1.3.
    sound.phases =
        sound.release == "1.4" ? Phases14(sound.location, *index, failure) : Phases13(sound.location, *index, failure);
    if (!failure.empty()) return Failure("nothing to show: " + failure);
    // Has to run before printing and drawing, which both read the start and end it sets.
    PlaceOnTimeline(sound);
    PrintTimeline(sound, stdout);
    std::fflush(stdout);
    if (invocation.svg) {
        // Binary mode keeps the line ends as written on Windows too.
        std::ofstream file(svgPath, std::ios::binary | std::ios::trunc);
        file << DrawTimeline(sound);
        // Buffered data may reach the disk only on closing, so the stream is closed before it is
        // tested; a full disk then shows up as a failure.
        file.close();
        if (!file) return Failure("cannot write " + *invocation.svg);
    }
    // A sound whose files all failed is still printed with the reasons, but ends with ExitFailure.
    const bool anyPlays =
        std::any_of(sound.phases.begin(), sound.phases.end(), [](const ShownPhase& phase) { return !phase.failure; });
    return anyPlays ? ExitOk : ExitFailure;
}

}  // namespace

// The help text repeats facts set elsewhere: the default release and the exit codes come from
// Show, the 20 ms from kAudibleSilence. A change there needs a change here.
const Subcommand kShowCommand = {
    "show",
    "FOLDER1 FOLDER2 CONFIG INDEX",
    "Show a sound's phases on a timeline, with their levels.",
    "\nSelects the sound that merrow_PlaySoundFile(FOLDER1, FOLDER2, CONFIG, INDEX)\n"
    "plays, by the rules of the release (--release, default 1.3), loads each of its\n"
    "phase files with that release's loaders and prints, in the order they play,\n"
    "each phase with its start and end on the sound's timeline (a phase begins on\n"
    "the frame after the last one of the phase before), its duration, its peak and\n"
    "RMS level in dBFS and its file. A file that does not load is listed with the\n"
    "reason and takes no time, as in playback.\n"
    "--svg FILE.svg draws the same timeline, each phase with its waveform, marks\n"
    "every join and shades digital silence of 20 ms or more at a join, which is heard\n"
    "as a gap. Nothing is played.\n"
    "Exit 0 when at least one phase plays, 1 when none does or no sound has the\n"
    "index, 2 wrong usage.\n"
    "\nExample: tonwerk show --root build/examples --svg horn.svg Loco Horn Set1 0",
    {"--release", "--root", "--prefix", "--svg"},
    4,
    4,
    Show,
};

}  // namespace tonwerk::tool
