/*
 * Exercises a C++ wrapper over a Lua stack: typed reads and pushes, globals, loading of code, and
 * which side closes the state. Many tests put values in place with raw Lua calls and read them
 * through LuaManager, or the other way round, so an error in one direction is not hidden by the
 * same error in the other. Typed reads hand back the caller's default when a slot is absent or
 * unsuitable. Stack height is checked again and again, because a leftover value would shift the
 * caller's negative indices. RunCode only loads a chunk; the tests run it themselves with
 * lua_pcall.
 */
#include "release13/kest/kestScriptLua.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "release13/kest/kestException.h"
#include "tests/support/temp_dir.h"

namespace {

using kest::Script::LuaManager;

// None of the expressions yields this text, so getting it back means the slot was refused, which
// an empty default could not tell apart from the '' case.
constexpr const char* kDefault = "<default>";

// Runs Lua source that must succeed; what it returns stays on the stack.
void Do(lua_State* state, const std::string& code) {
    // A fatal assertion in a helper leaves only the helper. The calling test goes on, with Lua's
    // error message on top of the stack.
    ASSERT_EQ(luaL_dostring(state, code.c_str()), 0) << lua_tostring(state, -1);
}

class LuaManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        state = luaL_newstate();
        ASSERT_NE(state, nullptr);
        luaL_openlibs(state);
    }
    void TearDown() override { lua_close(state); }

    // One value from a Lua expression on an otherwise empty stack.
    void PushExpression(const std::string& expression) {
        // Clearing first puts the new value at both 1 and -1, so a test can call this repeatedly
        // on one state.
        lua_settop(state, 0);
        Do(state, "return " + expression);
        ASSERT_EQ(lua_gettop(state), 1);
    }

    lua_State* state = nullptr;
};

// ------------------------------------------------------------ reads

struct StringCase {
    const char* expression;
    std::string expected;
};

TEST_F(LuaManagerTest, ToStringCopiesTextsAndNumbersOnly) {
    // Numbers come out in Lua's own format, hence "1e+100" for 1e100. The 'a\0b' case expects
    // three bytes, so the read must use Lua's length and not stop at the zero.
    const StringCase cases[] = {
        {"5", "5"},
        {"2.5", "2.5"},
        {"-0.5", "-0.5"},
        {"1e100", "1e+100"},
        {"'text'", "text"},
        {"''", ""},
        {"'a\\0b'", std::string("a\0b", 3)},
        {"{}", kDefault},
        {"true", kDefault},
        {"nil", kDefault},
        {"print", kDefault},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        PushExpression(c.expression);
        const int type = lua_type(state, -1);
        LuaManager lua(state);
        EXPECT_EQ(lua.ToString(-1, kDefault), c.expected);
        EXPECT_EQ(lua.ToString(1, kDefault), c.expected);
        // Reading must not turn a number into a text in its slot.
        EXPECT_EQ(lua_type(state, -1), type);
        EXPECT_EQ(lua.GetTop(), 1);
    }
}

struct IntCase {
    const char* expression;
    std::int32_t expected32;
    std::int64_t expected64;
};

