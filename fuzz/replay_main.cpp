// The regression runner: feeds files to a target's entry function without libFuzzer, so the
// normal build and its tests run every input that ever failed.
//   fuzz_replay_<target> FILE_OR_FOLDER...
// A folder stands for the regular files directly in it. Like libFuzzer's -malloc_limit_mb, a
// single allocation above the limit (TONWERK_FUZZ_MALLOC_LIMIT_MB, default 512) is a finding:
// the runner aborts, naming the input, instead of letting a size from the file swell the process.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/regression_file.h"

// Clang's ThreadSanitizer links its own operator new and delete statically, so they cannot be
// replaced there; that build runs the inputs without the allocation limit (the others keep it).
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TONWERK_RUNTIME_OWNS_NEW 1
#endif
#endif

namespace {

const char* currentInput = "(none)";

#ifndef TONWERK_RUNTIME_OWNS_NEW
std::size_t MallocLimit() {
    static const std::size_t limit = [] {
        const char* text = std::getenv("TONWERK_FUZZ_MALLOC_LIMIT_MB");
        const unsigned long megabytes = text != nullptr ? std::strtoul(text, nullptr, 10) : 512;
        return static_cast<std::size_t>(megabytes == 0 ? 512 : megabytes) << 20;
    }();
    return limit;
}

void* Allocate(std::size_t size) {
    if (size > MallocLimit()) {
        std::fprintf(stderr, "fuzz replay: %s: one allocation of %zu bytes is above the limit of %zu MiB\n",
                     currentInput, size, MallocLimit() >> 20);
        std::abort();
    }
    return std::malloc(size == 0 ? 1 : size);
}
#endif

}  // namespace

#ifndef TONWERK_RUNTIME_OWNS_NEW
// Every form the code under test may use, so that each allocation passes the limit and
// every block is freed by the allocator that made it.
void* operator new(std::size_t size) {
    void* block = Allocate(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
#endif

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
        return 2;
    }
    // All names first: a target works in a scratch folder of its own from its first input on.
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i)
        for (const std::string& file : tonwerk::fuzz::RegressionFiles(argv[i]))
            files.push_back(std::filesystem::absolute(file).string());
    std::size_t ran = 0;
    {
        for (const std::string& file : files) {
            const std::optional<std::vector<std::uint8_t>> input = tonwerk::fuzz::ReadRegressionFile(file);
            if (!input) {
                std::fprintf(stderr, "fuzz replay: %s: cannot be read as an input\n", file.c_str());
                return 1;
            }
            currentInput = file.c_str();
            std::fprintf(stderr, "fuzz replay: %s (%zu bytes)\n", file.c_str(), input->size());
            LLVMFuzzerTestOneInput(input->data(), input->size());
            ++ran;
        }
    }
    currentInput = "(none)";
    if (ran == 0) {
        std::fprintf(stderr, "fuzz replay: no input found\n");
        return 1;
    }
    std::printf("fuzz replay: %zu inputs ran without a fault\n", ran);
    return 0;
}
