#include "tools/tonwerk/host.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <lua.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/audio/xaudio2.h"
#include "platform/host_functions.h"
#include "platform/platform.h"
#include "platform/playback_monitor.h"
#include "release13/host/merrow_Tonwerk.h"
#include "release14/DebugLog.h"
#include "release14/merrow_Tonwerk.h"
#include "tools/tonwerk/console.h"
#include "tools/tonwerk/options.h"
#include "tools/tonwerk/printable.h"

namespace tonwerk::tool {
namespace {

// "6 h 12 min 49 s", "2 min 0 s", "3 s".
std::string DurationText(std::uint64_t seconds) {
    const std::uint64_t hours = seconds / 3600, minutes = seconds / 60 % 60;
    std::string text;
    if (hours) text += std::to_string(hours) + " h ";
    if (hours || minutes) text += std::to_string(minutes) + " min ";
    return text + std::to_string(seconds % 60) + " s";
}

namespace fs = std::filesystem;

// Each release's six functions under their Lua names, for lua_register; a null entry ends them.
#define TONWERK_HOST_FUNCTION_ENTRY(release, name) {#name, release::name},
const HostFunction kRelease13[] = {TONWERK_HOST_FUNCTIONS(TONWERK_HOST_FUNCTION_ENTRY, release13){nullptr, nullptr}};
const HostFunction kRelease14[] = {TONWERK_HOST_FUNCTIONS(TONWERK_HOST_FUNCTION_ENTRY, release14){nullptr, nullptr}};
#undef TONWERK_HOST_FUNCTION_ENTRY

constexpr const char* kDefaultOutputFile = "tonwerk-output.wav";

std::string FromStartFolder(const std::string& path, const std::string& startFolder) {
    const fs::path given(path);
    return given.is_absolute() ? path : (fs::path(startFolder) / given).lexically_normal().string();
}

long long FileSize(const char* path) {
    std::error_code error;
    const auto size = fs::file_size(tonwerk::platform::ResolvePath(path), error);
    return error ? -1 : static_cast<long long>(size);
}

// ---------------------------------------------------------------- --out

// A file by its identity: the same device and inode is the same file, whatever the path
// (a link, another spelling, another letter case).
struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId& other) const { return device == other.device && inode == other.inode; }
};

std::optional<FileId> IdentityOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    // A system that gives no inode numbers (0) tells no file from another.
    if (info.st_ino == 0) return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
}

// --out: the wav: output writes a temporary file beside the target, which replaces it only at
// the end and only when the run kept every file it read; a device such as /dev/null is
// written in place. Shared with the thread that stops the tool on a signal.
struct OutFile {
    std::mutex mutex;
    std::string target;                        // as resolved from the start folder
    std::string temporary;                     // empty: written in place, or nothing to do any more
    const ProgressDisplay* display = nullptr;  // what the run has read
};

OutFile& Out() {
    static auto* out = new OutFile;  // never destroyed: the stop thread may use it at exit
    return *out;
}

// The first file the run has read that is the target itself; nothing when there is none.
std::optional<std::string> ReadTargetLocked(const OutFile& out) {
    const std::optional<FileId> target = IdentityOf(out.target);
    if (!target || out.display == nullptr) return std::nullopt;
    for (const std::string& path : out.display->FilesSeen()) {
        if (IdentityOf(tonwerk::platform::ResolvePath(path)) == target) return path;
    }
    return std::nullopt;
}

