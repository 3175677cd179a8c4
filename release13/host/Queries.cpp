#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "release13/audio/AssetTree.h"
#include "release13/config/SoundConfiguration.h"
#include "release13/config/kestXml.h"
#include "release13/host/merrow_Tonwerk.h"
#include "release13/kest/kestEntityPath.h"
#include "release13/kest/kestException.h"
#include "release13/kest/kestScriptLua.h"
#include "release13/kest/kestThrowLines.h"

namespace release13 {

namespace {

// The three location texts below the top `extra` values, and the prefix when the call has
// the optional one. The stack is cleared afterwards.
Location ReadLocation(kest::Script::LuaManager& lua, std::int32_t count, std::int32_t withPrefix, std::int32_t extra) {
    Location location;
    location.configName = lua.ToString(-1 - extra, "");
    location.folder2 = lua.ToString(-2 - extra, "");
    location.folder1 = lua.ToString(-3 - extra, "");
    if (count == withPrefix) location.providerPrefix = lua.ToString(-4 - extra, "");
    return location;
}

bool Accepts(std::int32_t count, std::int32_t withoutPrefix) {
    return count == withoutPrefix || count == withoutPrefix + 1;
}

// The frame of the three number queries: 3 or 4 arguments (else no value at all), the
// location read from the top, the stack cleared, one number answered; 0 after any exception.
int AnswerNumberQuery(lua_State* state, std::int32_t (*answer)(const Location& location)) {
    kest::Script::LuaManager lua(state);
    try {
        const std::int32_t count = lua.GetTop();
        if (!Accepts(count, 3)) return 0;
        const Location location = ReadLocation(lua, count, 4, 0);
        lua.ClearStack();
        lua.Push(answer(location));
        return 1;
    } catch (...) {
        lua.Push(std::int32_t{0});
        return 1;
    }
}

std::int32_t Exists(const Location& location) {
    const std::optional<std::string> text = QueryLocation(location);
    if (!text) return 0;  // no such file can be named
    const kest::Entity::Path path(text->c_str());
    if (!InAssetTree(path)) return 0;  // read as a file that is not there
    // Closed again at once: the file is not parsed, so a malformed one exists as well.
    std::FILE* file = tonwerk::platform::OpenFile(tonwerk::platform::Utf16ToUtf8(path.FullPath()), "rb");
    if (file == nullptr) return 0;
    std::fclose(file);
    return 1;
}

std::int32_t NumOfPlayIndices(const Location& location) {
    const std::optional<std::string> text = QueryLocation(location);
    if (!text) throw LoadError("merrow_GetNumOfPlayIndices", throwLine::kGetNumOfPlayIndicesLoad, std::string());
    const std::unique_ptr<kest::Xml::Document> document = LoadConfiguration(*text);
    if (!document->IsLoaded())
        throw LoadError("merrow_GetNumOfPlayIndices", throwLine::kGetNumOfPlayIndicesLoad, *text);
    return static_cast<std::int32_t>(document->Root().Element().select_nodes("Sounds/Sound").size());
}

std::int32_t MaxPlayIndex(const Location& location) {
    std::int32_t max = -1;
    // A location that does not fit answers as a missing file does: -1.
    const std::optional<std::string> text = QueryLocation(location);
    if (!text) return max;
    // Not loaded is not tested: an empty document has no sounds.
    const std::unique_ptr<kest::Xml::Document> document = LoadConfiguration(*text);
    const kest::Xml::Node sounds = document->FindNode("Sounds/");
    for (const kest::Xml::Node& sound : sounds.FindNodes("Sound/")) {
        const std::int32_t index = sound.GetAttribute("index").AsInt32(0);
        if (index > max) max = index;
    }
    return max;
}

}  // namespace

int merrow_ExistsSoundFile(lua_State* state) { return AnswerNumberQuery(state, Exists); }

int merrow_GetNumOfPlayIndices(lua_State* state) { return AnswerNumberQuery(state, NumOfPlayIndices); }

int merrow_GetMaxPlayIndex(lua_State* state) { return AnswerNumberQuery(state, MaxPlayIndex); }

int merrow_GetSoundFileNameOfSlot(lua_State* state) {
    kest::Script::LuaManager lua(state);
    try {
        const std::int32_t count = lua.GetTop();
        if (!Accepts(count, 4)) return 0;
        const Location location = ReadLocation(lua, count, 5, 1);
        const std::int32_t requested = lua.ToInt(-1, 0);
        lua.ClearStack();

        const std::optional<std::string> text = QueryLocation(location);
        if (!text)
            throw LoadError("merrow_GetSoundFileNameOfSlot", throwLine::kGetSoundFileNameOfSlotLoad, std::string());
        const std::unique_ptr<kest::Xml::Document> document = LoadConfiguration(*text);
        if (!document->IsLoaded())
            throw LoadError("merrow_GetSoundFileNameOfSlot", throwLine::kGetSoundFileNameOfSlotLoad, *text);

        const std::vector<NumberedSound> sounds = NumberSounds(*document);
        const std::optional<std::size_t> selected = SelectForName(sounds, requested);
        lua.PushString(selected ? MainFileName(sounds[*selected].sound) : std::string());
        return 1;
    } catch (...) {
        lua.PushString(std::string());
        return 1;
    }
}

}  // namespace release13
