/*
 * Reports files as they start, end or are skipped, in one of two ways. A live display keeps a
 * block of lines at the bottom of the terminal and draws over it with escape sequences, on each
 * event and from a ticker thread; otherwise starts and skips are printed as plain lines. Entries
 * from blockStart on form the current block, and drawnLines says how many rows the cursor must
 * climb to reach its top. One mutex guards this state, and functions whose names end in Locked
 * expect the caller to hold it.
 */
#include "tools/tonwerk/progress.h"

#include <unistd.h>

#include <algorithm>

#include "tools/tonwerk/printable.h"
#include "tools/tonwerk/reason_hints.h"
#include "tools/tonwerk/text_layout.h"

namespace tonwerk::tool {
namespace {

constexpr int kBarWidth = 24;
// The longest wait between two redraws, so bars move about ten times a second.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// Reasons come from loaders and may span lines; a progress line must stay one line.
std::string OneLine(std::string_view text) {
    // Line breaks and tabs become blanks before Printable runs, which would otherwise spell them
    // out as escapes. A text of blanks alone becomes empty.
    std::string line(text);
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
    const auto notBlank = line.find_last_not_of(' ');
    line.erase(notBlank == std::string::npos ? 0 : notBlank + 1);
    return Printable(line);
}

// The release's reason, and what would fix it where the tool knows.
std::string ReasonWithHint(std::string_view path, std::string_view reason) {
    const std::string full(path);
    // Both separators count, whichever the path was written with.
    const std::size_t slash = full.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
    std::string text = OneLine(reason);
    if (const std::optional<std::string> hint = HintFor(full, name, std::string(reason)))
        text += "; hint: " + Printable(*hint);
    return text;
}

}  // namespace

// Shortens a path under Assets/ to its part from the last Files/ on:
// "Assets/Loco/Horn/Files/a.wav" becomes "Files/a.wav". Other paths keep their full length.
std::string DisplayName(std::string_view path) {
    std::string name(path);
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.rfind("Assets/", 0) == 0) {
        const std::size_t files = name.rfind("/Files/");
        if (files != std::string::npos) name.erase(0, files + 1);
    }
    return ShownPath(name);
}

ProgressDisplay::ProgressDisplay(std::FILE* stream, bool live) : stream(stream), live(live) {
    if (!live) return;
    // Drawing uses columns - 1, so a width of 0 or 1 is ignored and columns keeps its initial
    // value.
    if (const std::size_t width = WrapWidth(stream); width > 1) columns = width;
    // Started last, since Tick reads members from the new thread at once.
    ticker = std::thread([this] { Tick(); });
}

// The ticker has to be joined before its std::thread member is destroyed, or the program would
// terminate.
ProgressDisplay::~ProgressDisplay() { Finish(); }

void ProgressDisplay::FileStarted(std::string_view path, double seconds) {
    std::lock_guard<std::mutex> lock(mutex);
    Entry entry;
    entry.path = std::string(path);
    entry.name = Printable(NameLocked(path));
    entry.seconds = seconds;
    entry.started = std::chrono::steady_clock::now();
    ++started;
    // Has to precede the move below, which empties entry.path.
    seen.insert(entry.path);
    if (live) {
        entries.push_back(std::move(entry));
        RedrawLocked();
    } else if (!onlySkips) {
        std::fprintf(stream, "playing %s (%.1f s)\n", entry.name.c_str(), seconds);
        std::fflush(stream);
    }
}

void ProgressDisplay::FileEnded(std::string_view path) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!live) return;
    // The same file may play on several threads at once; the oldest one ends first.
    const auto entry = std::find_if(entries.begin() + static_cast<std::ptrdiff_t>(blockStart), entries.end(),
                                    [&](const Entry& e) { return e.state == State::Playing && e.path == path; });
    if (entry != entries.end()) entry->state = State::Ended;
    RedrawLocked();
}

// A skip is printed even when onlySkips is set and does not raise started, but the file still
// counts as seen.
void ProgressDisplay::FileSkipped(std::string_view path, std::string_view reason) {
    std::lock_guard<std::mutex> lock(mutex);
    seen.insert(std::string(path));
    if (live) {
        Entry entry;
        entry.path = std::string(path);
        entry.name = Printable(NameLocked(path));
        entry.state = State::Skipped;
        entry.reason = ReasonWithHint(path, reason);
        entries.push_back(std::move(entry));
        RedrawLocked();
    } else {
        std::fprintf(stream, "skipped %s: %s\n", QuotedName(NameLocked(path)).c_str(),
                     ReasonWithHint(path, reason).c_str());
        std::fflush(stream);
    }
}

// Stored under the display name, so either kind of slash matches. Names are looked up when an
// entry is made; an alias set later does not rename lines already there.
void ProgressDisplay::Alias(std::string_view path, std::string name) {
    std::lock_guard<std::mutex> lock(mutex);
    aliases.emplace_back(DisplayName(path), std::move(name));
}

std::string ProgressDisplay::NameLocked(std::string_view path) const {
    std::string name = DisplayName(path);
    for (const auto& [shown, alias] : aliases) {
        if (shown == name) return alias;
    }
    return name;
}