// Where the output writes --out: a fresh temporary file beside target, or target itself when
// that is no regular file. reason says why neither can take it.
std::string PrepareOut(const std::string& target, std::string& reason) {
    struct stat info {};
    const bool exists = ::stat(target.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        reason = CheckWritable(target);
        return target;
    }
    const fs::path path(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary =
            (path.parent_path() / ("." + path.filename().string() + ".tonwerk-" + std::to_string(::getpid()) + "-" +
                                   std::to_string(attempt)))
                .string();
#ifdef _WIN32
        const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY | O_NOINHERIT, 0644);
#else
        const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
#endif
        if (descriptor < 0 && errno == EEXIST) continue;
        if (descriptor < 0) {
            reason = std::strerror(errno);
            return {};
        }
        // The file that takes the place of an earlier one keeps its permissions.
#ifndef _WIN32  // Windows files carry no such modes
        if (exists) (void)::fchmod(descriptor, info.st_mode & 07777);
#endif
        ::close(descriptor);
        reason = CheckWritable(temporary);
        if (!reason.empty()) {
            ::unlink(temporary.c_str());
            return {};
        }
        std::lock_guard<std::mutex> lock(Out().mutex);
        Out().target = target;
        Out().temporary = temporary;
        return temporary;
    }
    reason = std::strerror(EEXIST);
    return {};
}

// Ends --out: the temporary file replaces the target when keep is true and the run did not
// read the target; else it goes. Returns why the target was not replaced, or nothing.
std::optional<std::string> CommitOut(bool keep) {
    OutFile& out = Out();
    std::lock_guard<std::mutex> lock(out.mutex);
    if (out.temporary.empty()) return std::nullopt;
    const std::string temporary = out.temporary;
    out.temporary.clear();
    if (!keep) {
        ::unlink(temporary.c_str());
        return std::nullopt;
    }
    if (const std::optional<std::string> read = ReadTargetLocked(out)) {
        ::unlink(temporary.c_str());
        return "the run read that file (" + *read + "), which stays as it was";
    }
    std::error_code error;
#ifdef _WIN32
    // The C runtime's rename does not replace an existing file.
    if (const std::string why = MoveOver(temporary, out.target); !why.empty()) {
        ::unlink(temporary.c_str());
        return why;
    }
#else
    fs::rename(temporary, out.target, error);
#endif
    if (error) {
        ::unlink(temporary.c_str());
        return error.message();
    }
    return std::nullopt;
}

#ifdef _WIN32
std::atomic<int> stopSignal{0};

// Ctrl-C and Ctrl-Break: closes the output (ending every wait and completing a WAV file) and
// exits with 128 + the signal's number, as on Linux.
void OnStopSignal(int signal) {
    stopSignal.store(signal);
    tonwerk::audio::CloseOutput();
    if (const std::optional<std::string> why = CommitOut(tonwerk::audio::OutputWriteError().empty()))
        Failure("the sound was not written to --out: " + *why);
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(128 + signal);
}

void WatchStopSignals() { OnStopRequest(OnStopSignal); }
#else
// Ctrl-C and SIGTERM: the handler only writes the signal to a pipe; a thread of its own then
// closes the output, which ends every wait at once and completes a WAV file, and exits with
// 128 + the signal's number, as shells report it.
int stopPipe[2] = {-1, -1};
std::atomic<int> stopSignal{0};

void OnStopSignal(int signal) {
    stopSignal.store(signal);
    const unsigned char number = static_cast<unsigned char>(signal);
    const ssize_t ignored = ::write(stopPipe[1], &number, 1);
    (void)ignored;
}

void WatchStopSignals() {
    static bool watching = false;
    if (watching || ::pipe2(stopPipe, O_CLOEXEC) != 0) return;
    watching = true;
    std::thread([] {
        unsigned char number = 0;
        while (::read(stopPipe[0], &number, 1) != 1) {
        }
        tonwerk::audio::CloseOutput();
        // What played until the signal is a whole WAV file, and takes the place of --out.
        if (const std::optional<std::string> why = CommitOut(tonwerk::audio::OutputWriteError().empty()))
            Failure("the sound was not written to --out: " + *why);
        std::fflush(stderr);
        ::_exit(128 + number);
    }).detach();
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

#endif

// Progress bars need a terminal that understands cursor movement.
#ifdef _WIN32
bool RedrawsInPlace() { return tonwerk::tool::RedrawsInPlace(stderr); }
#else
bool RedrawsInPlace() {
    const char* term = std::getenv("TERM");
    return ::isatty(STDERR_FILENO) == 1 && term != nullptr && std::strcmp(term, "dumb") != 0;
}
#endif

}  // namespace

