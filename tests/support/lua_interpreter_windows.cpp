// RunLua on Windows: the stock lua.exe as a child process with CreateProcessW, its output read
// through pipes by a thread each, so that a full pipe never holds the child.
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "tests/support/lua_interpreter.h"

namespace tonwerk::testing {

namespace {

// UTF-8 to UTF-16 in two calls: the first, without a buffer, returns the length needed, the second
// fills the string. The explicit length keeps a terminator out of the result.
std::wstring Wide(std::string_view text) {
    // MultiByteToWideChar treats a length of zero as an error.
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// One argument of a command line, quoted as the C runtime reads it back.
std::wstring Quoted(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    // A run of backslashes is held back until the next character is known, because only a run
    // before a quote needs escaping.
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote the run is doubled and one more escapes the quote: \" becomes \\\".
        // Before any other character it stays as it is, so C:\x is unchanged.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// The parent's environment with the options' variables set or replaced, as a sorted block.
std::wstring EnvironmentBlock(const InterpreterOptions& options) {
    // Windows ignores case in variable names, so the map key is upper-case: an option "Path"
    // replaces the parent's "PATH". The entry keeps its own spelling.
    auto upper = [](std::wstring text) {
        for (auto& c : text) c = static_cast<wchar_t>(towupper(c));
        return text;
    };
    std::map<std::wstring, std::wstring> variables;  // by upper-case name
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
            const std::wstring text = entry;
            // The search starts at 1 because Windows keeps entries such as "=C:=C:\dir", whose
            // names begin with an equals sign.
            const std::size_t equals = text.find(L'=', 1);
            if (equals == std::wstring::npos) continue;
            variables[upper(text.substr(0, equals))] = text;
        }
        FreeEnvironmentStringsW(block);
    }
    for (const auto& [key, value] : options.environment) variables[upper(Wide(key))] = Wide(key) + L"=" + Wide(value);
    std::wstring result;
    for (const auto& [name, entry] : variables) {
        result += entry;
        result += L'\0';
    }
    // Each entry ends with its own null; this further one ends the block.
    result += L'\0';
    return result;
}

// The child's C runtime writes "\r\n" for each "\n" of its text-mode streams; tests compare
// lines as the Linux interpreters print them.
void Drain(HANDLE pipe, std::string* sink) {
    // Runs on a thread of its own and owns the pipe. The loop ends once all write handles of the
    // pipe are closed, and the caller must join the thread before it reads the sink.
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) sink->append(buffer, n);
    CloseHandle(pipe);
    // Line ends are folded only after the whole stream is in, so a "\r\n" split between two reads
    // is still found. A lone "\r" stays.
    std::string lines;
    for (std::size_t i = 0; i < sink->size(); ++i)
        if (!((*sink)[i] == '\r' && i + 1 < sink->size() && (*sink)[i + 1] == '\n')) lines += (*sink)[i];
    sink->swap(lines);
}

}  // namespace

// Writes the code to a script file, starts the child on it, drains both streams while it waits,
// then collects the exit state. Failures before the start come back with started false and the
// reason in err.
InterpreterResult RunLua(Interpreter interpreter, std::string_view code, const InterpreterOptions& options) {
    InterpreterResult result;
    const char* program = InterpreterPath(interpreter);
    if (!program || !*program) {
        result.err = "no such interpreter in the Windows build";
        return result;
    }
    std::error_code error;
    std::random_device random;
    const std::filesystem::path script =
        std::filesystem::temp_directory_path(error) / ("tonwerk-lua-" + std::to_string(random()) + ".lua");
    {
        // Binary mode keeps the chunk's bytes as given, and the scope closes the file before the
        // interpreter opens it.
        std::ofstream file(script, std::ios::binary);
        file.write(code.data(), static_cast<std::streamsize>(code.size()));
        if (!file) {
            result.err = "cannot write the script file";
            return result;
        }
    }

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    CreatePipe(&outRead, &outWrite, &inherit, 0);
    CreatePipe(&errRead, &errWrite, &inherit, 0);
    // The pipes are created inheritable for the sake of their write ends; the read ends stay with
    // the parent.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    // With NUL as its standard input, a script that reads gets end of file at once instead of
    // waiting.
    HANDLE input =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    // CreateProcessW gets no application name, so it takes the program from this line, and the
    // quotes keep paths with spaces whole. It may write to the buffer, hence the non-const string.
    std::wstring commandLine = Quoted(Wide(program)) + L" " + Quoted(script.wstring());
    std::wstring environment = EnvironmentBlock(options);
    const std::wstring directory = Wide(options.workingDirectory);
    PROCESS_INFORMATION process{};
    // Wine now and then refuses a start while many processes start at once: a few tries.
    BOOL started = FALSE;
    DWORD why = 0;
    // Five tries with 200 ms before each but the first: at most 800 ms of sleep.
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0) Sleep(200);
        started =
            CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                           environment.data(), directory.empty() ? nullptr : directory.c_str(), &startup, &process);
        if (!started) why = GetLastError();
    }
    // The parent's write ends must be closed before the drains are joined, or ReadFile would never
    // see the end of the stream.
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    if (!started) {
        CloseHandle(outRead);
        CloseHandle(errRead);
        std::filesystem::remove(script, error);
        result.err = "cannot run the interpreter (error " + std::to_string(why) + ")";
        return result;
    }
    result.started = true;
    std::thread outThread(Drain, outRead, &result.out);
    std::thread errThread(Drain, errRead, &result.err);
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(options.timeout).count();
    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(milliseconds)) == WAIT_TIMEOUT) {
        result.timedOut = true;
        TerminateProcess(process.hProcess, 137);
        // TerminateProcess returns before the process is gone; this wait lets the cleanup below
        // find it ended.
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    outThread.join();
    errThread.join();
    DWORD exitCode = 0;
    // After a timeout exited stays false, so the code given to TerminateProcess is not reported.
    if (!result.timedOut && GetExitCodeProcess(process.hProcess, &exitCode)) {
        result.exited = true;
        // Codes above the int range turn negative: 0xC0000005, an access violation, reads as
        // -1073741819.
        result.exitCode = static_cast<int>(exitCode);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::filesystem::remove(script, error);
    return result;
}

}  // namespace tonwerk::testing
#endif
