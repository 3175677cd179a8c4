/*
 * Runs Lua code in an interpreter as a child process and collects its output and the way it ended.
 * RunLua puts the code in a temporary script, prepares arguments and environment before the fork,
 * reads both output pipes until they close or the deadline passes, and then reaps the child. The
 * remaining functions supply paths and pieces of Lua source for such scripts, or turn a result
 * into text for a failure message. On Windows only these helpers are compiled here.
 */
#include "tests/support/lua_interpreter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#ifndef _WIN32  // lua_interpreter_windows.cpp starts the child there
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace tonwerk::testing {

#ifndef _WIN32
namespace {

// Owns the temporary script. The destructor removes the file, so the object must outlive the child
// that reads it. path stays empty when no file was made, and ok becomes true only once the whole
// code is written.
class ScriptFile {
public:
    explicit ScriptFile(std::string_view code) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tonwerk-lua-XXXXXX.lua";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        // mkstemps fills in the X's in place, hence the writable, terminated copy; 4 is the length
        // of the ".lua" it must leave alone.
        int fd = mkstemps(name.data(), 4);
        if (fd < 0) return;
        path.assign(name.data());
        std::size_t written = 0;
        while (written < code.size()) {
            ssize_t n = write(fd, code.data() + written, code.size() - written);
            // write may be interrupted or take only part of the code. The loop resumes at written,
            // and another failure ends it early, which leaves ok false.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        close(fd);
        ok = written == code.size();
    }
    ~ScriptFile() {
        if (!path.empty()) unlink(path.c_str());
    }
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;

    bool ok = false;
    std::string path;
};

void SetVariable(std::vector<std::string>& environment, const std::string& key, const std::string& value) {
    // The '=' belongs to the prefix so that a key matches only its whole name: HOME must not
    // replace an entry such as HOMEPAGE=x.
    const std::string prefix = key + "=";
    for (auto& entry : environment) {
        if (entry.compare(0, prefix.size(), prefix) == 0) {
            entry = prefix + value;
            return;
        }
    }
    environment.push_back(prefix + value);
}

std::string GetVariable(const std::vector<std::string>& environment, const std::string& key) {
    const std::string prefix = key + "=";
    for (const auto& entry : environment)
        if (entry.compare(0, prefix.size(), prefix) == 0) return entry.substr(prefix.size());
    return {};
}

std::vector<std::string> ChildEnvironment(const InterpreterOptions& options) {
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) environment.emplace_back(*entry);

    const std::string preload = TONWERK_INTERPRETER_PRELOAD;
    if (!preload.empty()) {
        // The sanitizer runtimes must come first; the interpreter's own leaks are not ours.
        std::string existing = GetVariable(environment, "LD_PRELOAD");
        SetVariable(environment, "LD_PRELOAD", existing.empty() ? preload : preload + ":" + existing);
        std::string asan = GetVariable(environment, "ASAN_OPTIONS");
        // The sanitizer reads its options from left to right, so the appended value overrides an
        // earlier detect_leaks=1.
        SetVariable(environment, "ASAN_OPTIONS", asan.empty() ? "detect_leaks=0" : asan + ":detect_leaks=0");
    }
    // Applied last, so a value from the caller replaces both an inherited one and the preload
    // settings above.
    for (const auto& [key, value] : options.environment) SetVariable(environment, key, value);
    return environment;
}

// The pointers lead into texts, which must stay alive and unchanged until execve has read them.
// The closing null marks the end of the array.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace
#endif

const char* InterpreterPath(Interpreter interpreter) {
    return interpreter == Interpreter::Lua51 ? TONWERK_LUA51 : TONWERK_LUAJIT;
}

const char* InterpreterName(Interpreter interpreter) { return interpreter == Interpreter::Lua51 ? "lua5.1" : "luajit"; }

#ifndef _WIN32

InterpreterResult RunLua(Interpreter interpreter, std::string_view code, const InterpreterOptions& options) {
    InterpreterResult result;
    ScriptFile script(code);
    if (!script.ok) {
        result.err = "cannot write the script file";
        return result;
    }

    // Everything that allocates memory is done before the fork; in the child, another thread's
    // lock on the heap could stay held for ever.
    std::vector<std::string> arguments{InterpreterPath(interpreter), script.path};
    std::vector<std::string> environment = ChildEnvironment(options);
    std::vector<char*> argv = Pointers(arguments);
    std::vector<char*> envp = Pointers(environment);
    const char* directory = options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();

    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps these descriptors out of programs that other threads start, where a
    // stray write end would hold back the end of file. dup2 clears the flag on its copies, so the
    // interpreter still gets its standard streams.
    if (pipe2(outPipe, O_CLOEXEC) != 0) return result;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);

    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec: the test process has threads.
        if (devNull >= 0) dup2(devNull, STDIN_FILENO);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        if (directory && chdir(directory) != 0) {
            static const char message[] = "cannot change to the working directory\n";
            (void)!write(STDERR_FILENO, message, sizeof message - 1);
            _exit(126);
        }
        execve(argv[0], argv.data(), envp.data());
        static const char message[] = "cannot run the interpreter\n";
        (void)!write(STDERR_FILENO, message, sizeof message - 1);
        _exit(127);
    }
    if (devNull >= 0) close(devNull);
    // The parent must give up its write ends, or the reads below would never see the end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }
    // Set once the fork has succeeded: a child that cannot change folder or run the interpreter
    // still counts as started, and ends with 126 or 127 and a message in err.
    result.started = true;

    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    // Both pipes are watched together. Draining one first could hang, with the child blocked on
    // the other once that is full.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int openPipes = 2;
    while (openPipes > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        int ready = poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        for (int i = 0; i < 2; ++i) {
            // A closed pipe may report only POLLHUP, so any event leads to a read, whose result of
            // 0 then closes this side.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll skips negative descriptors, and so does the clean-up after the loop.
                fds[i].fd = -1;
                --openPipes;
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0) close(fd.fd);

    int status = 0;
    // Reaps the child after every way out of the loop, so none is left as a zombie. After a
    // timeout the status normally shows SIGKILL.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}
#endif

std::string LuaLiteral(std::string_view text) {
    // Level 0 is avoided: Lua 5.1 rejects "[[" inside [[...]].
    std::string level = "=";
    while (text.find("]" + level + "]") != std::string_view::npos) level += "=";
    // The newline after the opening bracket is dropped by Lua, so a leading one in text survives.
    return "[" + level + "[\n" + std::string(text) + "]" + level + "]";
}

std::string Release13Module() {
    return std::string(TONWERK_BUILD_DIR) + "/release13/merrow_Tonwerk" TONWERK_MODULE_SUFFIX;
}
std::string Release14Module() {
    return std::string(TONWERK_BUILD_DIR) + "/release14/merrow_Tonwerk" TONWERK_MODULE_SUFFIX;
}

// The first character of package.config is the folder separator, which tells Windows apart. There
// os.clock follows elapsed time, so a busy loop serves; elsewhere it counts processor time, so the
// script calls sleep.
const char* const kLuaPause = R"lua(local function pause(seconds)
  if package.config:sub(1, 1) == "\\" then
    local deadline = os.clock() + seconds
    repeat until os.clock() >= deadline
  else
    os.execute("sleep " .. seconds)
  end
end
)lua";

// The name serves as both the exported symbol and the Lua local, so it must be a valid identifier.
// When loadlib fails it returns nil and a message, which assert raises as the script's error.
std::string LoadFunctionCode(const std::string& module, const std::string& name) {
    return "local " + name + " = assert(package.loadlib(" + LuaLiteral(module) + ", \"" + name + "\"))\n";
}

std::string Describe(const InterpreterResult& result) {
    std::ostringstream text;
    if (!result.started)
        text << "not started";
    else if (result.timedOut)
        text << "killed after the timeout";
    else if (result.exited)
        text << "exit code " << result.exitCode;
    else
#ifdef _WIN32
        text << "ended without an exit code";
#else
        text << "signal " << result.signal << " (" << strsignal(result.signal) << ")";
#endif
    text << "\n--- stdout ---\n" << result.out << "\n--- stderr ---\n" << result.err;
    return text.str();
}

}  // namespace tonwerk::testing
