// The six host functions of release 1.4, as lua_CFunctions. The module exports them under
// their own names (exports.cpp); the host tool and the tests call them directly. Release 1.3
// declares the same six in its own header, as the releases never include each other; the
// names come from platform/host_functions.h, so the two cannot drift apart.
#pragma once

struct lua_State;

namespace release14 {

int merrow_PlaySoundFile(lua_State* state);
int merrow_PlaySingleSoundFile(lua_State* state);
int merrow_ExistsSoundFile(lua_State* state);
int merrow_GetNumOfPlayIndices(lua_State* state);
int merrow_GetMaxPlayIndex(lua_State* state);
int merrow_GetSoundFileNameOfSlot(lua_State* state);

}  // namespace release14
