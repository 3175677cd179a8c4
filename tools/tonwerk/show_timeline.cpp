/*
 * Turns the measured phases of a sound into a timeline, as a text table or as an SVG picture.
 * PlaceOnTimeline has to run first: it gives the phases their start and end on the output's 48000
 * Hz clock, and both outputs read these. Failed phases stay in the list with no length; the table
 * names them with their reason, while the picture leaves them out. The sound is the only state
 * passed between the steps, and printing and drawing do not change it. Texts from outside pass
 * through Printable for the table and through Escaped for the SVG.
 */
#include "tools/tonwerk/show_timeline.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "tools/tonwerk/printable.h"

namespace tonwerk::tool {
namespace {

// Converts frames of the output clock, not of a file's own rate: 72000 gives "1.500 s".
std::string Seconds(std::uint64_t outputFrames) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(outputFrames) / kOutputRate);
    return text;
}

std::string FormatOf(const ShownPhase& phase) {
    return std::to_string(phase.rate) + " Hz, " +
           (phase.channels == 1 ? std::string("mono") : std::to_string(phase.channels) + " channels");
}

// The prefix stands directly before "Tonwerk/", with no slash added here.
std::string Location(const ShownSound& sound) {
    return "Assets/" + sound.location.providerPrefix + "Tonwerk/" + sound.location.folder1 + "/" +
           sound.location.folder2 + "/" + sound.location.configName + ".xml";
}

// Makes a text fit for both element content and attributes in double quotes, which is why the
// quote is replaced and the apostrophe is not. Bytes of UTF-8 sequences pass unchanged. That
// depends on the cast to unsigned char below: where char is signed they would be negative and
// count as control characters.
std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // Control characters are not allowed in XML 1.0 at all.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
                // Line feeds and carriage returns end up here too; of the control characters below
                // 0x20 the tab alone is kept.
                out += '?';
            } else {
                out += c;
            }
        }
    }
    return out;
}

// Writes a coordinate with at most one decimal: 800 gives "800" and 12.34 gives "12.3". The minus
// of "-0.0" has to go before ".0" is cut off, or -0.04 would come out as "-0".
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string result = text;
    if (result == "-0.0") result = "0.0";
    if (result.size() > 2 && result.compare(result.size() - 2, 2, ".0") == 0) result.resize(result.size() - 2);
    return result;
}

// A step for the time axis that gives between 4 and 10 ticks.
double TickStep(double seconds) {
    // The steps rise, so the first that fits is the finest with at most 10 intervals. For 3 s,
    // 0.25 would give 12 and 0.5 gives 6, so 0.5 is taken.
    for (const double step : {0.1, 0.2, 0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 30.0, 60.0, 120.0, 300.0, 600.0}) {
        if (seconds / step <= 10) return step;
    }
    // Past 6000 s the step is a multiple of 600: 7000 s gives 1.17, rounded up to 2, and so 1200
    // s.
    return std::ceil(seconds / 10 / 600) * 600;
}

}  // namespace

// One running position serves the whole list. A failed phase gets it as both start and end and
// does not move it, so the next phase joins the last one that played. Counting begins at 0, so a
// second call gives the same result.
void PlaceOnTimeline(ShownSound& sound) {
    std::uint64_t at = 0;
    for (ShownPhase& phase : sound.phases) {
        phase.start = at;
        if (!phase.failure && phase.rate > 0) {
            // Adding rate - 1 before the division rounds up. 44100 frames at 44100 Hz give exactly
            // 48000, and a single frame gives 92099 / 44100, that is 2. The cast makes the product
            // 64 bits wide even where size_t has 32.
            at += (static_cast<std::uint64_t>(phase.frames) * kOutputRate + phase.rate - 1) / phase.rate;
        }
        phase.end = at;
    }
}

std::string Decibels(const std::optional<double>& level) {
    if (!level) return "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", *level);
    return text;
}

