/*
 * Wraps a Lua state and moves values between C++ and Lua over the Lua stack. Reads check the index
 * through ValidIndex first and answer with the caller's default, or nullptr, when the value does
 * not fit. Pushes reserve room with EnsureStack, which throws when there is none. Typed global
 * setters push a value and let SetGlobal(globalName) take it off again; getters with a default
 * read the value from the top and pop it. The destructor closes only a state that was created
 * here, not a borrowed one.
 */
#include "release13/kest/kestScriptLua.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/platform.h"
#include "release13/kest/kestException.h"
#include "release13/kest/kestText.h"

namespace kest::Script {

namespace {

constexpr const char* kFile = "kestScriptLua";

// Truncation toward zero that saturates at the limits of T instead of being undefined.
template <typename T>
T TruncateClamped(double value, T defaultValue) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value)) return defaultValue;
    // Both limits are powers of two and exact in a double: -2^(n-1) fits, 2^(n-1) does not.
    constexpr double upper = -static_cast<double>(std::numeric_limits<T>::min());
    constexpr double lower = static_cast<double>(std::numeric_limits<T>::min());
    // For a 32-bit T, 3e9 gives 2147483647, -3e9 gives -2147483648 and -2.7 gives -2. Only values
    // strictly between the limits reach the cast.
    if (value >= upper) return std::numeric_limits<T>::max();
    if (value <= lower) return std::numeric_limits<T>::min();
    return static_cast<T>(value);
}

// Carries the script text through lua_load to ReadChunk. It only points at the caller's string,
// which has to outlive the load.
struct Chunk {
    const std::string* code;
    bool handedOver;
};

const char* ReadChunk(lua_State*, void* data, std::size_t* size) {
    auto* chunk = static_cast<Chunk*>(data);
    *size = 0;
    // lua_load keeps calling its reader until it gets null or a size of zero. The first call hands
    // over the whole text and the second ends the load; without the mark the same text would be
    // delivered again and again.
    if (chunk->handedOver) return nullptr;
    chunk->handedOver = true;
    if (chunk->code->empty()) return nullptr;
    *size = chunk->code->size();
    return chunk->code->data();
}

lua_State* NewState() {
    lua_State* state = luaL_newstate();
    if (!state) throw kestMemoryAllocationException(kFile, "kest::Script::LuaManager::LuaManager", __LINE__);
    luaL_openlibs(state);
    return state;
}

}  // namespace

LuaManager::LuaManager() : name(u"State Object"), luaState(NewState()), borrowed(false) {}

LuaManager::LuaManager(lua_State* state) : name(u"State Object"), luaState(state), borrowed(true) {}

LuaManager::LuaManager(const kest::Entity::Path& scriptPath)
    : name(scriptPath.FullPath()), luaState(NewState()), borrowed(false) {
    try {
        const tonwerk::platform::WholeFile file =
            tonwerk::platform::ReadWholeFile(tonwerk::platform::Utf16ToUtf8(name));
        if (file.status != tonwerk::platform::ReadStatus::Ok) {
            throw kestExceptionDynamic(kFile, "kest::Script::LuaManager::LuaManager", __LINE__, "Can not open file",
                                       "Failed to open the file \"" + kestToNarrow(scriptPath.FileName()) +
                                           "\". Does the file exist and have you enough access rights?");
        }
        // Inside the try as well, so that code rejected by Lua closes the new state just as an
        // unreadable file does.
        RunCode(file.bytes);
    } catch (...) {
        // The destructor does not run for a half-built object.
        lua_close(luaState);
        luaState = nullptr;
        throw;
    }
}

LuaManager::~LuaManager() {
    if (!borrowed && luaState) lua_close(luaState);
    luaState = nullptr;
}

// ------------------------------------------------------------ stack

bool LuaManager::ValidIndex(std::int32_t index) {
    if (!luaState) return false;
    // These two pseudo-indices are valid whatever the stack holds. With three values on the stack,
    // 1 to 3 and -3 to -1 pass too, while 0 and 4 do not.
    if (index == LUA_GLOBALSINDEX || index == LUA_REGISTRYINDEX) return true;
    const std::int32_t top = lua_gettop(luaState);
    return index > 0 ? index <= top : index < 0 && index >= -top;
}

