// The six host functions of release 1.4. Only the two play functions do work; the four
// queries answer with no result at all. Nothing here raises a Lua error or shows a message.
#include "release14/merrow_Tonwerk.h"

#include <lua.h>

#include <climits>
#include <cmath>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "release14/PlayJob.h"
#include "release14/Playback.h"
#include "release14/SoundConfiguration.h"

namespace release14 {
namespace {

// A text argument; a value that is neither a string nor a number reads as the empty text,
// and an index outside the stack is never read (LuaJIT crashes on it).
std::string TextArgument(lua_State* state, int index) {
    if (-index > lua_gettop(state) || !lua_isstring(state, index)) return std::string();
    const char* text = lua_tostring(state, index);
    return text ? std::string(text) : std::string();
}

// lua_tonumber truncated toward zero; NaN and values outside 32 bits give INT_MIN, as x86's
// truncating conversion does, instead of undefined behaviour.
int IndexArgument(lua_State* state, int index) {
    if (-index > lua_gettop(state)) return 0;
    const double number = lua_tonumber(state, index);
    if (std::isnan(number) || number <= static_cast<double>(INT_MIN) - 1.0 ||
        number >= static_cast<double>(INT_MAX) + 1.0)
        return INT_MIN;
    return static_cast<int>(number);
}

}  // namespace

int merrow_PlaySoundFile(lua_State* state) {
    const int count = lua_gettop(state);
    if (count != 4 && count != 5) return 0;
    try {
        const std::string folder1 = TextArgument(state, -4);
        const std::string folder2 = TextArgument(state, -3);
        const std::string configName = TextArgument(state, -2);
        const int index = IndexArgument(state, -1);
        const std::string providerPrefix = count == 5 ? TextArgument(state, -5) : kDefaultProviderPrefix;
        lua_settop(state, -count - 1);

        const std::optional<std::string> location = PlayLocation(providerPrefix, folder1, folder2, configName);
        if (!location) return 0;
        // A script's texts cannot point the library out of the Assets folder either: there is
        // no configuration out there.
        if (!tonwerk::platform::IsInTree(*location)) return 0;
        pugi::xml_document document;
        if (!LoadConfiguration(*location, document)) return 0;
        std::optional<PlayJob> job = ResolveSound(document, index);
        if (!job) return 0;
        const std::optional<std::string> folder = FilesFolder(providerPrefix, folder1, folder2);
        if (!folder) return 0;
        job->folder = tonwerk::platform::MultiByteToWide(*folder);
        job->fromConfiguration = true;
        StartPlayback(*job);
    } catch (...) {
    }
    return 0;
}

int merrow_PlaySingleSoundFile(lua_State* state) {
    if (lua_gettop(state) != 1) return 0;
    try {
        const std::string path = TextArgument(state, -1);
        lua_settop(state, -2);
        PlayJob job;
        job.phaseFiles[Main] = tonwerk::platform::MultiByteToWide(path);
        StartPlayback(job);
    } catch (...) {
    }
    return 0;
}

namespace {

// The four queries of the earlier release: they look at nothing and push nothing.
int NoResult(lua_State*) { return 0; }

}  // namespace

int merrow_ExistsSoundFile(lua_State* state) { return NoResult(state); }
int merrow_GetNumOfPlayIndices(lua_State* state) { return NoResult(state); }
int merrow_GetMaxPlayIndex(lua_State* state) { return NoResult(state); }
int merrow_GetSoundFileNameOfSlot(lua_State* state) { return NoResult(state); }

}  // namespace release14