void HoldWhileStopping() {
    // The signal's thread closes the output and exits with the signal's code; the sounds ending
    // because of it must not let this thread exit first with another code.
    if (stopSignal.load() == 0) return;
#ifdef _WIN32
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
#else
    for (;;) ::pause();
#endif
}

const HostFunction* ReleaseFunctions(const std::string& release) { return release == "1.4" ? kRelease14 : kRelease13; }

bool IsRegularFile(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::is_regular_file(tonwerk::platform::ResolvePath(path), error);
}

std::string CheckWritable(const std::string& path) {
    // O_NONBLOCK: a FIFO without a reader must not hold the tool. A header's worth of bytes
    // shows a device that takes no data (/dev/full) before anything plays.
#ifdef _WIN32
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_BINARY | O_NOINHERIT, 0644);
#else
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
#endif
    if (descriptor < 0) return std::strerror(errno);
    struct stat info {};
    std::string reason;
    const char header[44] = {};
    if (fstat(descriptor, &info) != 0)
        reason = std::strerror(errno);
    else if (!S_ISREG(info.st_mode) && !S_ISCHR(info.st_mode))
        reason = "not a regular file";
    else if (::write(descriptor, header, sizeof header) != static_cast<ssize_t>(sizeof header))
        reason = std::strerror(errno ? errno : ENOSPC);
    ::close(descriptor);
    return reason;
}

OutputChoice ChooseOutput(const Invocation& invocation, const std::string& startFolder, OutRender render) {
    using audio::OutputChoice;
    const char* kWhatToDo =
        "; set TONWERK_AUDIO=wav:FILE to write the sound to a file, or TONWERK_AUDIO=null to play "
        "silently";
    if (invocation.out) {
        return {
            {OutputChoice::Wav, FromStartFolder(*invocation.out, startFolder), render == OutRender::AsFastAsPossible},
            "Writing the sound to " + *invocation.out + "."};
    }
    if (const char* audio = std::getenv("TONWERK_AUDIO"); audio && *audio) {
        const std::string value = audio;
        OutputChoice parsed;
        if (!audio::ParseOutputChoice(value, &parsed)) {
            return {
                {OutputChoice::None, {}, false},
                "TONWERK_AUDIO=" + value + " names no output (device, null, wav:PATH or none); nothing will be heard."};
        }
        switch (parsed.kind) {
        case OutputChoice::Device:
            if (!audio::DeviceAvailable()) {
                return {parsed, "The audio device cannot be opened: " + audio::DeviceError() +
                                    ". Nothing will be heard" + kWhatToDo + "."};
            }
            return {parsed, "Playing through the audio device."};
        case OutputChoice::Null:
            return {parsed, "Playing silently (TONWERK_AUDIO=null)."};
        case OutputChoice::None:
            return {parsed, "No audio output (TONWERK_AUDIO=none); nothing will be heard."};
        case OutputChoice::Wav:
            // The output opens after the change to --root; the user meant the start folder.
            parsed.path = FromStartFolder(parsed.path, startFolder);
            return {parsed, "Writing the sound to " + value.substr(4) + "."};
        }
    }
    if (audio::DeviceAvailable()) return {{OutputChoice::Device, {}, false}, "Playing through the audio device."};
    return {{OutputChoice::Wav, FromStartFolder(kDefaultOutputFile, startFolder), false},
            std::string("No audio device found; writing the sound to ") + kDefaultOutputFile +
                ". The device: " + audio::DeviceError() + "."};
}

