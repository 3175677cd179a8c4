#include "platform/audio/faults.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tonwerk::audio::detail {

bool ParseOp(std::string_view name, Op* op) {
    static constexpr std::string_view names[OpCount] = {"create", "initialize", "mastering",
                                                        "source", "submit",     "start"};
    for (int i = 0; i < OpCount; ++i) {
        if (names[i] == name) {
            *op = static_cast<Op>(i);
            return true;
        }
    }
    return false;
}

void ParseFaults(std::string_view rest, Faults* faults) {
    auto ignored = [](std::string_view item) {
        std::fprintf(stderr, "tonwerk audio: TONWERK_AUDIO_FAIL entry \"%.*s\" ignored\n",
                     static_cast<int>(item.size()), item.data());
    };
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const std::size_t eq = item.find('=');
        Op op;
        if (eq == std::string_view::npos || !ParseOp(item.substr(0, eq), &op)) {
            ignored(item);
            continue;
        }
        const std::string code(item.substr(eq + 1));
        char* end = nullptr;
        // 64 bits everywhere: Windows' unsigned long has 32, where a longer code would read as the
        // largest one instead of being refused.
        const unsigned long long value = std::strtoull(code.c_str(), &end, 0);
        // Only a failure code can make the operation fail; anything else would have it return
        // success without doing its work.
        const bool failure = value <= 0xFFFFFFFFull && FAILED(static_cast<HRESULT>(static_cast<std::uint32_t>(value)));
        if (code.empty() || *end != '\0' || code[0] == '-' || !failure) {
            ignored(item);
            continue;
        }
        faults->set[op] = true;
        faults->code[op] = static_cast<HRESULT>(static_cast<std::uint32_t>(value));
    }
}

HRESULT FaultFor(const Faults& control, const Faults& environment, Op op) {
    if (control.set[op]) return control.code[op];
    if (environment.set[op]) return environment.code[op];
    return S_OK;
}

}  // namespace tonwerk::audio::detail
