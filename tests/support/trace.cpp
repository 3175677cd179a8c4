/*
 * Turns the lines of an audio trace into events. ReadTrace gets the lines from ReadLines and
 * passes them to ParseTrace, which splits each one at whitespace through ParseTraceLine and keeps
 * the events of the wanted kind. The Lua text does its own counting inside a script.
 */
#include "tests/support/trace.h"

#include <cstdlib>
#include <sstream>
#include <utility>

#include "tests/support/files.h"

namespace tonwerk::testing {

TraceEvent ParseTraceLine(const std::string& line) {
    std::istringstream words(line);
    std::string ms;
    TraceEvent event;
    words >> ms >> event.kind;
    // A first word without leading digits gives 0; nothing is reported.
    event.ms = std::strtoull(ms.c_str(), nullptr, 10);
    for (std::string field; words >> field;) event.fields.push_back(field);
    return event;
}

std::vector<TraceEvent> ParseTrace(const std::vector<std::string>& lines, std::string_view kind) {
    std::vector<TraceEvent> events;
    for (const std::string& line : lines) {
        TraceEvent event = ParseTraceLine(line);
        if (kind.empty() || event.kind == kind) events.push_back(std::move(event));
    }
    return events;
}

std::vector<TraceEvent> ReadTrace(const std::string& path, std::string_view kind) {
    return ParseTrace(ReadLines(path), kind);
}

const char* const kLuaTraceCount = R"(
local function count(kind)
  local f = io.open(trace)
  if not f then return 0 end
  local n = 0
  for line in f:lines() do
    if line:find(" " .. kind .. " ", 1, true) then n = n + 1 end
  end
  f:close()
  return n
end
)";

}  // namespace tonwerk::testing
