// The stand-in for the simulator: it works from the folder that holds Assets, picks the audio
// output, gives a Lua state the six functions of one release as globals, and at the end waits
// until every sound it started has played.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/audio/output_choice.h"
#include "tools/tonwerk/command.h"
#include "tools/tonwerk/progress.h"

struct lua_State;

namespace tonwerk::tool {

// The audio output the platform layer is told to open, and the sentence that tells the user.
struct OutputChoice {
    audio::OutputChoice output;
    std::string message;  // "Playing through the audio device." and the like
};

// How --out is written: in real time as it plays (run, whose script sets the pace), or as fast
// as the machine can (a single request).
enum class OutRender { RealTime, AsFastAsPossible };

// Whether the subcommand needs the folder that holds Assets (a configured sound, a script) or
// works from any folder (a single file; check, whose PATH may lie anywhere). A --root that
// names an Assets folder is refused either way.
enum class RootUse { HoldsAssets, AnyFolder };

// --out first, then TONWERK_AUDIO, then the device when there is one, else a WAV file in the
// start folder. Relative file names are taken from the start folder.
OutputChoice ChooseOutput(const Invocation& invocation, const std::string& startFolder,
                          OutRender render = OutRender::RealTime);

// After Ctrl-C or SIGTERM: blocks for good, while the signal's own thread ends the process with
// its code. Does nothing otherwise.
void HoldWhileStopping();

// Why the file at path cannot take the tool's output (opened, emptied and a header written to
// it, as the wav: output will); empty when it can.
std::string CheckWritable(const std::string& path);

// Whether path, a Windows-style path resolved as the library resolves it, names a regular file.
bool IsRegularFile(const std::string& path);

// Changes to --root, remembering where the tool was started (startFolder). On a failure it
// says why and returns false; exitCode is then the code to exit with. Host::Open calls it; a
// subcommand that plays nothing can call it alone. A --root that lies in an Assets folder and
// holds none is refused with the folder to give instead; so is such a start folder without
// --root when use says that the subcommand needs the folder that holds Assets.
bool EnterRoot(const Invocation& invocation, std::string& startFolder, int& exitCode, RootUse use = RootUse::AnyFolder);

class Host {
public:
    // Changes to --root, sets up the output (and says which) and opens the Lua state. On a
    // failure it says why and returns null; exitCode is then the code to exit with.
    // Ctrl-C and SIGTERM stop every sound at once, keep a WAV file valid and exit 130 or 143.
    // --out is written to a temporary file beside it and renamed into place at the end (also
    // after Ctrl-C: the file then holds what played until then), so that a failed run leaves
    // an earlier file whole.
    static std::unique_ptr<Host> Open(const Invocation& invocation, int& exitCode,
                                      OutRender render = OutRender::RealTime, RootUse use = RootUse::HoldsAssets);
    ~Host();

    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    lua_State* State() const { return state; }
    const std::string& Release() const { return release; }
    // Where the user started the tool, before --root.
    const std::string& StartFolder() const { return startFolder; }

    // The display shows the file that the library opens as path under the name given.
    void ShowAs(const std::string& path, const std::string& name) { progress->Alias(path, name); }

    // Before anything plays: false, with the reason said and exitCode set, when --out names one
    // of the files (paths as the library opens them) that the run reads.
    bool KeepsInputs(const std::vector<std::string>& paths, int& exitCode) const;

    // "tonwerk: <line>" among the progress lines, escaped.
    void Say(const std::string& line);

    // Waits until no playback thread is left, showing progress, closes the output so that a
    // WAV file is complete, and shows what release 1.4 wrote to its debug log meanwhile.
    // Result: the number of files that started to play.
    int Finish();
    // After Finish: whether the output's file could not be written (Finish has said why).
    bool OutputFailed() const { return !outputError.empty(); }

private:
    Host() = default;

    std::string release;
    std::string startFolder;
    lua_State* state = nullptr;
    std::unique_ptr<ProgressDisplay> progress;
    long long debugLogSize = -1;  // release 1.4: the log's size when the host opened
    bool finished = false;
    bool quiet = false;  // --quiet: no status lines
    std::string outputError;
    std::string outShown;  // --out as the user gave it
};

// The six functions of a release, as lua_CFunctions under their exported names.
struct HostFunction {
    const char* name;
    int (*function)(lua_State*);
};
const HostFunction* ReleaseFunctions(const std::string& release);  // ends with {null, null}

}  // namespace tonwerk::tool