void PrintTimeline(const ShownSound& sound, std::FILE* stream) {
    int playing = 0;
    // A missing failure counts as 1, a failure as 0.
    for (const ShownPhase& phase : sound.phases) playing += !phase.failure;
    // The last entry's end is the whole length even if that phase failed, because failed phases
    // carry the position along.
    const std::uint64_t total = sound.phases.empty() ? 0 : sound.phases.back().end;
    std::fprintf(stream, "Sound %d of %s, release %s: %d phase%s, %s\n", sound.index,
                 Printable(Location(sound)).c_str(), sound.release.c_str(), playing, playing == 1 ? "" : "s",
                 Seconds(total).c_str());
    std::fprintf(stream, "  %-9s %-10s %-10s %-10s %-10s %-10s %s\n", "Phase", "Start", "End", "Duration", "Peak dBFS",
                 "RMS dBFS", "File");
    for (const ShownPhase& phase : sound.phases) {
        if (phase.failure) {
            // The width 54 spans the five columns of 10 and the four blanks between them, so the
            // reason starts under "File". Changing a column above means changing this number.
            std::fprintf(stream, "  %-9s %-54s %s\n", phase.phase.c_str(),
                         "NOT PLAYED, takes no time:", Printable(phase.file + ": " + *phase.failure).c_str());
            continue;
        }
        char duration[32];
        // Taken from the file's own frames and rate, whereas start and end lie on the output
        // clock. The two can differ by the rounding up, which is less than one output frame.
        std::snprintf(duration, sizeof duration, "%.3f s", static_cast<double>(phase.frames) / phase.rate);
        std::fprintf(stream, "  %-9s %-10s %-10s %-10s %-10s %-10s %s (%s)\n", phase.phase.c_str(),
                     Seconds(phase.start).c_str(), Seconds(phase.end).c_str(), duration, Decibels(phase.peakDb).c_str(),
                     Decibels(phase.rmsDb).c_str(), Printable(phase.file).c_str(), FormatOf(phase).c_str());
    }
}

