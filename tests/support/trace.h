// The audio trace read back: one event a line, "<ms> <kind> <fields...>", from a trace file or
// from the test backend's event list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tonwerk::testing {

struct TraceEvent {
    std::uint64_t ms = 0;
    std::string kind;                 // "engine", "voice", "submit", ...
    std::vector<std::string> fields;  // after the kind: ids first
};

TraceEvent ParseTraceLine(const std::string& line);

// The events of the lines, or only those of one kind.
std::vector<TraceEvent> ParseTrace(const std::vector<std::string>& lines, std::string_view kind = {});

// The events in a trace file (none when there is no file), or only those of one kind.
std::vector<TraceEvent> ReadTrace(const std::string& path, std::string_view kind = {});

// Lua code for a script that has the trace file's path in the local `trace`: defines
// count(kind), the number of events of that kind in the file right now.
extern const char* const kLuaTraceCount;

}  // namespace tonwerk::testing
