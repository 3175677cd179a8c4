// The module's only visible symbols: the six host functions under their exported names.
#include "release13/host/merrow_Tonwerk.h"

#define TONWERK_EXPORT extern "C" __attribute__((visibility("default")))

TONWERK_EXPORT int merrow_PlaySoundFile(lua_State* state) { return release13::merrow_PlaySoundFile(state); }
TONWERK_EXPORT int merrow_PlaySingleSoundFile(lua_State* state) { return release13::merrow_PlaySingleSoundFile(state); }
TONWERK_EXPORT int merrow_ExistsSoundFile(lua_State* state) { return release13::merrow_ExistsSoundFile(state); }
TONWERK_EXPORT int merrow_GetNumOfPlayIndices(lua_State* state) { return release13::merrow_GetNumOfPlayIndices(state); }
TONWERK_EXPORT int merrow_GetMaxPlayIndex(lua_State* state) { return release13::merrow_GetMaxPlayIndex(state); }
TONWERK_EXPORT int merrow_GetSoundFileNameOfSlot(lua_State* state) { return release13::merrow_GetSoundFileNameOfSlot(state); }
