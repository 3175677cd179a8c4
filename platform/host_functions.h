// The six host functions that each release's module exports, under these names and in this
// order. The releases' exports, the host tool's tables of Lua functions and the pure-Lua
// module (lua/CMakeLists.txt reads the names from here) all expand this one list. It sits in
// the platform layer because that is the one layer both releases and the tool include; the
// releases never include each other. Each release still declares its six functions in its
// own header, where a name that drifts from this list fails to compile.
#pragma once

// TONWERK_HOST_FUNCTIONS(X, context) expands X(context, name) once for each function.
#define TONWERK_HOST_FUNCTIONS(X, context) \
    X(context, merrow_PlaySoundFile)       \
    X(context, merrow_PlaySingleSoundFile) \
    X(context, merrow_ExistsSoundFile)     \
    X(context, merrow_GetNumOfPlayIndices) \
    X(context, merrow_GetMaxPlayIndex)     \
    X(context, merrow_GetSoundFileNameOfSlot)

// One visible C symbol of a module: name, forwarding to release::name. A Windows DLL exports
// what its .def file lists (platform/merrow_Tonwerk.def), so the name needs no attribute there.
// Windows has no -z nodelete: the first call pins the DLL, whose threads may outlive the state
// that loaded it (KeepModuleLoaded in platform.h).
#ifdef _WIN32
#include "platform/platform.h"
#define TONWERK_EXPORT_HOST_FUNCTION(release, name) \
    extern "C" int name(lua_State* state) {         \
        tonwerk::platform::KeepModuleLoaded();      \
        return release::name(state);                \
    }
#else
#define TONWERK_EXPORT_HOST_FUNCTION(release, name) \
    extern "C" __attribute__((visibility("default"))) int name(lua_State* state) { return release::name(state); }
#endif
