// tonwerk play [--prefix P] FOLDER1 FOLDER2 CONFIG INDEX: plays a configured sound as a
// script's merrow_PlaySoundFile call would, with 4 arguments, or 5 with --prefix.

#include <lua.hpp>

#include <cmath>
#include <cstdlib>
#include <optional>

#include "tools/tonwerk/configured_call.h"
#include "tools/tonwerk/host.h"
#include "tools/tonwerk/options.h"
#include "tools/tonwerk/printable.h"

namespace tonwerk::tool {
namespace {

// Accepts what strtod reads to the end, fractions included, but not infinities or NaN; "1e999"
// overflows to infinity and is refused. number is written even when the result is false.
bool ReadsAsNumber(const std::string& text, lua_Number& number) {
    char* end = nullptr;
    number = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && std::isfinite(number);
}

int PlayConfigured(const Subcommand& self, const Invocation& invocation) {
    ConfiguredCall call;
    call.folder1 = invocation.arguments[0];
    call.folder2 = invocation.arguments[1];
    call.config = invocation.arguments[2];
    const std::string& indexText = invocation.arguments[3];
    lua_Number index = 0;
    // Checked before the host is opened, so a mistyped INDEX ends the run with the usage line and
    // nothing started.
    if (!ReadsAsNumber(indexText, index)) return UsageError(&self, "INDEX is not a number: '" + indexText + "'");
    call.index = index;
    if (invocation.prefix) call.prefix = *invocation.prefix;

    int exitCode = ExitOk;
    std::unique_ptr<Host> host = Host::Open(invocation, exitCode, OutRender::AsFastAsPossible);
    if (!host) return exitCode;
    // Must come before the call: the host is told which files the sound would read, so that --out
    // cannot replace one of them.
    if (!host->KeepsInputs(FilesOfCall(host->Release(), call), exitCode)) return exitCode;
    lua_State* state = host->State();

    // Lua wants the function first, then its arguments in order, so the prefix goes before the
    // folders. The values pushed must match those in call, which the diagnosis below relies on.
    lua_getglobal(state, "merrow_PlaySoundFile");
    int count = 4;
    if (invocation.prefix) {
        lua_pushstring(state, invocation.prefix->c_str());
        count = 5;
    }
    lua_pushstring(state, call.folder1.c_str());
    lua_pushstring(state, call.folder2.c_str());
    lua_pushstring(state, call.config.c_str());
    lua_pushnumber(state, index);
    // No results are asked for; on an error the message is on top of the stack.
    if (lua_pcall(state, count, 0, 0) != 0) return Failure(lua_tostring(state, -1));

    const int started = host->Finish();
    // Asked before started is looked at: a failed output is a failure even when sounds did start.
    if (host->OutputFailed()) return ExitFailure;
    if (started > 0) return ExitOk;
    // The library answers every mistake with silence; say at least where it looked.
    const std::string location = PlayLocationText(call);
    const std::optional<Silence> silence = WhyNothingPlays(host->Release(), call);
    // A specific reason is reported as it is; NoSound, or no reason at all, falls through to the
    // message that names the index and the existing ones.
    if (silence && silence->kind != Silence::NoSound) return Failure("nothing was played: " + silence->text);
    return Failure("nothing was played from sound " + indexText + " of " + ShownPath(location) +
                   ExistingIndices(host->Release(), location));
}

}  // namespace

// The limits of 4 and 4 let PlayConfigured read arguments[0] to arguments[3] without checking.
const Subcommand kPlayCommand = {
    "play",
    "FOLDER1 FOLDER2 CONFIG INDEX",
    "Play a configured sound through merrow_PlaySoundFile.",
    "\nPlays what merrow_PlaySoundFile(FOLDER1, FOLDER2, CONFIG, INDEX) plays in a\n"
    "script. The configuration is Assets/<P>Tonwerk/FOLDER1/FOLDER2/CONFIG.xml under\n"
    "the root folder, its sound files are in the Files/ folder beside it; P is\n"
    "Merrow/Tonwerk/ unless --prefix gives it, and then the call has the prefix as its\n"
    "first of 5 arguments. INDEX is the number of the sound in the file. The tool waits\n"
    "until every phase has played; exit 1 when nothing was played, with the reason.\n"
    "\nExample: tonwerk play --root build/examples Loco Horn Set1 0",
    {"--release", "--root", "--out", "--prefix", "--quiet"},
    4,
    4,
    PlayConfigured,
};

}  // namespace tonwerk::tool