// A bad index or a null state reads as LUA_TNONE, so the tests for a concrete type answer false
// without calling Lua.
int LuaManager::TypeAt(std::int32_t index) { return ValidIndex(index) ? lua_type(luaState, index) : LUA_TNONE; }

void LuaManager::EnsureStack(int count) {
    // Lua does not check pushes itself: writing past the stack's room corrupts the state.
    if (!lua_checkstack(luaState, count)) {
        throw kestExceptionDynamic(kFile, "kest::Script::LuaManager::EnsureStack", __LINE__, "Lua stack overflow",
                                   "The Lua stack has no room for more values.");
    }
}

std::int32_t LuaManager::GetTop() { return lua_gettop(luaState); }

// A negative argument to lua_settop counts from the top: with three values it is -4, which leaves
// none, and on an empty stack it is -1, which changes nothing.
void LuaManager::ClearStack() { lua_settop(luaState, -(GetTop() + 1)); }

void LuaManager::Pop(std::int32_t count) {
    const std::int32_t top = GetTop();
    if (count > top) count = top;
    // A count of 2 gives -3, which drops two values. A negative count must not get through: it
    // would turn into zero or a positive number, which lua_settop takes as an absolute size.
    if (count > 0) lua_settop(luaState, -count - 1);
}

// ------------------------------------------------------------ pushes

void LuaManager::Push(std::int8_t value) { Push(static_cast<double>(value)); }
void LuaManager::Push(std::int16_t value) { Push(static_cast<double>(value)); }
void LuaManager::Push(std::int32_t value) { Push(static_cast<double>(value)); }
// A double holds every integer exactly only up to 2^53, so larger values may be rounded:
// 9007199254740993 arrives as 9007199254740992.
void LuaManager::Push(std::int64_t value) { Push(static_cast<double>(value)); }
void LuaManager::Push(std::uint8_t value) { Push(static_cast<double>(value)); }
void LuaManager::Push(std::uint16_t value) { Push(static_cast<double>(value)); }
void LuaManager::Push(std::uint32_t value) { Push(static_cast<double>(value)); }
void LuaManager::Push(std::uint64_t value) { Push(static_cast<double>(value)); }
void LuaManager::Push(float value) { Push(static_cast<double>(value)); }

void LuaManager::Push(double value) {
    EnsureStack(1);
    lua_pushnumber(luaState, value);
}

void LuaManager::Push(bool value) {
    EnsureStack(1);
    lua_pushboolean(luaState, value ? 1 : 0);
}

void LuaManager::Push(std::nullptr_t) { PushNil(); }

// Lua stores just the pointer value and does not manage the object behind it. A null void* is
// still light userdata, unlike the nullptr overload, which pushes nil.
void LuaManager::Push(void* value) {
    EnsureStack(1);
    lua_pushlightuserdata(luaState, value);
}

void LuaManager::Push(lua_CFunction function) {
    EnsureStack(1);
    lua_pushcclosure(luaState, function, 0);
}

void LuaManager::PushNil() {
    EnsureStack(1);
    lua_pushnil(luaState);
}

// Lua makes its own copy, which ends at the first zero byte.
void LuaManager::PushString(const std::string& text) {
    EnsureStack(1);
    lua_pushstring(luaState, text.c_str());
}

// ------------------------------------------------------------ type tests

bool LuaManager::IsBool(std::int32_t index) { return TypeAt(index) == LUA_TBOOLEAN; }
bool LuaManager::IsFunction(std::int32_t index) { return TypeAt(index) == LUA_TFUNCTION; }
// lua_isnumber also accepts text that converts to a number, so "12.9" passes and ToInt returns 12
// for it.
bool LuaManager::IsNumber(std::int32_t index) { return ValidIndex(index) && lua_isnumber(luaState, index); }
bool LuaManager::IsNil(std::int32_t index) { return TypeAt(index) == LUA_TNIL; }
bool LuaManager::IsNone(std::int32_t index) { return TypeAt(index) == LUA_TNONE; }
// Numbers pass too, as Lua converts them to text on demand; ToString accepts the same two types.
bool LuaManager::IsString(std::int32_t index) { return ValidIndex(index) && lua_isstring(luaState, index); }
bool LuaManager::IsLightUserData(std::int32_t index) { return TypeAt(index) == LUA_TLIGHTUSERDATA; }
bool LuaManager::IsTable(std::int32_t index) { return TypeAt(index) == LUA_TTABLE; }

