// Both delivered modules driven from the stock interpreters: an Assets tree in a temporary
// folder with short sound files that each have a sample rate of their own (so a trace's voice
// line names the file it played), Lua helpers that wait for the playback, and readers for the
// trace and the release 1.4 debug log.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/lua_interpreter.h"
#include "tests/support/md5.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trace.h"
#include "tools/soundgen/soundgen.h"

namespace tonwerk::testing {

namespace sg = tonwerk::soundgen;

inline const char* const kFilesFolder = "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Files/";
inline const char* const kPlayFolder = "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/";
inline const char* const kQueryFolder = "Assets/Merrow/Tonwerk/Loco/Horn/";
inline const char* const kLogFile = "Assets/Pellmore/Tonwerk/merrow_Tonwerk.Debug.txt";

struct SoundFile {
    const char* name;  // in kFilesFolder, UTF-8
    std::uint32_t rate;
    bool ogg;
};

// "h€rn.ogg" is what release 1.3 opens; release 1.4 narrows the euro sign to a question mark
// and opens "h?rn.ogg" instead. WAV files are opened by their full name in both.
inline const SoundFile kSoundFiles[] = {
    {"a.wav", 8000, false},
    {"b.wav", 11025, false},
    {"c.wav", 12000, false},
    {"pre.wav", 16000, false},
    {"attr.wav", 22050, false},
    {"child.wav", 24000, false},
    {"horn.WAV", 32000, false},
    {"h\xE2\x82\xACrn.wav", 9000, false},
    {"h\xE2\x82\xACrn.ogg", 44100, true},
    {"h?rn.ogg", 48000, true},
};

inline sg::Tone ToneOf(const SoundFile& file) {
    sg::Tone tone;
    tone.rate = file.rate;
    tone.seconds = 0.04;
    return tone;
}

inline void WriteSoundFiles(const tonwerk::testing::TempDir& dir, const std::string& folder = kFilesFolder) {
    for (const SoundFile& file : kSoundFiles) {
#ifdef _WIN32
        if (std::string(file.name).find('?') != std::string::npos) continue;  // no such name on Windows
#endif
        const sg::Bytes bytes = file.ogg ? sg::ToneOgg(ToneOf(file)) : sg::PcmWav(ToneOf(file));
        ASSERT_FALSE(bytes.empty()) << file.name;
        dir.Write(folder + file.name, std::string(bytes.begin(), bytes.end()));
    }
}

// Lua helpers for a script whose current directory holds Assets:
//   settle()     waits until every engine made so far has been released, seen stable for a
//                while (a 1.3 playback thread makes its engine after the call returns)
//   play(f, ...) calls f, fails the script when it returns a value, then settles
//   show(...)    prints the number of values and the first one
//   logLines()   the number of lines in the debug log right now
inline std::string LuaHelpers(const std::string& trace) {
    return "local trace = " + tonwerk::testing::LuaLiteral(trace) + "\n" +
           "local FILES = " + tonwerk::testing::LuaLiteral(kFilesFolder) + "\n" +
           "local LOG = " + tonwerk::testing::LuaLiteral(kLogFile) + "\n" + tonwerk::testing::kLuaTraceCount +
           tonwerk::testing::kLuaPause +
           R"(local function settle()
  local deadline = os.time() + 30
  local stable = 0
  while stable < 3 do
    if os.time() > deadline then error("playback did not end") end
    pause(0.05)
    if count("release") >= count("engine") then stable = stable + 1 else stable = 0 end
  end
end
local function play(f, ...)
  local n = select('#', f(...))
  if n ~= 0 then error("a play function returned " .. n .. " values") end
  settle()
end
local function show(...)
  print(select('#', ...), tostring((...)))
end
local function logLines()
  local f = io.open(LOG, "rb")
  if not f then return 0 end
  local text = f:read("*a")
  f:close()
  local n = 0
  for _ in text:gmatch("\n") do n = n + 1 end
  return n
end
)";
}