namespace {

// The folder to give as --root when folder lies in an Assets folder and holds none itself:
// the one that holds the innermost Assets, as the user would write it; nothing otherwise.
std::optional<std::string> RootThatHoldsAssets(const fs::path& folder, const Invocation& invocation,
                                               const std::string& startFolder) {
    std::error_code error;
    if (fs::is_directory(tonwerk::platform::ResolvePath("Assets"), error)) return std::nullopt;
    fs::path holder;
    bool found = false;
    fs::path walked;
    for (const fs::path& part : folder) {
        std::string name = part.string();
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "assets") {
            holder = walked;
            found = true;
        }
        walked /= part;
    }
    if (!found) return std::nullopt;
    // Relative to where the tool was started, as --root is read.
    const fs::path relative = fs::relative(holder, startFolder, error);
    std::string shown = error || relative.empty() ? holder.string() : relative.string();
    if (invocation.root && fs::path(*invocation.root).is_absolute()) shown = holder.string();
    return shown;
}

}  // namespace

bool EnterRoot(const Invocation& invocation, std::string& startFolder, int& exitCode, RootUse use) {
    std::error_code error;
    startFolder = fs::current_path(error).string();
    if (error) {
        exitCode = Failure("cannot read the current folder: " + error.message());
        return false;
    }
    if (invocation.root && ::chdir(invocation.root->c_str()) != 0) {
        exitCode = Failure("cannot use the root folder " + *invocation.root + ": " + std::strerror(errno));
        return false;
    }
    if (invocation.root || use == RootUse::HoldsAssets) {
        const fs::path root = fs::current_path(error);
        if (const std::optional<std::string> holder =
                error ? std::nullopt : RootThatHoldsAssets(root, invocation, startFolder)) {
            exitCode = Failure(std::string(invocation.root ? "" : "the current folder lies inside Assets; ") +
                               "--root is the folder that holds Assets: try --root " + *holder);
            return false;
        }
    }
    exitCode = ExitOk;
    return true;
}

std::unique_ptr<Host> Host::Open(const Invocation& invocation, int& exitCode, OutRender render, RootUse use) {
    std::unique_ptr<Host> host(new Host);
    host->release = invocation.release.value_or("1.3");
    host->quiet = invocation.quiet;
    if (!EnterRoot(invocation, host->startFolder, exitCode, use)) return nullptr;

    WatchStopSignals();
    OutputChoice output = ChooseOutput(invocation, host->startFolder, render);
    if (invocation.out) {
        host->outShown = *invocation.out;
        std::string reason;
        const std::string written = PrepareOut(output.output.path, reason);
        if (!reason.empty()) {
            exitCode = Failure("cannot write " + *invocation.out + ": " + reason);
            return nullptr;
        }
        output.output.path = written;
    }
    std::string trace;
    if (const char* given = std::getenv("TONWERK_AUDIO_TRACE"); given && *given)
        trace = FromStartFolder(given, host->startFolder);
    audio::UseOutput(output.output, trace);
    if (!invocation.quiet) std::fprintf(stderr, "%s\n", Printable(output.message).c_str());

    if (host->release == "1.4") host->debugLogSize = std::max(FileSize(release14::kDebugLogPath), 0LL);

    host->progress = std::make_unique<ProgressDisplay>(stderr, RedrawsInPlace() && !invocation.quiet);
    if (invocation.quiet) host->progress->OnlySkips();
    {
        std::lock_guard<std::mutex> lock(Out().mutex);
        Out().display = host->progress.get();
    }
    tonwerk::playback::SetObserver(host->progress.get());
    // Release 1.3's message boxes are lines on standard error; they go through the display so
    // that they do not tear its progress lines.
    tonwerk::platform::SetMessageBoxHook(
        [display = host->progress.get()](const std::string& text, const std::string& caption) {
            display->Message(Printable(tonwerk::platform::MessageBoxLine(text, caption)));
        });

    host->state = luaL_newstate();
    if (host->state == nullptr) {
        exitCode = Failure("cannot create a Lua state: not enough memory");
        return nullptr;
    }
    luaL_openlibs(host->state);
    for (const HostFunction* entry = ReleaseFunctions(host->release); entry->name; ++entry) {
        lua_register(host->state, entry->name, entry->function);
    }
    exitCode = ExitOk;
    return host;
}