// ------------------------------------------------------------ reads

std::string LuaManager::ToString(std::int32_t index, const std::string& defaultValue) {
    const int type = TypeAt(index);
    std::size_t length = 0;
    if (type == LUA_TSTRING) {
        const char* text = lua_tolstring(luaState, index, &length);
        // The explicit length keeps zero bytes inside the text.
        return std::string(text, length);
    }
    if (type != LUA_TNUMBER) return defaultValue;
    // lua_tolstring turns a number into a text in its slot; do that to a copy.
    EnsureStack(1);
    // Converting in place would also change the key that lua_next continues from in FindGlobalKey.
    lua_pushvalue(luaState, index);
    const char* text = lua_tolstring(luaState, -1, &length);
    std::string result(text, length);
    lua_pop(luaState, 1);
    return result;
}

std::int32_t LuaManager::ToInt(std::int32_t index, std::int32_t defaultValue) {
    if (!IsNumber(index)) return defaultValue;
    return TruncateClamped<std::int32_t>(lua_tonumber(luaState, index), defaultValue);
}

std::int64_t LuaManager::ToInt64(std::int32_t index, std::int64_t defaultValue) {
    if (!IsNumber(index)) return defaultValue;
    return TruncateClamped<std::int64_t>(lua_tonumber(luaState, index), defaultValue);
}

double LuaManager::ToNumber(std::int32_t index, double defaultValue) {
    return IsNumber(index) ? lua_tonumber(luaState, index) : defaultValue;
}

bool LuaManager::ToBool(std::int32_t index, bool defaultValue) {
    // Lua's truth rules do not apply: only a real boolean counts, so 0, 1 or a text gives
    // defaultValue.
    return IsBool(index) ? lua_toboolean(luaState, index) != 0 : defaultValue;
}

lua_CFunction LuaManager::ToCFunction(std::int32_t index) {
    // lua_tocfunction gives null for a function written in Lua, so null does not prove that the
    // slot holds no function.
    return IsFunction(index) ? lua_tocfunction(luaState, index) : nullptr;
}

void* LuaManager::ToLightUserData(std::int32_t index) {
    return IsLightUserData(index) ? lua_touserdata(luaState, index) : nullptr;
}

// ------------------------------------------------------------ globals

void LuaManager::SetGlobal(const std::string& globalName) {
    // The value to store is expected on top of the stack; with an empty stack nothing is set.
    if (GetTop() < 1) return;
    EnsureStack(1);
    lua_pushstring(luaState, globalName.c_str());
    // lua_settable wants the key below its value, so the name is moved under it. The call then
    // pops both.
    lua_insert(luaState, -2);
    lua_settable(luaState, LUA_GLOBALSINDEX);
}

// The one-argument form removes what Push added, so each of these leaves the stack as it was.
#define KEST_SET_GLOBAL(Type)                                               \
    void LuaManager::SetGlobal(const std::string& globalName, Type value) { \
        Push(value);                                                        \
        SetGlobal(globalName);                                              \
    }
KEST_SET_GLOBAL(std::int8_t)
KEST_SET_GLOBAL(std::int16_t)
KEST_SET_GLOBAL(std::int32_t)
KEST_SET_GLOBAL(std::int64_t)
KEST_SET_GLOBAL(std::uint8_t)
KEST_SET_GLOBAL(std::uint16_t)
KEST_SET_GLOBAL(std::uint32_t)
KEST_SET_GLOBAL(std::uint64_t)
KEST_SET_GLOBAL(float)
KEST_SET_GLOBAL(double)
KEST_SET_GLOBAL(bool)
KEST_SET_GLOBAL(void*)
KEST_SET_GLOBAL(lua_CFunction)
#undef KEST_SET_GLOBAL

void LuaManager::SetGlobal(const std::string& globalName, std::nullptr_t) {
    PushNil();
    SetGlobal(globalName);
}