// Release 1.3's message boxes, as regular expressions for the lines they leave on standard
// error (no caption). Its WAV reader shows two boxes for every file it loads.
inline std::string WavBoxes(int files) {
    std::string boxes;
    for (int i = 0; i < files; ++i)
        boxes +=
            "merrow_Tonwerk: Setting audio data\\.\\.\\.\n"
            "merrow_Tonwerk: Finished audio data\\.\\.\\.\n";
    return boxes;
}
inline std::string PlaySoundFileBox(int count) {
    return "merrow_Tonwerk: Invalid arg num\\. Requested 4 or 5 and got " + std::to_string(count) + "\\.\n";
}
// The single-file message's wording is free; it has to name the count received.
inline std::string SingleFileBox(int count) {
    return "merrow_Tonwerk: [^\n]*[^0-9\n]" + std::to_string(count) + "([^0-9\n][^\n]*)?\n";
}

// What the trace shows: the files whose voices were made, in order. Every voice must also have
// been started, ended and destroyed, and a WAV file's buffer must be its samples unchanged.
struct Played {
    std::vector<std::string> files;
    std::vector<std::string> engines;  // engine id of each voice
};

inline Played ReadPlayed(const std::string& trace) {
    std::map<std::string, const SoundFile*> byRate;
    for (const SoundFile& file : kSoundFiles) byRate[std::to_string(file.rate)] = &file;
    Played played;
    std::map<std::string, const SoundFile*> voices;  // voice id -> file
    std::map<std::string, int> stages;               // voice id -> start, end and destroy seen
    for (const tonwerk::testing::TraceEvent& event : tonwerk::testing::ReadTrace(trace)) {
        if (event.fields.empty()) continue;
        const std::string& id = event.fields[0];
        if (event.kind == "voice" && event.fields.size() >= 6) {
            auto found = byRate.find(event.fields[4]);
            played.files.push_back(found == byRate.end() ? "rate " + event.fields[4] : found->second->name);
            played.engines.push_back(event.fields[1]);
            voices[id] = found == byRate.end() ? nullptr : found->second;
        } else if (event.kind == "submit" && event.fields.size() >= 3) {
            const SoundFile* file = voices[id];
            if (file && !file->ogg) {
                const sg::Bytes pcm = sg::TonePcm(ToneOf(*file));
                EXPECT_EQ(event.fields[1], std::to_string(pcm.size())) << file->name;
                EXPECT_EQ(event.fields[2], tonwerk::testing::Md5Hex(pcm)) << file->name;
            }
        } else if (event.kind == "start" || event.kind == "end" || event.kind == "destroy") {
            ++stages[id];
        }
    }
    for (const auto& [id, file] : voices)
        EXPECT_EQ(stages[id], 3) << "voice " << id << " did not start, end and go away";
    return played;
}

// The messages of the debug log, each line checked for its time stamp and "\r\n".
inline std::vector<std::string> LogMessages(const std::string& path) {
    static const std::regex line("(0|[1-9][0-9]?):(0|[1-9][0-9]?):(0|[1-9][0-9]?) >> ([^\r\n]*)\r\n");
    const std::string text = tonwerk::testing::ReadFile(path);
    std::vector<std::string> messages;
    auto at = text.cbegin();
    std::smatch match;
    while (at != text.cend()) {
        if (!std::regex_search(at, text.cend(), match, line, std::regex_constants::match_continuous)) {
            ADD_FAILURE() << "malformed log text: " << std::string(at, text.cend());
            break;
        }
        messages.push_back(match[4]);
        at = match[0].second;
    }
    return messages;
}

// The two delivered modules, as the second parameter of a table run against both.
enum class Release { R13, R14 };

// Test names for such a table: the case's name, then _13 or _14.
struct CaseAndReleaseName {
    template <typename Info>
    std::string operator()(const Info& info) const {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == Release::R13 ? "_13" : "_14");
    }
};

}  // namespace tonwerk::testing
