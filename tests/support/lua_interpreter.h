// Runs Lua code in the stock lua5.1 or luajit interpreter as a child process, the way a user
// would load one of the modules into it. In the sanitizer build the sanitizer runtimes are
// preloaded into the interpreter (with leak detection off for the interpreter itself).
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tonwerk::testing {

enum class Interpreter { Lua51, LuaJIT };

// Both interpreters, for parameterised tests. Windows has the stock Lua 5.1 only: Debian's
// sources build no LuaJIT for it.
#ifdef _WIN32
inline constexpr Interpreter kInterpreters[] = {Interpreter::Lua51};
#else
inline constexpr Interpreter kInterpreters[] = {Interpreter::Lua51, Interpreter::LuaJIT};
#endif

const char* InterpreterPath(Interpreter interpreter);
const char* InterpreterName(Interpreter interpreter);  // "lua5.1", "luajit": for test names

struct InterpreterOptions {
    std::string workingDirectory;                                  // empty: the test's current directory
    std::vector<std::pair<std::string, std::string>> environment;  // set or replaced
    std::chrono::seconds timeout{60};                              // then the child is killed
};

struct InterpreterResult {
    bool started = false;   // false: the interpreter could not be run at all
    bool timedOut = false;  // killed after the timeout
    bool exited = false;    // ended by exit (exitCode valid), else by a signal
    int exitCode = -1;
    int signal = 0;   // the signal that ended it, when not exited
    std::string out;  // standard output
    std::string err;  // standard error

    bool Succeeded() const { return started && !timedOut && exited && exitCode == 0; }
};

// Runs code (a Lua chunk, written to a temporary script file) in the interpreter.
InterpreterResult RunLua(Interpreter interpreter, std::string_view code, const InterpreterOptions& options = {});

// A Lua long-bracket literal holding text unchanged (paths, code): [==[text]==].
std::string LuaLiteral(std::string_view text);

// The module of a release in the build: TONWERK_BUILD_DIR "/release13/merrow_Tonwerk.so"
// (".dll" on Windows).
std::string Release13Module();
std::string Release14Module();

// Lua code that defines the local `name` as the function exported by module, and fails the
// script with a clear message when it cannot be loaded:
//   local merrow_PlaySingleSoundFile = assert(package.loadlib(..., "merrow_PlaySingleSoundFile"))
std::string LoadFunctionCode(const std::string& module, const std::string& name);

// Lua code that defines the local pause(seconds): the shell's sleep, or on Windows (which has
// none) a wait on the interpreter's clock.
extern const char* const kLuaPause;

// For test failures: the exit state and both output streams.
std::string Describe(const InterpreterResult& result);

}  // namespace tonwerk::testing