TEST_F(LuaManagerTest, ToIntTruncatesTowardZeroAndSaturates) {
    // The two defaults differ from each other and from the converted values, so a fallback cannot
    // pass for a saturated result.
    constexpr std::int32_t d32 = -77;
    constexpr std::int64_t d64 = -7777;
    constexpr auto max32 = std::numeric_limits<std::int32_t>::max();
    constexpr auto min32 = std::numeric_limits<std::int32_t>::min();
    constexpr auto max64 = std::numeric_limits<std::int64_t>::max();
    constexpr auto min64 = std::numeric_limits<std::int64_t>::min();
    // Text is converted when Lua can read it as a number, including blanks around it and hex. NaN
    // has no integer value and gives the default, but infinities saturate. 2147483648 is one past
    // the 32-bit maximum, so it stops at max32 yet fits in 64 bits. Likewise 2^63 is one past
    // max64, where a plain cast from double would be undefined, while -2^63 is exactly min64.
    const IntCase cases[] = {
        {"2.9", 2, 2},
        {"-2.9", -2, -2},
        {"'7'", 7, 7},
        {"' 12 '", 12, 12},
        {"'0x10'", 16, 16},
        {"'seven'", d32, d64},
        {"''", d32, d64},
        {"true", d32, d64},
        {"nil", d32, d64},
        {"{}", d32, d64},
        {"0/0", d32, d64},
        {"2147483647.9", max32, 2147483647},
        {"-2147483648.9", min32, -2147483648LL},
        {"2147483648", max32, 2147483648LL},
        {"-2147483649", min32, -2147483649LL},
        {"1/0", max32, max64},
        {"-1/0", min32, min64},
        {"2^62", max32, std::int64_t{1} << 62},
        {"2^63", max32, max64},
        {"-2^63", min32, min64},
        {"-2^64", min32, min64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        PushExpression(c.expression);
        LuaManager lua(state);
        EXPECT_EQ(lua.ToInt(-1, d32), c.expected32);
        EXPECT_EQ(lua.ToInt64(-1, d64), c.expected64);
    }
}

TEST_F(LuaManagerTest, NumberBoolAndPointerReadsGiveTheirDefaultsForOtherTypes) {
    PushExpression("'2.5'");
    // The manager works on the live state, so this one object also reads the values that later
    // PushExpression calls put there.
    LuaManager lua(state);
    EXPECT_EQ(lua.ToNumber(-1, 9.0), 2.5);
    PushExpression("0");
    EXPECT_TRUE(lua.ToBool(-1, true)) << "a number is not a boolean";
    EXPECT_EQ(lua.ToNumber(-1, 9.0), 0.0);
    PushExpression("false");
    // False is a real value here and must win over the default of true.
    EXPECT_FALSE(lua.ToBool(-1, true));
    EXPECT_EQ(lua.ToNumber(-1, 9.0), 9.0);
    PushExpression("function() end");
    EXPECT_EQ(lua.ToCFunction(-1), nullptr) << "a Lua function has no C function";
    lua_settop(state, 0);
    // lua_touserdata returns an address for full userdata as well, so the null expected below
    // needs a check for the light type.
    lua_newuserdata(state, 8);
    EXPECT_EQ(lua.ToLightUserData(-1), nullptr) << "a full userdata is not a light one";
}

struct TypeCase {
    const char* expression;
    bool isBool, isFunction, isNumber, isNil, isString, isTable;
};

TEST_F(LuaManagerTest, TypeTests) {
    // IsNumber and IsString follow Lua's conversions, not the stored type: 5 and '5' each pass
    // both tests. Code that must tell a number from a text cannot rely on either alone.
    const TypeCase cases[] = {
        // expression  bool   func   number nil    string table
        {"true", true, false, false, false, false, false},
        {"print", false, true, false, false, false, false},
        {"function() end", false, true, false, false, false, false},
        {"5", false, false, true, false, true, false},
        {"'5'", false, false, true, false, true, false},
        {"'x'", false, false, false, false, true, false},
        {"nil", false, false, false, true, false, false},
        {"{}", false, false, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        PushExpression(c.expression);
        LuaManager lua(state);
        EXPECT_EQ(lua.IsBool(-1), c.isBool);
        EXPECT_EQ(lua.IsFunction(-1), c.isFunction);
        EXPECT_EQ(lua.IsNumber(-1), c.isNumber);
        EXPECT_EQ(lua.IsNil(-1), c.isNil);
        EXPECT_EQ(lua.IsString(-1), c.isString);
        EXPECT_EQ(lua.IsTable(-1), c.isTable);
        // A nil in a slot is still a value: IsNil is true for it and IsNone is false.
        EXPECT_FALSE(lua.IsNone(-1));
        EXPECT_FALSE(lua.IsLightUserData(-1));
    }
}

// ------------------------------------------------------------ indices outside the call's values

struct Probe {
    std::vector<std::int32_t> indices;
    // Stays -1 if the function is not reached, so the later check for 3 also proves that the probe
    // ran.
    std::int32_t top = -1;
    // Gathered here and reported by the test after the call, so one bad index does not hide the
    // others.
    std::vector<std::string> problems;
};
// A Lua C function receives only the state, so the test passes its data through this pointer. It
// must be set before the script calls probe and is cleared afterwards, because it points to a
// local of the test.
Probe* probe = nullptr;

// A host-style function: every read of an index outside its three arguments must be absent,
// though the caller's function and locals lie right below them.
int ProbeOutside(lua_State* state) {
    LuaManager lua(state);
    probe->top = lua.GetTop();
    for (std::int32_t index : probe->indices) {
        auto fail = [&](const char* what) { probe->problems.push_back(std::to_string(index) + ": " + what); };
        if (lua.ToString(index, kDefault) != kDefault) fail("ToString");
        // The defaults -5 and true differ from the 0 and false that Lua's own conversions give for
        // an absent slot, so a read that skips the bounds check shows up.
        if (lua.ToInt(index, -5) != -5) fail("ToInt");
        if (lua.ToInt64(index, -5) != -5) fail("ToInt64");
        if (lua.ToNumber(index, -5.0) != -5.0) fail("ToNumber");
        if (lua.ToBool(index, true) != true) fail("ToBool");
        if (lua.ToCFunction(index) != nullptr) fail("ToCFunction");
        if (lua.ToLightUserData(index) != nullptr) fail("ToLightUserData");
        if (!lua.IsNone(index)) fail("IsNone");
        // Absent and nil must stay distinct, so IsNil is false here although IsNone is true.
        if (lua.IsNil(index) || lua.IsFunction(index) || lua.IsNumber(index) || lua.IsString(index) ||
            lua.IsBool(index) || lua.IsTable(index) || lua.IsLightUserData(index))
            fail("a type test");
    }
    if (lua.GetTop() != probe->top) probe->problems.push_back("the stack changed");
    return 0;
}

TEST_F(LuaManagerTest, IndicesOutsideTheArgumentsAreAbsent) {
    Probe p;
    // With three arguments, 1 to 3 and -1 to -3 are valid. -4 is the first index below them, and 0
    // and 4 are the nearest misses on the positive side. The environment index counts as absent
    // too, as does the slot below the globals index, where Lua places upvalues. The smallest int32
    // has no positive counterpart, so a bounds check that negates the index would overflow on it.
    p.indices = {-4,
                 -5,
                 -6,
                 -7,
                 -100,
                 -9999,
                 LUA_ENVIRONINDEX,
                 LUA_GLOBALSINDEX - 1,
                 -20000,
                 std::numeric_limits<std::int32_t>::min(),
                 0,
                 4,
                 5,
                 1000,
                 std::numeric_limits<std::int32_t>::max()};
    probe = &p;
    lua_register(state, "probe", ProbeOutside);
    Do(state, "local secret, number, flag = 'secret', 42, true\nprobe(1, 2, 3)\nreturn secret, number, flag");
    probe = nullptr;
    EXPECT_EQ(p.top, 3);
    for (const auto& problem : p.problems) ADD_FAILURE() << problem;
}

TEST_F(LuaManagerTest, EmptyStackReadsAreAbsent) {
    LuaManager lua(state);
    // With no values on the stack even -1 is out of range, so a read of the top must also fall
    // back.
    for (std::int32_t index : {-1, 1, -2}) {
        EXPECT_EQ(lua.ToString(index, "d"), "d");
        EXPECT_EQ(lua.ToInt(index, 3), 3);
        EXPECT_TRUE(lua.IsNone(index));
    }
    EXPECT_EQ(lua.GetTop(), 0);
}

TEST_F(LuaManagerTest, PseudoIndicesStayReadable) {
    LuaManager lua(state);
    // These indices name tables outside the stack, so the bounds check has to let them through
    // even when the stack is empty.
    EXPECT_TRUE(lua.IsTable(LUA_GLOBALSINDEX));
    EXPECT_TRUE(lua.IsTable(LUA_REGISTRYINDEX));
}

// ------------------------------------------------------------ pushes

struct PushCase {
    const char* label;
    // The exact argument type inside each lambda picks the Push overload; a bare literal would
    // test int or double again.
    std::function<void(LuaManager&)> push;
    double expected;
};

TEST_F(LuaManagerTest, IntegerAndFloatPushesBecomeNumbersOfTheSameValue) {
    // The values sit where a wrong intermediate type would show: 0xFFFFFFFF must arrive as
    // 4294967295, not as -1, and 2^63 must not turn negative. Each of them can be held exactly by
    // a double, so comparing for equality is sound.
    const PushCase cases[] = {
        {"int8", [](LuaManager& l) { l.Push(std::int8_t{-128}); }, -128},
        {"uint8", [](LuaManager& l) { l.Push(std::uint8_t{255}); }, 255},
        {"int16", [](LuaManager& l) { l.Push(std::int16_t{-32768}); }, -32768},
        {"uint16", [](LuaManager& l) { l.Push(std::uint16_t{65535}); }, 65535},
        {"int32", [](LuaManager& l) { l.Push(std::numeric_limits<std::int32_t>::min()); }, -2147483648.0},
        {"uint32 top bit", [](LuaManager& l) { l.Push(std::uint32_t{0xFFFFFFFFu}); }, 4294967295.0},
        {"int64", [](LuaManager& l) { l.Push(-(std::int64_t{1} << 40)); }, -1099511627776.0},
        {"uint64 top bit", [](LuaManager& l) { l.Push(std::uint64_t{1} << 63); }, 9223372036854775808.0},
        {"float", [](LuaManager& l) { l.Push(0.5f); }, 0.5},
        {"double", [](LuaManager& l) { l.Push(-2.25); }, -2.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        lua_settop(state, 0);
        LuaManager lua(state);
        c.push(lua);
        ASSERT_EQ(lua.GetTop(), 1);
        ASSERT_EQ(lua_type(state, -1), LUA_TNUMBER);
        EXPECT_EQ(lua_tonumber(state, -1), c.expected);
    }
}

int ReturnsSeven(lua_State* state) {
    lua_pushnumber(state, 7);
    // The return value tells Lua how many values on top of the stack are results.
    return 1;
}

TEST_F(LuaManagerTest, BoolNilPointerAndFunctionPushesRoundTrip) {
    LuaManager lua(state);
    int target = 0;
    lua.Push(true);
    // A null literal is stored as nil, the same as the explicit PushNil in slot 5, and not as a
    // light userdata holding null.
    lua.Push(nullptr);
    lua.Push(static_cast<void*>(&target));
    lua.Push(&ReturnsSeven);
    lua.PushNil();
    ASSERT_EQ(lua.GetTop(), 5);
    EXPECT_TRUE(lua.ToBool(1, false));
    EXPECT_TRUE(lua.IsNil(2));
    EXPECT_EQ(lua.ToLightUserData(3), &target);
    EXPECT_EQ(lua.ToCFunction(4), &ReturnsSeven);
    EXPECT_TRUE(lua.IsNil(5));

    // lua_pcall consumes the function it calls, so a copy is called and slot 4 stays in place.
    lua_pushvalue(state, 4);
    ASSERT_EQ(lua_pcall(state, 0, 1, 0), 0);
    EXPECT_EQ(lua.ToInt(-1, 0), 7);
}

TEST_F(LuaManagerTest, PushStringStopsAtTheFirstZero) {
    LuaManager lua(state);
    // Only the two bytes before the zero reach Lua. ToString keeps embedded zeros, so such a text
    // does not survive a push followed by a read.
    lua.PushString(std::string("ab\0cd", 5));
    lua.PushString("");
    size_t length = 99;
    lua_tolstring(state, 1, &length);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(lua.ToString(1, kDefault), "ab");
    EXPECT_EQ(lua.ToString(2, kDefault), "");
}

TEST_F(LuaManagerTest, PushingPastTheStackLimitThrowsInsteadOfOverrunning) {
    LuaManager lua(state);
    bool threw = false;
    // The bound only ends the loop in case no push throws.
    for (int i = 0; i < 100000 && !threw; ++i) {
        try {
            lua.Push(i);
        } catch (const kestExceptionDynamic&) {
            threw = true;
        }
    }
    EXPECT_TRUE(threw);
    // The loop pushes 0, 1, 2 and so on, so the top value is one less than the height: with 100
    // values it would be 99. A refused push must not disturb this.
    EXPECT_EQ(lua.ToInt(-1, -1), lua.GetTop() - 1) << "the last pushed value is intact";
    lua.ClearStack();
}

TEST_F(LuaManagerTest, PopAndClearStackNeverGoBelowTheStack) {
    LuaManager lua(state);
    for (int i = 0; i < 5; ++i) lua.Push(i);
    lua.Pop(2);
    EXPECT_EQ(lua.GetTop(), 3);
    // Of the pushed 0 to 4, popping two leaves 0, 1 and 2.
    EXPECT_EQ(lua.ToInt(-1, -1), 2);
    lua.Pop(0);
    // A raw lua_pop of -3 becomes lua_settop(state, 2), which would cut this stack of three to
    // two, so the wrapper has to ignore counts below zero.
    lua.Pop(-3);
    EXPECT_EQ(lua.GetTop(), 3);
    // A count larger than the height empties the stack and goes no further.
    lua.Pop(10);
    EXPECT_EQ(lua.GetTop(), 0);
    lua.Push(1);
    lua.ClearStack();
    EXPECT_EQ(lua.GetTop(), 0);
    lua.ClearStack();
    EXPECT_EQ(lua.GetTop(), 0);
}

// ------------------------------------------------------------ globals

TEST_F(LuaManagerTest, TypedGlobalsRoundTripAndLeaveTheStackAsItWas) {
    LuaManager lua(state);
    int target = 0;
    lua.PushString("below");  // must stay untouched below the globals work
    lua.SetGlobal("i32", std::int32_t{-7});
    lua.SetGlobal("i64", std::int64_t{1} << 40);
    lua.SetGlobal("u32", std::uint32_t{0xFFFFFFFFu});
    lua.SetGlobal("u64", std::uint64_t{1} << 63);
    lua.SetGlobal("d", 2.5);
    lua.SetGlobal("b", true);
    lua.SetGlobal("s", std::string("text"));
    lua.SetGlobal("c", "literal");
    lua.SetGlobal("p", static_cast<void*>(&target));
    lua.SetGlobal("f", &ReturnsSeven);
    // Each SetGlobal takes off what it pushed, so only "below" is left.
    ASSERT_EQ(lua.GetTop(), 1);

    // The type of the default picks the overload and with it the result type.
    EXPECT_EQ(lua.GetGlobal("i32", 0), -7);
    EXPECT_EQ(lua.GetGlobal("i64", std::int64_t{0}), std::int64_t{1} << 40);
    // Read as 64 bits because 4294967295 does not fit in int32 and would saturate there.
    EXPECT_EQ(lua.GetGlobal("u32", std::int64_t{0}), 4294967295LL);
    EXPECT_GT(lua.GetGlobal("u64", 0.0), 0.0);
    EXPECT_EQ(lua.GetGlobal("d", 0.0), 2.5);
    EXPECT_TRUE(lua.GetGlobal("b", false));
    EXPECT_EQ(lua.GetGlobal("s", std::string()), "text");
    EXPECT_EQ(lua.GetGlobal("c", ""), "literal");
    EXPECT_EQ(lua.GetGlobal("p", static_cast<void*>(nullptr)), &target);
    EXPECT_EQ(lua.GetTop(), 1);

    // Lua sees them under the same names.
    Do(state, "return i32 == -7 and u32 == 4294967295 and s == 'text' and f() == 7");
    EXPECT_TRUE(lua.ToBool(-1, false));
    lua.Pop(1);
    EXPECT_EQ(lua.ToString(1, kDefault), "below");
}

TEST_F(LuaManagerTest, AbsentGlobalsGiveTheirDefaults) {
    Do(state, "present = 'x'");
    LuaManager lua(state);
    EXPECT_EQ(lua.GetGlobal("missing", 9), 9);
    EXPECT_EQ(lua.GetGlobal("missing", std::string("dflt")), "dflt");
    EXPECT_TRUE(lua.GetGlobal("missing", true));
    EXPECT_EQ(lua.GetGlobal("present", 5), 5) << "a text that is no number";
    EXPECT_EQ(lua.GetTop(), 0);

    // Without a default the call reports whether the global exists and pushes a value either way,
    // nil when it is missing. The caller has to pop after false as well, unlike with the overloads
    // above, which leave the stack alone.
    EXPECT_FALSE(lua.GetGlobal("missing"));
    EXPECT_EQ(lua.GetTop(), 1);
    EXPECT_TRUE(lua.GetGlobal("present"));
    EXPECT_EQ(lua.GetTop(), 2);
    EXPECT_EQ(lua.ToString(-1, kDefault), "x");
}

TEST_F(LuaManagerTest, SetGlobalStoresTheTopValueAndNilRemoves) {
    LuaManager lua(state);
    lua.SetGlobal("lonely");  // nothing on the stack: nothing happens
    EXPECT_EQ(lua.GetTop(), 0);
    EXPECT_FALSE(lua.GetGlobal("lonely"));
    lua.Pop(1);

    Do(state, "return {1, 2}");
    // This form takes the top value off the stack and stores it under the name.
    lua.SetGlobal("list");
    EXPECT_EQ(lua.GetTop(), 0);
    Do(state, "return #list");
    EXPECT_EQ(lua.ToInt(-1, 0), 2);
    lua.Pop(1);
    // Assigning nil is how Lua removes a global, so the lookup below reports it as missing.
    lua.SetGlobal("list", nullptr);
    EXPECT_FALSE(lua.GetGlobal("list"));
}

TEST_F(LuaManagerTest, FindGlobalKeyLeavesTableKeyAndValueWhenFound) {
    // Array entries come first in the walk: reading their number keys must not break it.
    Do(state, "config = {10, 20, 30, alpha = 1, beta = 'two', [2.5] = 'half'}");
    LuaManager lua(state);
    lua.PushString("below");

    ASSERT_TRUE(lua.FindGlobalKey("config", "beta"));
    // The height is "below" plus the table, the key and the value. A hit stops the walk midway and
    // leaves these three for the caller, who must pop them.
    ASSERT_EQ(lua.GetTop(), 4);
    EXPECT_TRUE(lua.IsTable(-3));
    EXPECT_EQ(lua.ToString(-2, kDefault), "beta");
    EXPECT_EQ(lua.ToString(-1, kDefault), "two");
    lua.Pop(3);

    // The text "2" finds the number key 2, because keys are matched by their text form. The key
    // slot must still hold a number: lua_next looks the current key up to continue, and a key
    // rewritten as text would not be found in the table.
    ASSERT_TRUE(lua.FindGlobalKey("config", "2"));
    EXPECT_EQ(lua_type(state, -2), LUA_TNUMBER);
    EXPECT_EQ(lua.ToInt(-1, 0), 20);
    lua.Pop(3);

    ASSERT_TRUE(lua.FindGlobalKey("config", "2.5"));
    EXPECT_EQ(lua.ToString(-1, kDefault), "half");
    lua.Pop(3);
    EXPECT_EQ(lua.GetTop(), 1);
}

TEST_F(LuaManagerTest, FindGlobalKeyNotFoundLeavesTheStackAsItWas) {
    Do(state, "config = {1, 2, 3, alpha = 1}\nnotATable = 5");
    LuaManager lua(state);
    lua.PushString("below");
    // Three ways to miss: a table without the key, a global that is not a table, and no such
    // global. The first walks the whole table, number keys included, before it gives up.
    for (const char* table : {"config", "notATable", "missing"}) {
        SCOPED_TRACE(table);
        EXPECT_FALSE(lua.FindGlobalKey(table, "zeta"));
        EXPECT_EQ(lua.GetTop(), 1);
        EXPECT_EQ(lua.ToString(-1, kDefault), "below");
    }
}

// ------------------------------------------------------------ RunCode

TEST_F(LuaManagerTest, RunCodeLoadsWithoutRunning) {
    LuaManager lua(state);
    // Empty and comment-only sources are valid chunks and must give a function too. Had any chunk
    // been called, the counter in the first would leave "ran" set for the check after the loop.
    for (const std::string code : {"ran = (ran or 0) + 1", "", "-- only a comment"}) {
        SCOPED_TRACE(code);
        lua_settop(state, 0);
        lua.RunCode(code);
        ASSERT_EQ(lua.GetTop(), 1);
        EXPECT_TRUE(lua.IsFunction(-1));
    }
    EXPECT_FALSE(lua.GetGlobal("ran")) << "the chunk was called";
    lua_settop(state, 0);

    lua.RunCode("ran = 41 return ran + 1");
    ASSERT_EQ(lua_pcall(state, 0, 1, 0), 0);
    EXPECT_EQ(lua.ToInt(-1, 0), 42);
}

TEST_F(LuaManagerTest, RunCodeAddsExactlyOneValueAboveWhatIsThere) {
    // Loaded or not, the values below are the caller's: one chunk or one message on top.
    for (const std::string code : {"return 1", "x = = 1"}) {
        SCOPED_TRACE(code);
        lua_settop(state, 0);
        LuaManager lua(state);
        lua.PushString("first");
        lua.Push(std::int32_t{2});
        // Either outcome is accepted here, since the point is the stack afterwards: "first", 2,
        // and then the chunk or Lua's message.
        try {
            lua.RunCode(code);
        } catch (const kestExceptionDynamic&) {
        }
        ASSERT_EQ(lua.GetTop(), 3);
        EXPECT_EQ(lua.IsFunction(-1), code == "return 1");
        EXPECT_EQ(lua.ToString(1, kDefault), "first");
        EXPECT_EQ(lua.ToInt(2, 0), 2);
    }
}

TEST_F(LuaManagerTest, RunCodeLoadsPrecompiledChunks) {
    Do(state, "return string.dump(function() return 'compiled' end)");
    LuaManager lua(state);
    // A dumped chunk contains zero bytes, so both ToString and RunCode have to work by length;
    // stopping at the first zero would cut the chunk short.
    const std::string chunk = lua.ToString(-1, "");
    ASSERT_FALSE(chunk.empty());
    lua.RunCode(chunk);
    ASSERT_EQ(lua_pcall(state, 0, 1, 0), 0);
    EXPECT_EQ(lua.ToString(-1, kDefault), "compiled");
}

TEST_F(LuaManagerTest, RunCodeFailureThrowsWithTheCodeAndLeavesLuasMessage) {
    // The 20007 characters check that the exception carries long code in full. The second case
    // does the same for a line break of \r\n, which must come back unchanged.
    const std::string longCode = std::string(20000, ' ') + "x = = 1";
    for (const std::string& code : {std::string("x = = 1"), std::string("local a = 1\r\nif a then"), longCode}) {
        SCOPED_TRACE(code.substr(0, 40));
        lua_settop(state, 0);
        LuaManager lua(state);
        try {
            lua.RunCode(code);
            FAIL() << "no exception";
        } catch (const kestExceptionDynamic& e) {
            EXPECT_EQ(e.title, "Failed to run Lua Code");
            EXPECT_EQ(e.description, "Failed to run the following code:\r\n" + code);
            EXPECT_EQ(e.functionName, "kest::Script::LuaManager::RunCode");
            EXPECT_EQ(e.fileName, "kestScriptLua");
        }
        ASSERT_EQ(lua.GetTop(), 1);
        // Lua prints a chunk name this way, so the code was loaded under the name "code". The
        // exception text holds only the source; the reason for the failure is found in this
        // message on the stack.
        EXPECT_NE(lua.ToString(-1, "").find("[string \"code\"]"), std::string::npos) << lua.ToString(-1, "");
    }
}

TEST(LuaManagerWithoutState, RunCodeThrowsInsteadOfCrashing) {
    // Wrapping a null state is accepted at construction, and the error comes only when code is to
    // be loaded.
    LuaManager lua(static_cast<lua_State*>(nullptr));
    EXPECT_THROW(lua.RunCode("return 1"), kestExceptionDynamic);
}

// ------------------------------------------------------------ owning managers

int collected = 0;

int CountCollection(lua_State*) {
    ++collected;
    return 0;
}

// A global whose finaliser runs when its state is closed.
void PlantSentinel(lua_State* state) {
    lua_newuserdata(state, 1);
    lua_newtable(state);
    lua_pushcfunction(state, CountCollection);
    // The function is on top here, so the metatable is at -2. Setting the field pops the function,
    // which puts the userdata at -2 for the next call.
    lua_setfield(state, -2, "__gc");
    lua_setmetatable(state, -2);
    // As a global the userdata stays reachable, so it is not collected before the state closes.
    // That makes the counter evidence of lua_close.
    lua_setglobal(state, "sentinel");
}

TEST(LuaManagerOwnership, OwnerClosesItsStateAndAWrapperNever) {
    collected = 0;
    {
        LuaManager owner;
        EXPECT_FALSE(owner.borrowed);
        EXPECT_EQ(owner.name, u"State Object");
        ASSERT_NE(owner.luaState, nullptr);
        PlantSentinel(owner.luaState);
        // The standard libraries are there.
        owner.RunCode("return string.rep('a', 3) .. math.floor(2.5)");
        ASSERT_EQ(lua_pcall(owner.luaState, 0, 1, 0), 0);
        // The result needs both libraries: "aaa" from string.rep and 2 from math.floor.
        EXPECT_EQ(owner.ToString(-1, ""), "aaa2");
    }
    EXPECT_EQ(collected, 1);

    collected = 0;
    lua_State* state = luaL_newstate();
    PlantSentinel(state);
    {
        LuaManager wrapper(state);
        EXPECT_TRUE(wrapper.borrowed);
        EXPECT_EQ(wrapper.name, u"State Object");
        EXPECT_EQ(wrapper.luaState, state);
    }
    // The wrapper is gone but the state is still open, so closing it below is left to the test and
    // must bring the count to 1.
    EXPECT_EQ(collected, 0);
    lua_close(state);
    EXPECT_EQ(collected, 1);
}

class LuaManagerScript : public ::testing::Test {
protected:
    tonwerk::testing::TempDir dir;
    // Members are built in order and destroyed in reverse, so the directory exists before cwd
    // takes its path and outlives it.
    tonwerk::testing::ScopedCurrentDirectory cwd{dir.Path()};
};

TEST_F(LuaManagerScript, LoadsTheScriptFileIntoItsOwnState) {
    dir.Write("Scripts/init.lua", "value = 41 + 1\nreturn string.upper('ok')");
    LuaManager lua(kest::Entity::Path("Scripts\\init.lua"));
    EXPECT_FALSE(lua.borrowed);
    // The name keeps the path as given, with its backslash, although the file was written with a
    // forward slash.
    EXPECT_EQ(lua.name, u"Scripts\\init.lua");
    ASSERT_EQ(lua.GetTop(), 1);
    EXPECT_FALSE(lua.GetGlobal("value")) << "the chunk was called";
    // The failed lookup left a nil on top; it has to go so that lua_pcall finds the chunk.
    lua.Pop(1);
    ASSERT_EQ(lua_pcall(lua.luaState, 0, 1, 0), 0);
    EXPECT_EQ(lua.ToString(-1, ""), "OK");
    EXPECT_EQ(lua.GetGlobal("value", 0), 42);
}

TEST_F(LuaManagerScript, EmptyScriptLoads) {
    dir.Write("empty.lua", "");
    LuaManager lua(kest::Entity::Path("empty.lua"));
    // A file of zero bytes is a valid script and must not be taken for a failed read.
    EXPECT_TRUE(lua.IsFunction(-1));
}

TEST_F(LuaManagerScript, UnreadableOrBrokenScriptsThrow) {
    dir.Write("Scripts/broken.lua", "if then");
    // A directory with a script's name exists but cannot be read as a file, and it must give the
    // same error as a missing one.
    dir.MakeDir("Scripts/folder.lua");
    struct Case {
        const char* path;
        const char* title;
        std::string description;
    } cases[] = {
        {"Scripts\\missing.lua", "Can not open file",
         "Failed to open the file \"missing.lua\". Does the file exist and have you enough access rights?"},
        {"Scripts\\folder.lua", "Can not open file",
         "Failed to open the file \"folder.lua\". Does the file exist and have you enough access rights?"},
        {"Scripts\\broken.lua", "Failed to run Lua Code", "Failed to run the following code:\r\nif then"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            LuaManager lua{kest::Entity::Path(c.path)};
            FAIL() << "no exception";
        } catch (const kestExceptionDynamic& e) {
            EXPECT_EQ(e.title, c.title);
            // The open errors quote only the last path component, "missing.lua" without "Scripts".
            // The broken script can be read, so its error comes from loading and carries the
            // file's content.
            EXPECT_EQ(e.description, c.description);
        }
    }
}

}  // namespace