std::string DrawTimeline(const ShownSound& sound) {
    // The numbers below depend on each other. The boxes reach from 76 to 196, the texts under them
    // down to 260, the axis lies at 284 with labels at 302, and the legends stand at 316 and 330
    // of 340.
    constexpr double kWidth = 800, kLeft = 30, kRight = 30;
    constexpr double kTrackTop = 76, kTrackHeight = 120, kAxis = 284, kHeight = 340;
    const double plot = kWidth - kLeft - kRight;
    std::vector<const ShownPhase*> playing;
    // Keeps pointers into sound.phases and drops phases without length, so each box has a width
    // above zero and a join always lies between two phases that are drawn.
    for (const ShownPhase& phase : sound.phases) {
        if (!phase.failure && phase.end > phase.start) playing.push_back(&phase);
    }
    const std::uint64_t total = playing.empty() ? 0 : playing.back()->end;
    const double seconds = static_cast<double>(total) / kOutputRate;
    // Maps an output frame to a horizontal position. With a total of 96000, frame 48000 lands at
    // 30 + 740 / 2 = 400. The test for 0 avoids a division by zero when nothing plays.
    auto x = [&](std::uint64_t frame) {
        return total == 0 ? kLeft : kLeft + plot * static_cast<double>(frame) / static_cast<double>(total);
    };
    const double middle = kTrackTop + kTrackHeight / 2;

    std::ostringstream svg;
    // SVG paints in document order, so what is written later covers what came before: background,
    // boxes, grey shading, waveforms, then the join marks.
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Number(kWidth) << "\" height=\"" << Number(kHeight)
        << "\" viewBox=\"0 0 " << Number(kWidth) << " " << Number(kHeight)
        << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg << "  <title>Sound " << sound.index << " of " << Escaped(Location(sound)) << ", release " << sound.release
        << "</title>\n";
    svg << "  <rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    svg << "  <text class=\"heading\" x=\"" << Number(kLeft) << "\" y=\"24\" font-size=\"14\" font-weight=\"bold\">"
        << "Sound " << sound.index << " of "
        << Escaped(sound.location.folder1 + "/" + sound.location.folder2 + "/" + sound.location.configName)
        << " (release " << sound.release << "): " << Escaped(Seconds(total)) << "</text>\n";

    static const char* const kFills[] = {"#dbe9f6", "#f6e7d3"};
    bool shaded = false;
    for (std::size_t i = 0; i < playing.size(); ++i) {
        const ShownPhase& phase = *playing[i];
        const double left = x(phase.start), right = x(phase.end), width = right - left;
        svg << "  <g class=\"phase\" data-phase=\"" << phase.phase << "\" data-file=\"" << Escaped(phase.file)
            << "\">\n";
        svg << "    <rect x=\"" << Number(left) << "\" y=\"" << Number(kTrackTop) << "\" width=\"" << Number(width)
            << "\" height=\"" << Number(kTrackHeight) << "\" fill=\"" << kFills[i % 2] << "\" stroke=\"#8a8a8a\"/>\n";
        // The waveform: the highest values from left to right, then the lowest back.
        const std::size_t columns =
            std::max<std::size_t>(1, std::min<std::size_t>(phase.high.size(), static_cast<std::size_t>(width)));
        std::ostringstream path;
        // Reduces the stored values to the columns drawn, about one per pixel of the box and no
        // more than are stored. With 400 values in a box 100 wide, column 3 takes values 12 to 15.
        // The extreme of the stretch is kept, not its mean, so short peaks stay visible. Starting
        // at 0 loses nothing, as Measure keeps the lows at or below 0 and the highs at or above
        // it.
        auto valueAt = [&](const std::vector<double>& values, std::size_t column, bool highest) {
            const std::size_t from = column * values.size() / columns;
            const std::size_t to = std::max(from + 1, (column + 1) * values.size() / columns);
            double value = 0;
            for (std::size_t k = from; k < to && k < values.size(); ++k) {
                value = highest ? std::max(value, values[k]) : std::min(value, values[k]);
            }
            return value;
        };
        // Full scale reaches 56 from the middle, which leaves 4 free at the top and bottom of the
        // box. SVG counts downward, so values are subtracted: 1 lies at 80 and -1 at 192.
        const double half = kTrackHeight / 2 - 4;
        for (std::size_t c = 0; c < columns; ++c) {
            // The half step puts the point in the centre of its column.
            const double px = left + width * (static_cast<double>(c) + 0.5) / static_cast<double>(columns);
            path << (c == 0 ? "M" : " L") << Number(px) << " "
                 << Number(middle - half * (phase.high.empty() ? 0 : valueAt(phase.high, c, true)));
        }
        // The test compares before it decrements, so column 0 is still handled and the unsigned
        // counter ends the loop without wrapping around into an index.
        for (std::size_t c = columns; c-- > 0;) {
            const double px = left + width * (static_cast<double>(c) + 0.5) / static_cast<double>(columns);
            path << " L" << Number(px) << " "
                 << Number(middle - half * (phase.low.empty() ? 0 : valueAt(phase.low, c, false)));
        }
        path << " Z";
        // Silence where the phase meets another sounds like a gap: shade it.
        const double seconds = static_cast<double>(phase.end - phase.start) / kOutputRate;
        // Both from and length are seconds counted within this phase, and seconds here is the
        // phase's length, not the sound's. In a box 370 wide that lasts 1 s, 0.05 s of silence is
        // 18.5 wide. Setting shaded brings in the legend at the end.
        auto shade = [&](double from, double length, const char* where) {
            shaded = true;
            const double scale = seconds > 0 ? width / seconds : 0;
            char title[96];
            std::snprintf(title, sizeof title, "%.0f ms of digital silence at the %s", length * 1000, where);
            // The drawn width is limited to the phase, while the title gives the measured length.
            svg << "    <rect class=\"silence\" x=\"" << Number(left + from * scale) << "\" y=\"" << Number(kTrackTop)
                << "\" width=\"" << Number(std::min(length, seconds) * scale) << "\" height=\"" << Number(kTrackHeight)
                << "\" fill=\"#9a9a9a\" fill-opacity=\"0.45\"><title>" << title << "</title></rect>\n";
        };
        // Silence before the first phase or after the last lies at no join and stays unshaded.
        if (i > 0 && phase.leadingSilence >= kAudibleSilence) shade(0, phase.leadingSilence, "start");
        if (i + 1 < playing.size() && phase.trailingSilence >= kAudibleSilence) {
            shade(std::max(0.0, seconds - phase.trailingSilence), phase.trailingSilence, "end");
        }
        svg << "    <path class=\"waveform\" d=\"" << path.str() << "\" fill=\"#3b6ea5\" stroke=\"#3b6ea5\""
            << " stroke-width=\"0.5\"/>\n";
        // Neighbours take turns in two rows, so that the texts of a short phase do not run
        // into those of the next.
        const double row = static_cast<double>(i % 2);
        svg << "    <text x=\"" << Number(left + 4) << "\" y=\"" << Number(kTrackTop - 8 - 16 * row)
            << "\" font-weight=\"bold\">" << phase.phase << "</text>\n";
        // The even row puts the file name at 212 and the duration at 226, the odd row at 246 and
        // 260. Another row would run into the axis at 284.
        const double below = kTrackTop + kTrackHeight + 16 + 34 * row;
        svg << "    <text x=\"" << Number(left + 4) << "\" y=\"" << Number(below) << "\">" << Escaped(phase.file)
            << "</text>\n";
        svg << "    <text x=\"" << Number(left + 4) << "\" y=\"" << Number(below + 14)
            << "\" fill=\"#555555\" font-size=\"11\">" << Escaped(Seconds(phase.end - phase.start)) << ", peak "
            << Decibels(phase.peakDb) << " dBFS</text>\n";
        svg << "  </g>\n";
    }
    // Starts at 1 because a join belongs to the later of two phases. A failed phase between two
    // others leaves a single mark.
    for (std::size_t i = 1; i < playing.size(); ++i) {
        const double at = x(playing[i]->start);
        svg << "  <line class=\"join\" data-at=\"" << Escaped(Seconds(playing[i]->start)) << "\" x1=\"" << Number(at)
            << "\" y1=\"" << Number(kTrackTop - 30) << "\" x2=\"" << Number(at) << "\" y2=\""
            << Number(kTrackTop + kTrackHeight + 4) << "\" stroke=\"#c0392b\" stroke-width=\"2\""
            << " stroke-dasharray=\"4 3\"/>\n";
    }
    svg << "  <g class=\"axis\">\n";
    svg << "    <line x1=\"" << Number(kLeft) << "\" y1=\"" << Number(kAxis) << "\" x2=\"" << Number(kLeft + plot)
        << "\" y2=\"" << Number(kAxis) << "\" stroke=\"#333333\"/>\n";
    // Without length there is just the bare axis line, since the positions below divide by
    // seconds.
    if (seconds > 0) {
        const double step = TickStep(seconds);
        // Multiplying k by the step keeps rounding errors from adding up. The small allowance
        // saves the last tick: 3 * 0.1 is slightly more than 0.3 in a double and would otherwise
        // be missed in a sound of 0.3 s.
        for (int k = 0; k * step <= seconds + 1e-9; ++k) {
            const double at = kLeft + plot * (k * step) / seconds;
            char label[32];
            // Two decimals are needed for the step 0.25; from 1 s on the steps are whole numbers.
            std::snprintf(label, sizeof label, step < 1 ? "%.2f s" : "%.0f s", k * step);
            svg << "    <line x1=\"" << Number(at) << "\" y1=\"" << Number(kAxis) << "\" x2=\"" << Number(at)
                << "\" y2=\"" << Number(kAxis + 5) << "\" stroke=\"#333333\"/>\n";
            svg << "    <text x=\"" << Number(at) << "\" y=\"" << Number(kAxis + 18) << "\" text-anchor=\"middle\">"
                << label << "</text>\n";
        }
    }
    svg << "  </g>\n";
    if (playing.size() > 1) {
        svg << "  <text class=\"legend\" x=\"" << Number(kLeft) << "\" y=\"" << Number(kHeight - 24)
            << "\" font-size=\"11\" fill=\"#c0392b\">Dashed: a join, where a phase starts on the frame after the "
               "last one of the phase before.</text>\n";
    }
    if (shaded) {
        svg << "  <text class=\"legend\" x=\"" << Number(kLeft) << "\" y=\"" << Number(kHeight - 10)
            << "\" font-size=\"11\" fill=\"#555555\">Grey: digital silence at a join, heard as a gap.</text>\n";
    }
    svg << "</svg>\n";
    return svg.str();
}

}  // namespace tonwerk::tool
