#include "release13/host/merrow_Tonwerk.h"

namespace release13 {

int merrow_ExistsSoundFile(lua_State*) { return 0; }
int merrow_GetNumOfPlayIndices(lua_State*) { return 0; }
int merrow_GetMaxPlayIndex(lua_State*) { return 0; }
int merrow_GetSoundFileNameOfSlot(lua_State*) { return 0; }

}  // namespace release13
