/*
 * Hands the script's one text argument to playback as the main-phase file of a new job, with no
 * configuration lookup; a wrong argument count shows a message but does not stop the call, and
 * exceptions end it without a result.
 */
#include <cstdint>
#include <string>

#include "release13/audio/PlayJob.h"
#include "release13/host/CallFrame.h"
#include "release13/host/merrow_Tonwerk.h"
#include "release13/kest/kestScriptLua.h"

namespace release13 {

int merrow_PlaySingleSoundFile(lua_State* state) {
    try {
        kest::Script::LuaManager lua(state);
        const std::int32_t count = lua.GetTop();
        if (count != 1) ShowArgumentCountMessage("Invalid arg num. Requested 1 and got %i.", count);

        // The last argument, whatever the count: the script's most recent intent.
        const std::string path = lua.ToString(-1, "");
        lua.ClearStack();

        PlayJob job;
        job.phaseFiles[Main] = path;
        StartPlayback(job);
        return 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace release13
