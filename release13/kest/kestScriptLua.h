// kest::Script::LuaManager: the library's Lua state object. It wraps the host's state (borrowed,
// never closed) or owns one of its own, and offers one thin, typed operation per Lua call.
//
// Every read checks its stack index against GetTop before it asks Lua about the slot: an index
// below the call's values or above the top is an absent value and gives the read's default
// (LuaJIT crashes, and stock Lua reads foreign slots, when asked about such an index).
// Valid indices: 1..GetTop(), -GetTop()..-1, LUA_GLOBALSINDEX and LUA_REGISTRYINDEX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <lua.hpp>

#include "release13/kest/kestEntityPath.h"

namespace kest::Script {

class LuaManager {
public:
    // Owning: a new state with the standard libraries, closed by the destructor.
    LuaManager();
    // Wrapping: the host's state, named "State Object", borrowed and never closed.
    explicit LuaManager(lua_State* state);
    // Owning: a new state with the standard libraries; name is the path's FullPath and the
    // script file's contents are loaded with RunCode (the chunk stays on the stack, uncalled).
    // Throws the open failure when the file cannot be read, RunCode's failure when it does
    // not compile; the state is closed again before the exception leaves.
    explicit LuaManager(const kest::Entity::Path& scriptPath);
    ~LuaManager();

    LuaManager(const LuaManager&) = delete;
    LuaManager& operator=(const LuaManager&) = delete;

    // ------------------------------------------------------------ stack
    std::int32_t GetTop();
    void ClearStack();
    void Pop(std::int32_t count);  // at most the values there are

    // ------------------------------------------------------------ pushes (numbers as Lua numbers)
    void Push(std::int8_t value);
    void Push(std::int16_t value);
    void Push(std::int32_t value);
    void Push(std::int64_t value);
    void Push(std::uint8_t value);
    void Push(std::uint16_t value);
    void Push(std::uint32_t value);
    void Push(std::uint64_t value);
    void Push(float value);
    void Push(double value);
    void Push(bool value);
    void Push(std::nullptr_t);          // nil
    void Push(void* value);             // light userdata
    void Push(lua_CFunction function);  // no upvalues
    void Push(const char*) = delete;    // would silently become a bool; use PushString
    void PushNil();
    void PushString(const std::string& text);  // up to its first zero character

    // ------------------------------------------------------------ type tests
    bool IsBool(std::int32_t index);
    bool IsFunction(std::int32_t index);
    bool IsNumber(std::int32_t index);  // lua_isnumber: numbers and convertible texts
    bool IsNil(std::int32_t index);
    bool IsNone(std::int32_t index);    // also true for any index outside the stack
    bool IsString(std::int32_t index);  // lua_isstring: texts and numbers
    bool IsLightUserData(std::int32_t index);
    bool IsTable(std::int32_t index);

    // ------------------------------------------------------------ reads
    // A copy of a text or number value (a number is converted on a copy, so the stack keeps
    // the number: converting a key in place would break a table walk), else the default.
    std::string ToString(std::int32_t index, const std::string& defaultValue);
    // Truncated toward zero; beyond the type's range the nearest limit; NaN gives the default.
    std::int32_t ToInt(std::int32_t index, std::int32_t defaultValue);
    std::int64_t ToInt64(std::int32_t index, std::int64_t defaultValue);
    double ToNumber(std::int32_t index, double defaultValue);
    bool ToBool(std::int32_t index, bool defaultValue);  // booleans only
    lua_CFunction ToCFunction(std::int32_t index);       // null unless a C function
    void* ToLightUserData(std::int32_t index);           // null unless a light userdata

    // ------------------------------------------------------------ globals
    // Stores the value on top under name and pops it; without a value on the stack it does
    // nothing.
    void SetGlobal(const std::string& name);
    void SetGlobal(const std::string& name, std::int8_t value);
    void SetGlobal(const std::string& name, std::int16_t value);
    void SetGlobal(const std::string& name, std::int32_t value);
    void SetGlobal(const std::string& name, std::int64_t value);
    void SetGlobal(const std::string& name, std::uint8_t value);
    void SetGlobal(const std::string& name, std::uint16_t value);
    void SetGlobal(const std::string& name, std::uint32_t value);
    void SetGlobal(const std::string& name, std::uint64_t value);
    void SetGlobal(const std::string& name, float value);
    void SetGlobal(const std::string& name, double value);
    void SetGlobal(const std::string& name, bool value);
    void SetGlobal(const std::string& name, std::nullptr_t);
    void SetGlobal(const std::string& name, void* value);
    void SetGlobal(const std::string& name, lua_CFunction value);
    void SetGlobal(const std::string& name, const std::string& value);
    void SetGlobal(const std::string& name, const char* value);

    // Pushes the global's value (it stays on the stack); true when it is neither nil nor none.
    bool GetGlobal(const std::string& name);
    // Typed forms: the global read with the matching read, or the default when it is absent.
    // They pop the value they pushed, so the stack is as before.
    bool GetGlobal(const std::string& name, bool defaultValue);
    void* GetGlobal(const std::string& name, void* defaultValue);
    std::int32_t GetGlobal(const std::string& name, std::int32_t defaultValue);
    std::int64_t GetGlobal(const std::string& name, std::int64_t defaultValue);
    double GetGlobal(const std::string& name, double defaultValue);
    std::string GetGlobal(const std::string& name, const std::string& defaultValue);
    std::string GetGlobal(const std::string& name, const char* defaultValue);

    // Walks the global table tableName for a key whose text equals key. Found: true, with the
    // table, the key and the value left on the stack (three values more). Not found, or the
    // global is not a table: false, the stack as before.
    bool FindGlobalKey(const std::string& tableName, const std::string& key);

    // ------------------------------------------------------------ code
    // Loads code as a chunk named "code" and leaves the compiled function on the stack,
    // uncalled. On failure throws "Failed to run Lua Code" and leaves Lua's message on the
    // stack. A manager without a state throws the same failure.
    void RunCode(const std::string& code);

    std::u16string name;
    lua_State* luaState = nullptr;
    bool borrowed = true;

private:
    bool ValidIndex(std::int32_t index);
    int TypeAt(std::int32_t index);  // LUA_TNONE for an index outside the stack
    void EnsureStack(int count);     // room for count more values, or a thrown failure
};

}  // namespace kest::Script
