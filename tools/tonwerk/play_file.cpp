// tonwerk play-file PATH: plays one sound file through merrow_PlaySingleSoundFile.

#include <lua.hpp>

#include <filesystem>
#include <system_error>

#include "tools/tonwerk/host.h"
#include "tools/tonwerk/options.h"

namespace tonwerk::tool {
namespace {

namespace fs = std::filesystem;

// The path handed to the library, relative to the root folder as a script's path is.
// Release 1.3 reads every path as relative (a leading '/' is dropped), so a file outside the
// root is reached through "..". A file found nowhere is passed as given: the skip says why.
std::string PathFromRoot(const std::string& given, const std::string& startFolder) {
    fs::path candidate(given);
    if (candidate.is_relative() && !IsRegularFile(given)) {
        const fs::path fromStart = fs::path(startFolder) / candidate;
        if (!IsRegularFile(fromStart.string())) return given;
        candidate = fromStart;
    }
    if (candidate.is_relative()) return given;
    if (!IsRegularFile(candidate.string())) return given;
    std::error_code error;
    const fs::path relative = fs::relative(candidate, fs::current_path(error), error);
    return error || relative.empty() ? given : relative.string();
}

int PlayFile(const Subcommand&, const Invocation& invocation) {
    int exitCode = ExitOk;
    std::unique_ptr<Host> host = Host::Open(invocation, exitCode, OutRender::AsFastAsPossible, RootUse::AnyFolder);
    if (!host) return exitCode;
    lua_State* state = host->State();

    const std::string path = PathFromRoot(invocation.arguments[0], host->StartFolder());
    if (!host->KeepsInputs({path}, exitCode)) return exitCode;
    host->ShowAs(path, invocation.arguments[0]);
    lua_getglobal(state, "merrow_PlaySingleSoundFile");
    lua_pushstring(state, path.c_str());
    if (lua_pcall(state, 1, 0, 0) != 0) return Failure(lua_tostring(state, -1));

    const int started = host->Finish();
    if (host->OutputFailed()) return ExitFailure;
    if (started == 0) return Failure("nothing was played from " + invocation.arguments[0]);
    return ExitOk;
}

}  // namespace

const Subcommand kPlayFileCommand = {
    "play-file",
    "PATH",
    "Play one sound file through merrow_PlaySingleSoundFile.",
    "\nA WAV or Ogg Vorbis file, played as merrow_PlaySingleSoundFile(PATH) plays it.\n"
    "PATH is taken from the root folder, as a script's path is; a file that is not\n"
    "there but lies under the folder the tool was started in is played from there.\n"
    "Release 1.3 plays only the extensions .wav and .ogg in lower case. Exit 1 when\n"
    "nothing was played.",
    {"--release", "--root", "--out", "--quiet"},
    1,
    1,
    PlayFile,
};

}  // namespace tonwerk::tool
