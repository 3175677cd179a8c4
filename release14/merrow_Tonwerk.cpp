#include "release14/merrow_Tonwerk.h"

namespace release14 {

int merrow_PlaySoundFile(lua_State*) { return 0; }
int merrow_PlaySingleSoundFile(lua_State*) { return 0; }
int merrow_ExistsSoundFile(lua_State*) { return 0; }
int merrow_GetNumOfPlayIndices(lua_State*) { return 0; }
int merrow_GetMaxPlayIndex(lua_State*) { return 0; }
int merrow_GetSoundFileNameOfSlot(lua_State*) { return 0; }

}  // namespace release14
