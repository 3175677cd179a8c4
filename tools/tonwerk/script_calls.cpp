#include "tools/tonwerk/script_calls.h"

#include <lua.hpp>

#include <cstdio>
#include <optional>
#include <string>

#include "tools/tonwerk/configured_call.h"
#include "tools/tonwerk/host.h"
#include "tools/tonwerk/text_layout.h"

namespace tonwerk::tool {
namespace {

Host* explaining = nullptr;

// The script's file:line of the call: the innermost Lua function on the stack, so that a call
// through pcall is placed in the script too.
std::string Place(lua_State* state) {
    lua_Debug frame;
    for (int level = 1; lua_getstack(state, level, &frame) == 1; ++level) {
        if (lua_getinfo(state, "Sl", &frame) != 0 && frame.currentline > 0)
            return std::string(frame.short_src) + ":" + std::to_string(frame.currentline);
    }
    return "(script)";
}

// An argument as the release reads a text: a string or a number; anything else is "".
std::string TextArgument(lua_State* state, int index) {
    if (!lua_isstring(state, index)) return std::string();
    lua_pushvalue(state, index);  // a copy: converting a number in place would change the call
    std::size_t size = 0;
    const char* text = lua_tolstring(state, -1, &size);
    std::string value(text, size);
    lua_pop(state, 1);
    // A text counts up to its first zero, as the release reads it.
    return value.substr(0, value.find('\0'));
}

std::string Shown(lua_State* state, int index) {
    switch (lua_type(state, index)) {
    case LUA_TSTRING: {
        std::size_t size = 0;
        const char* text = lua_tolstring(state, index, &size);
        return QuotedName(std::string(text, size));
    }
    case LUA_TNUMBER: {
        char number[64];
        std::snprintf(number, sizeof number, "%.14g", lua_tonumber(state, index));
        return number;
    }
    case LUA_TBOOLEAN:
        return lua_toboolean(state, index) ? "true" : "false";
    default:
        return lua_typename(state, lua_type(state, index));
    }
}

std::string CallText(lua_State* state, const char* name, int count) {
    std::string text = std::string(name) + "(";
    for (int i = 1; i <= count; ++i) text += (i > 1 ? ", " : "") + Shown(state, i);
    return text + ")";
}

// Calls the release's function (upvalue 1) with the arguments as they are; returns its results.
int CallRelease(lua_State* state, int count) {
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, count, LUA_MULTRET);
    return lua_gettop(state);
}

int PlaySoundFile(lua_State* state) {
    const int count = lua_gettop(state);
    const std::string place = Place(state);
    const std::string call = CallText(state, "merrow_PlaySoundFile", count);
    ConfiguredCall configured;
    if (count == 4 || count == 5) {
        if (count == 5) configured.prefix = TextArgument(state, 1);
        configured.folder1 = TextArgument(state, count - 3);
        configured.folder2 = TextArgument(state, count - 2);
        configured.config = TextArgument(state, count - 1);
        configured.index = lua_isnumber(state, count) ? lua_tonumber(state, count) : 0;
    }
    const int results = CallRelease(state, count);
    if (count != 4 && count != 5) {
        explaining->Say(place + ": " + call + " has " + std::to_string(count) +
                        " arguments: merrow_PlaySoundFile takes 4, or 5 with the provider prefix first");
    } else if (const std::optional<Silence> silence = WhyNothingPlays(explaining->Release(), configured)) {
        explaining->Say(place + ": " + call + " plays nothing: " + silence->text);
    }
    return results;
}

int PlaySingleSoundFile(lua_State* state) {
    const int count = lua_gettop(state);
    const std::string place = Place(state);
    const std::string call = CallText(state, "merrow_PlaySingleSoundFile", count);
    const int results = CallRelease(state, count);
    if (count != 1) {
        explaining->Say(place + ": " + call + " has " + std::to_string(count) +
                        " arguments: merrow_PlaySingleSoundFile takes 1, the path");
    }
    return results;
}

void Wrap(lua_State* state, const char* name, lua_CFunction wrapper) {
    lua_getglobal(state, name);
    lua_pushcclosure(state, wrapper, 1);
    lua_setglobal(state, name);
}

}  // namespace

void ExplainPlayCalls(Host& host) {
    explaining = &host;
    Wrap(host.State(), "merrow_PlaySoundFile", PlaySoundFile);
    Wrap(host.State(), "merrow_PlaySingleSoundFile", PlaySingleSoundFile);
}

}  // namespace tonwerk::tool
