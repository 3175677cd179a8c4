#include "release13/host/merrow_Tonwerk.h"

namespace release13 {

int merrow_PlaySingleSoundFile(lua_State*) { return 0; }

}  // namespace release13