void LuaManager::SetGlobal(const std::string& globalName, const std::string& value) {
    PushString(value);
    SetGlobal(globalName);
}

// Without this overload a literal would pick the bool one, because pointer to bool is a standard
// conversion and beats the one to std::string. Null is stored as an empty text, not as nil.
void LuaManager::SetGlobal(const std::string& globalName, const char* value) {
    SetGlobal(globalName, std::string(value ? value : ""));
}

// Leaves exactly one value on the stack, even when it is nil, because lua_gettable replaces the
// name with what it finds. Callers have to pop it whatever the result.
bool LuaManager::GetGlobal(const std::string& globalName) {
    EnsureStack(1);
    lua_pushstring(luaState, globalName.c_str());
    lua_gettable(luaState, LUA_GLOBALSINDEX);
    return !lua_isnoneornil(luaState, -1);
}

bool LuaManager::GetGlobal(const std::string& globalName, bool defaultValue) {
    const bool result = GetGlobal(globalName) ? ToBool(-1, defaultValue) : defaultValue;
    lua_pop(luaState, 1);
    return result;
}

void* LuaManager::GetGlobal(const std::string& globalName, void* defaultValue) {
    // defaultValue stands in only for a nil global; a value of another type gives nullptr, as
    // ToLightUserData takes no default.
    void* result = GetGlobal(globalName) ? ToLightUserData(-1) : defaultValue;
    lua_pop(luaState, 1);
    return result;
}

std::int32_t LuaManager::GetGlobal(const std::string& globalName, std::int32_t defaultValue) {
    const std::int32_t result = GetGlobal(globalName) ? ToInt(-1, defaultValue) : defaultValue;
    lua_pop(luaState, 1);
    return result;
}

std::int64_t LuaManager::GetGlobal(const std::string& globalName, std::int64_t defaultValue) {
    const std::int64_t result = GetGlobal(globalName) ? ToInt64(-1, defaultValue) : defaultValue;
    lua_pop(luaState, 1);
    return result;
}

double LuaManager::GetGlobal(const std::string& globalName, double defaultValue) {
    const double result = GetGlobal(globalName) ? ToNumber(-1, defaultValue) : defaultValue;
    lua_pop(luaState, 1);
    return result;
}

std::string LuaManager::GetGlobal(const std::string& globalName, const std::string& defaultValue) {
    // The result is a copy, so it outlives the pop, after which Lua may collect its own string.
    std::string result = GetGlobal(globalName) ? ToString(-1, defaultValue) : defaultValue;
    lua_pop(luaState, 1);
    return result;
}

std::string LuaManager::GetGlobal(const std::string& globalName, const char* defaultValue) {
    return GetGlobal(globalName, std::string(defaultValue ? defaultValue : ""));
}

// On a hit the table, the key and the value stay on the stack, value on top, and the caller has to
// remove them. On a miss the stack is as before.
bool LuaManager::FindGlobalKey(const std::string& tableName, const std::string& key) {
    EnsureStack(4);  // table, key, value and a copy of the key for reading it
    GetGlobal(tableName);
    // lua_next on anything but a table reads garbage.
    if (!lua_istable(luaState, -1)) {
        lua_pop(luaState, 1);
        return false;
    }
    // A nil key asks lua_next for the first pair.
    lua_pushnil(luaState);
    while (lua_next(luaState, -2) != 0) {
        // Numeric keys are compared by their text, so the key 5 matches "5".
        if (ToString(-2, std::string()) == key) return true;
        // Only the value goes, because lua_next needs the key on top to find the next pair. It
        // pops that key itself, so after the last pair just the table is left.
        lua_pop(luaState, 1);
    }
    lua_pop(luaState, 1);
    return false;
}

// ------------------------------------------------------------ code

void LuaManager::RunCode(const std::string& code) {
    Chunk chunk{&code, false};
    // A null state raises the same exception as code that Lua rejects, with the full code in the
    // description.
    if (!luaState || lua_load(luaState, ReadChunk, &chunk, "code") != 0) {
        throw kestExceptionDynamic(kFile, "kest::Script::LuaManager::RunCode", __LINE__, "Failed to run Lua Code",
                                   "Failed to run the following code:\r\n" + code);
    }
}

}  // namespace kest::Script
