// tonwerk run SCRIPT.lua [ARG...]: runs a vehicle script as the simulator would, with the six
// functions as globals, and reports an error the way lua.c does.

#include <lua.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "tools/tonwerk/host.h"
#include "tools/tonwerk/options.h"

namespace tonwerk::tool {
namespace {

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

int RunScript(const Subcommand&, const Invocation& invocation) {
    const std::string& script = invocation.arguments[0];
    // Read before --root changes the folder; errors still name the script as the user gave it.
    const tonwerk::platform::WholeFile file = tonwerk::platform::ReadWholeFile(script);
    if (file.status == tonwerk::platform::ReadStatus::NotFound)
        return Failure("cannot open " + script + ": " + tonwerk::platform::ReadStatusText(file));
    if (file.status != tonwerk::platform::ReadStatus::Ok)
        return Failure("cannot read " + script + ": " + tonwerk::platform::ReadStatusText(file));
    const std::string& code = file.bytes;

    int exitCode = ExitOk;
    std::unique_ptr<Host> host = Host::Open(invocation, exitCode);
    if (!host) return exitCode;
    lua_State* state = host->State();

    // The script's arguments, as lua.c gives them: the table arg (arg[0] the script) and "...".
    const int extra = static_cast<int>(invocation.arguments.size()) - 1;
    lua_createtable(state, extra, 1);
    for (int i = 0; i <= extra; ++i) {
        lua_pushstring(state, invocation.arguments[static_cast<std::size_t>(i)].c_str());
        lua_rawseti(state, -2, i);
    }
    lua_setglobal(state, "arg");

    lua_pushcfunction(state, Traceback);
    const int handler = lua_gettop(state);
    const std::string chunkName = "@" + script;
    int status = luaL_loadbuffer(state, code.data(), code.size(), chunkName.c_str());
    if (status == 0) {
        for (int i = 1; i <= extra; ++i) lua_pushstring(state, invocation.arguments[static_cast<std::size_t>(i)].c_str());
        status = lua_pcall(state, extra, 0, handler);
    }
    if (status != 0) {
        exitCode = Failure(ErrorText(state));
        lua_settop(state, 0);
    }
    // Sounds that the script started before an error still play to their end.
    const int started = host->Finish();
    if (host->OutputFailed()) return ExitFailure;
    if (started == 0 && exitCode == ExitOk) std::fprintf(stderr, "No sound was played.\n");
    return exitCode;
}

}  // namespace

const Subcommand RunCommand = {
    "run",
    "SCRIPT.lua [ARG...]",
    "Run a Lua vehicle script with the six functions as globals.",
    "\nThe script runs as in the simulator: from the root folder, with Lua's standard libraries\n"
    "and merrow_PlaySoundFile, merrow_PlaySingleSoundFile, merrow_ExistsSoundFile,\n"
    "merrow_GetNumOfPlayIndices, merrow_GetMaxPlayIndex and merrow_GetSoundFileNameOfSlot of\n"
    "the chosen release. SCRIPT.lua is found from the folder the tool was started in; its\n"
    "ARGs are in the table arg and in '...'. The tool waits until every sound the script\n"
    "started has played. A Lua error is shown with its place and a traceback (exit 1).",
    {"--release", "--root", "--out"},
    1,
    Unlimited,
    RunScript,
};

}  // namespace tonwerk::tool