void ProgressDisplay::Message(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!live) {
        std::fprintf(stream, "%s\n", line.c_str());
        std::fflush(stream);
        return;
    }
    // Over the first line of the block, then the block again beneath it.
    std::string text;
    // With 3 rows drawn, the cursor climbs 3, the message replaces the first row, and the redraw
    // fills the other two and one new row.
    if (drawnLines > 0) text += "\x1b[" + std::to_string(drawnLines) + "A";
    text += "\r\x1b[2K" + line + "\n";
    std::fputs(text.c_str(), stream);
    // The cursor now stands below the message, so the redraw must not climb over it.
    drawnLines = 0;
    RedrawLocked();
}

// May be called more than once; later calls return at the finished test. The lock is released
// before the join because Tick needs the mutex to see finished and leave its loop.
void ProgressDisplay::Finish() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (finished) return;
        finished = true;
        if (live) RedrawLocked();
    }
    wake.notify_all();
    if (ticker.joinable()) ticker.join();
}

int ProgressDisplay::Started() const {
    std::lock_guard<std::mutex> lock(mutex);
    return started;
}

std::vector<std::string> ProgressDisplay::FilesSeen() const {
    std::lock_guard<std::mutex> lock(mutex);
    return std::vector<std::string>(seen.begin(), seen.end());
}

std::string ProgressDisplay::LineLocked(const Entry& entry, std::size_t nameWidth) const {
    std::string line = entry.name;
    line.resize(std::max(nameWidth, line.size()), ' ');
    char tail[128];
    if (entry.state == State::Skipped) {
        return QuotedName(entry.name) + std::string(line.size() - entry.name.size(), ' ') +
               "  skipped: " + entry.reason;
    }
    double elapsed = entry.seconds;
    if (entry.state == State::Playing) {
        const std::chrono::duration<double> sinceStart = std::chrono::steady_clock::now() - entry.started;
        // Capped at the length, so that fraction stays at most 1 and the count of '-' below cannot
        // go negative.
        elapsed = std::min(sinceStart.count(), entry.seconds);
    }
    const double fraction = entry.seconds > 0 ? elapsed / entry.seconds : 1.0;
    // Rounds to the nearest cell: 2.5 s of 10 s gives 0.25 * 24 + 0.5 = 6.5, so 6 '#' and 18 '-'.
    // A length of 0 shows a full bar.
    const int filled = static_cast<int>(fraction * kBarWidth + 0.5);
    const std::string bar = std::string(filled, '#') + std::string(kBarWidth - filled, '-');
    if (entry.state == State::Ended) {
        std::snprintf(tail, sizeof tail, "  [%s]  %.1f s  done", bar.c_str(), entry.seconds);
    } else {
        std::snprintf(tail, sizeof tail, "  [%s]  %.1f / %.1f s", bar.c_str(), elapsed, entry.seconds);
    }
    return line + tail;
}

// Climbs to the top of the block and rewrites each row after clearing it. rows must equal the rows
// the terminal really shows, or the next climb would miss the top; hence no line may reach the
// full width.
void ProgressDisplay::RedrawLocked() {
    std::size_t nameWidth = 0;
    for (std::size_t i = blockStart; i < entries.size(); ++i) {
        nameWidth = std::max(nameWidth, entries[i].name.size());
    }
    std::string text;
    if (drawnLines > 0) text += "\x1b[" + std::to_string(drawnLines) + "A";
    std::size_t rows = 0;
    for (std::size_t i = blockStart; i < entries.size(); ++i) {
        std::string line = LineLocked(entries[i], nameWidth);
        if (entries[i].state == State::Skipped) {
            // A reason is never cut: it wraps, and the redraw counts its rows.
            const std::string wrapped = Wrapped(line, columns - 1, "    ");
            std::size_t start = 0;
            for (std::size_t end; (end = wrapped.find('\n', start)) != std::string::npos; start = end + 1) {
                text += "\r\x1b[2K" + wrapped.substr(start, end - start) + "\n";
                ++rows;
            }
            text += "\r\x1b[2K" + wrapped.substr(start) + "\n";
            ++rows;
            continue;
        }
        if (line.size() >= columns) {
            // In 80 columns a line of 80 bytes or more is cut to 79. If the first byte removed
            // continues a character, the cut moves back to that character's start.
            std::size_t cut = columns - 1;
            while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
            line.erase(cut);
        }
        text += "\r\x1b[2K" + line + "\n";
        ++rows;
    }
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
    drawnLines = rows;
    // Once nothing in the block plays any more its lines stay as they are, and anything the
    // script prints afterwards is not drawn over.
    const bool anyPlaying = std::any_of(entries.begin() + static_cast<std::ptrdiff_t>(blockStart), entries.end(),
                                        [](const Entry& e) { return e.state == State::Playing; });
    // Closing the block also stops the ticker from drawing, since drawnLines is 0. A skip reported
    // while nothing plays is therefore drawn once and left.
    if (!anyPlaying) {
        blockStart = entries.size();
        drawnLines = 0;
    }
}

void ProgressDisplay::Tick() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!finished) {
        // Gives up the mutex while waiting, so events can come in; finished is tested again
        // afterwards because Finish may have ended the wait.
        wake.wait_for(lock, kRedrawInterval);
        if (!finished && drawnLines > 0) RedrawLocked();
    }
}

}  // namespace tonwerk::tool
