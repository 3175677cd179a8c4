/*
 * Plays one sound picked from a configuration document. The arguments taken from the Lua stack
 * become a location, the location becomes the path of the document, the number selects the phase
 * files in it, and the files folder completes the job. A step that fails throws into the
 * function's own catch, so the script gets no results whether or not playback starts. A wrong
 * argument count shows a message and the call goes on.
 */
#include <memory>
#include <optional>
#include <string>

#include "release13/audio/PlayJob.h"
#include "release13/config/SoundConfiguration.h"
#include "release13/config/kestXml.h"
#include "release13/host/CallFrame.h"
#include "release13/host/merrow_Tonwerk.h"
#include "release13/kest/kestEntityPath.h"
#include "release13/kest/kestException.h"
#include "release13/kest/kestScriptLua.h"
#include "release13/kest/kestThrowLines.h"

namespace release13 {

int merrow_PlaySoundFile(lua_State* state) {
    try {
        kest::Script::LuaManager lua(state);
        const std::int32_t count = lua.GetTop();
        if (count != 4 && count != 5) ShowArgumentCountMessage("Invalid arg num. Requested 4 or 5 and got %i.", count);

        Location location;
        location.folder1 = lua.ToString(-4, "");
        location.folder2 = lua.ToString(-3, "");
        location.configName = lua.ToString(-2, "");
        const std::int32_t requested = lua.ToInt(-1, 0);
        // Indexes count from the top, so the four arguments above keep theirs with or without the
        // prefix, which lies below them as the first of five.
        if (count == 5) location.providerPrefix = lua.ToString(-5, "");
        lua.ClearStack();

        PlayJob job;
        const std::optional<std::string> text = PlayLocation(location);
        if (!text) throw LoadError("merrow_PlaySoundFile", throwLine::kPlaySoundFileLoad, std::string());
        const std::unique_ptr<kest::Xml::Document> document = LoadConfiguration(*text);
        if (!document->IsLoaded()) throw LoadError("merrow_PlaySoundFile", throwLine::kPlaySoundFileLoad, *text);

        const std::optional<PhaseFiles> phases = ResolveSound(*document, requested, *text);
        if (!phases) return 0;
        job.phaseFiles = *phases;
        job.fromConfiguration = true;

        // The files folder is longer than the location when the name is short, so it may
        // not fit where the location did; nothing is played then.
        const std::optional<std::string> folder = FilesFolder(location);
        if (!folder) throw LoadError("merrow_PlaySoundFile", throwLine::kPlaySoundFileLoad, *text);
        job.folder = *folder;

        StartPlayback(job);
        return 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace release13
