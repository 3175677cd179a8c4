// tonwerk run [-e CODE] SCRIPT.lua|- [ARG...]: runs a vehicle script as the simulator would, with the six
// functions as globals, and reports an error the way lua.c does.

#include <lua.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/platform.h"
#include "tools/tonwerk/host.h"
#include "tools/tonwerk/options.h"
#include "tools/tonwerk/script_calls.h"

namespace tonwerk::tool {
namespace {

namespace fs = std::filesystem;

// The message handler of lua_pcall: the error with a traceback, as lua.c shows it.
int Traceback(lua_State* state) {
    if (!lua_isstring(state, 1)) return 1;  // not a text: keep it as it is
    lua_getfield(state, LUA_GLOBALSINDEX, "debug");
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        return 1;
    }
    lua_getfield(state, -1, "traceback");
    if (!lua_isfunction(state, -1)) {
        lua_pop(state, 2);
        return 1;
    }
    lua_pushvalue(state, 1);
    lua_pushinteger(state, 2);
    lua_call(state, 2, 1);
    return 1;
}

std::string ErrorText(lua_State* state) {
    const char* message = lua_tostring(state, -1);
    return message ? message : "(error object is not a string)";
}

// Standard input is content as a script file is, and has its limit: one byte more than the
// limit shows that it is larger. reason says why nothing was read.
std::optional<std::string> ReadAll(std::FILE* file, std::string& reason) {
    std::string code;
    char block[8192];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        code.append(block, got);
        if (code.size() > tonwerk::platform::kWholeFileLimit) {
            tonwerk::platform::WholeFile tooLarge;
            tooLarge.status = tonwerk::platform::ReadStatus::TooLarge;
            reason = tonwerk::platform::ReadStatusText(tooLarge);
            return std::nullopt;
        }
    }
    if (std::ferror(file)) {
        reason = std::strerror(errno);
        return std::nullopt;
    }
    return code;
}

// The script file, by the rules of play-file: a relative path from the root folder when it
// is there, else from the folder the tool was started in; an absolute path as it is.
std::string FindScript(const std::string& script, const Invocation& invocation) {
    const fs::path given(script);
    if (given.is_absolute() || !invocation.root) return script;
    std::error_code error;
    const fs::path fromRoot = fs::path(*invocation.root) / given;
    return fs::is_regular_file(fromRoot, error) ? fromRoot.string() : script;
}

// Runs one chunk under the traceback handler; false with the error reported.
bool RunChunk(lua_State* state, const std::string& code, const std::string& chunkName, int arguments,
              const Invocation& invocation, int& exitCode) {
    lua_pushcfunction(state, Traceback);
    const int handler = lua_gettop(state);
    int status = luaL_loadbuffer(state, code.data(), code.size(), chunkName.c_str());
    if (status == 0) {
        for (int i = 1; i <= arguments; ++i) {
            lua_pushstring(state, invocation.arguments[static_cast<std::size_t>(i)].c_str());
        }
        status = lua_pcall(state, arguments, 0, handler);
    }
    if (status != 0) {
        exitCode = Failure(ErrorText(state));
        lua_settop(state, 0);
        return false;
    }
    lua_settop(state, 0);
    return true;
}

int RunScript(const Subcommand&, const Invocation& invocation) {
    // Read before --root changes the folder; errors still name the script as the user gave it.
    std::optional<std::string> code;
    std::string chunkName;
    std::string scriptPath;  // from the start folder, to tell it from --out
    const bool hasScript = !invocation.arguments.empty();
    if (hasScript) {
        const std::string& script = invocation.arguments[0];
        if (script == "-") {
            std::string reason;
            code = ReadAll(stdin, reason);
            chunkName = "=stdin";
            if (!code) return Failure("cannot read the script from standard input: " + reason);
        } else {
            std::error_code error;
            scriptPath = fs::absolute(FindScript(script, invocation), error).string();
            const tonwerk::platform::WholeFile file = tonwerk::platform::ReadWholeFile(FindScript(script, invocation));
            if (file.status == tonwerk::platform::ReadStatus::NotFound)
                return Failure("cannot open " + script + ": " + tonwerk::platform::ReadStatusText(file));
            if (file.status != tonwerk::platform::ReadStatus::Ok)
                return Failure("cannot read " + script + ": " + tonwerk::platform::ReadStatusText(file));
            code = file.bytes;
            chunkName = "@" + script;
        }
    }

    int exitCode = ExitOk;
    std::unique_ptr<Host> host = Host::Open(invocation, exitCode);
    if (!host) return exitCode;
    if (!scriptPath.empty() && !host->KeepsInputs({scriptPath}, exitCode)) return exitCode;
    lua_State* state = host->State();
    ExplainPlayCalls(*host);

    // The script's arguments, as lua.c gives them: the table arg (arg[0] the script) and "...".
    const int extra = hasScript ? static_cast<int>(invocation.arguments.size()) - 1 : 0;
    lua_createtable(state, extra, 1);
    for (int i = 0; hasScript && i <= extra; ++i) {
        lua_pushstring(state, invocation.arguments[static_cast<std::size_t>(i)].c_str());
        lua_rawseti(state, -2, i);
    }
    lua_setglobal(state, "arg");

    // As lua.c: each -e chunk first, in order, then the script; the first error ends the run.
    bool ok = true;
    for (const std::string& chunk : invocation.code) {
        ok = RunChunk(state, chunk, "=(command line)", 0, invocation, exitCode);
        if (!ok) break;
    }
    if (ok && code) RunChunk(state, *code, chunkName, extra, invocation, exitCode);
    // Sounds that the script started before an error still play to their end.
    const int started = host->Finish();
    if (host->OutputFailed()) return ExitFailure;
    if (started == 0 && exitCode == ExitOk && !invocation.quiet) std::fprintf(stderr, "No sound was played.\n");
    return exitCode;
}

}  // namespace

const Subcommand kRunCommand = {
    "run",
    "SCRIPT.lua [ARG...]",
    "Run a Lua vehicle script with the six functions as globals.",
    "\nThe script runs as in the simulator: from the root folder, with Lua's standard\n"
    "libraries and merrow_PlaySoundFile, merrow_PlaySingleSoundFile,\n"
    "merrow_ExistsSoundFile, merrow_GetNumOfPlayIndices, merrow_GetMaxPlayIndex and\n"
    "merrow_GetSoundFileNameOfSlot of the chosen release. SCRIPT.lua is taken from the\n"
    "root folder when it is there, else from the folder the tool was started in, as\n"
    "play-file takes its PATH; '-' reads the script from standard input (at most\n"
    "16 MiB, as a script file). -e CODE runs CODE first (as lua5.1 -e does); with -e\n"
    "the script may be left out. Options go before SCRIPT.lua: every word after it is\n"
    "an ARG, in the table arg and in '...', as lua5.1 gives them.\n"
    "The tool waits until every sound the script started has played. A call that\n"
    "plays nothing (a misspelt folder, a missing index, a wrong number of arguments)\n"
    "is explained with its file:line. A Lua error is shown with its place and a\n"
    "traceback (exit 1).",
    {"--release", "--root", "--out", "-e", "--quiet"},
    1,
    kUnlimited,
    RunScript,
    /*firstArgumentEndsOptions=*/true,
};

}  // namespace tonwerk::tool