Host::~Host() {
    Finish();
    if (state) lua_close(state);
    CommitOut(false);  // a host that failed to open leaves no temporary file
    std::lock_guard<std::mutex> lock(Out().mutex);
    if (Out().display == progress.get()) Out().display = nullptr;
}

bool Host::KeepsInputs(const std::vector<std::string>& paths, int& exitCode) const {
    if (outShown.empty()) return true;
    std::optional<FileId> target;
    {
        std::lock_guard<std::mutex> lock(Out().mutex);
        if (Out().temporary.empty()) return true;  // a device, written in place
        target = IdentityOf(Out().target);
    }
    if (!target) return true;
    for (const std::string& path : paths) {
        if (!(IdentityOf(tonwerk::platform::ResolvePath(path)) == target)) continue;
        CommitOut(false);
        exitCode = Failure("--out " + outShown + " names " + DisplayName(path) +
                           ", which this run reads: nothing was played; write the sound to another file");
        return false;
    }
    return true;
}

void Host::Say(const std::string& line) { progress->Message(Printable(std::string(kProgramName) + ": " + line)); }

int Host::Finish() {
    if (finished || !progress) return progress ? progress->Started() : 0;
    finished = true;
    // A --out file that is full ends the run: what follows could not be kept.
    while (!tonwerk::playback::WaitForThreadsFor(50)) {
        if (audio::OutputFileFull()) tonwerk::audio::CloseOutput();
    }
    HoldWhileStopping();
    tonwerk::playback::SetObserver(nullptr);
    tonwerk::platform::SetMessageBoxHook(nullptr);
    progress->Finish();
    tonwerk::audio::CloseOutput();
    outputError = audio::OutputWriteError();
    if (!outputError.empty()) {
        // Said of the file the user named, not of the temporary one.
        std::string temporary;
        {
            std::lock_guard<std::mutex> lock(Out().mutex);
            temporary = Out().temporary;
            if (!temporary.empty() && outputError.rfind(temporary, 0) == 0)
                outputError.replace(0, temporary.size(), Out().target);
        }
        CommitOut(false);
        Failure("cannot write the sound: " + outputError +
                (temporary.empty() || !fs::exists(Out().target) ? "" : "; the file there stays as it was"));
    } else if (audio::OutputFileFull()) {
        // The part that fits is a valid file; what did not fit is lost, and the run failed.
        outputError = "the sound is longer than a WAV file can hold (4 GiB)";
        Failure(outputError + ": " + (outShown.empty() ? audio::OpenedOutput() : outShown) + " ends after " +
                DurationText(audio::OutputFileFrameLimit() / 48000) + ", the rest is missing");
        if (const std::optional<std::string> why = CommitOut(true)) Failure("cannot write " + outShown + ": " + *why);
    } else if (const std::optional<std::string> why = CommitOut(true)) {
        outputError = *why;
        Failure("the sound was not written to " + outShown + ": " + *why);
    }
    // What really played, when the device was asked for: the driver SDL chose.
    if (const std::string opened = audio::OpenedOutput(); opened.rfind("the audio device (", 0) == 0)
        if (!quiet) std::fprintf(stderr, "Played through %s.\n", opened.c_str());

    // Release 1.4 reports its failures only in its debug log; show what this run added.
    // Read by the content rules: a FIFO or device at the log's place is not waited on.
    const auto log = debugLogSize >= 0 ? tonwerk::platform::MappedFile::Open(release14::kDebugLogPath) : nullptr;
    if (log && log->Size() > static_cast<std::uint64_t>(debugLogSize)) {
        std::string added(static_cast<std::size_t>(log->Size() - static_cast<std::uint64_t>(debugLogSize)), '\0');
        if (log->Read(static_cast<std::uint64_t>(debugLogSize), added.data(), added.size())) {
            std::istringstream lines(added);
            std::string line;
            while (std::getline(lines, line)) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                std::fprintf(stderr, "debug log: %s\n", Printable(line).c_str());
            }
        }
    }
    return progress->Started();
}

}  // namespace tonwerk::tool
