// Release 1.3's configuration layer on a configuration that holds the input: the XML access
// layer, the phase defaults, numbering, both selection rules for every index that matters,
// and the four queries called as a script calls them, through a real Lua state.
#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "release13/config/SoundConfiguration.h"
#include "release13/config/kestXml.h"
#include "release13/host/merrow_Tonwerk.h"
#include "release13/kest/kestEntityPath.h"
#include "release13/kest/kestException.h"

namespace {

// Every typed read of an attribute: each must give a value for any text.
void ReadTyped(const kest::Xml::Attribute& attribute) {
    const double values[] = {double(attribute.AsInt8()),   double(attribute.AsUInt8()),  double(attribute.AsInt16()),
                             double(attribute.AsUInt16()), double(attribute.AsInt32()),  double(attribute.AsUInt32()),
                             double(attribute.AsInt64()),  double(attribute.AsUInt64()), double(attribute.AsBool()),
                             double(attribute.AsFloat()),  attribute.AsDouble()};
    volatile double sink = 0;
    for (const double value : values) sink = sink + value;
    (void)sink;
}

void WalkDocument(const kest::Xml::Document& document, const std::string& location) {
    const release13::PhaseFiles defaults = release13::PhaseDefaults(document);
    (void)defaults;
    for (const kest::Xml::Node& node : document.FindNodes("Sounds/Sound")) {
        ReadTyped(node.GetAttribute("index"));
        ReadTyped(node.AsAttribute());
    }
    for (const kest::Xml::Node& node : document.FindNodes("ReverbEffects/ReverbEffect/slot"))
        ReadTyped(node.AsAttribute());

    const std::vector<release13::NumberedSound> sounds = release13::NumberSounds(document);
    // The numbers the file gives, their neighbours, and the ends of the range.
    std::set<std::int32_t> requests{0, -1, 1, INT32_MIN, INT32_MAX};
    for (std::size_t i = 0; i < sounds.size() && requests.size() < 64; ++i) {
        requests.insert(sounds[i].number);
        if (sounds[i].number != INT32_MAX) requests.insert(sounds[i].number + 1);
    }
    for (const std::int32_t requested : requests) {
        for (const std::optional<std::size_t> selected :
             {release13::SelectForPlay(sounds, requested), release13::SelectForName(sounds, requested)}) {
            if (!selected) continue;
            if (*selected >= sounds.size() || sounds[*selected].number != requested) {
                std::fprintf(stderr, "fuzz: selection of %d gave a sound that does not carry it\n", requested);
                std::abort();
            }
            (void)release13::MainFileName(sounds[*selected].sound);
        }
        try {
            (void)release13::ResolveSound(document, requested, location);
        } catch (const kestException&) {
            // no Sounds element
        }
    }
}

// One query as a script makes it: the location texts (and the index), one result.
void Query(lua_State* lua, lua_CFunction function, bool withIndex, lua_Number index) {
    lua_pushcfunction(lua, function);
    lua_pushstring(lua, "F");
    lua_pushstring(lua, "G");
    lua_pushstring(lua, "N");
    if (withIndex) lua_pushnumber(lua, index);
    if (lua_pcall(lua, withIndex ? 4 : 3, LUA_MULTRET, 0) != 0 || lua_gettop(lua) != 1) {
        std::fprintf(stderr, "fuzz: a query did not answer with one value\n");
        std::abort();
    }
    lua_settop(lua, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    release13::Location location;
    location.folder1 = "F";
    location.folder2 = "G";
    location.configName = "N";
    const std::string play = *release13::PlayLocation(location);
    const std::string query = *release13::QueryLocation(location);
    tonwerk::fuzz::WriteScratchFile(play, data, size);
    tonwerk::fuzz::WriteScratchFile(query, data, size);

    const kest::Xml::Document document{kest::Entity::Path(play.c_str())};
    if (document.IsLoaded()) WalkDocument(document, play);

    // A state per input: one kept across inputs would look like a leak to the fuzzer.
    lua_State* lua = luaL_newstate();
    Query(lua, release13::merrow_ExistsSoundFile, false, 0);
    Query(lua, release13::merrow_GetNumOfPlayIndices, false, 0);
    Query(lua, release13::merrow_GetMaxPlayIndex, false, 0);
    for (const lua_Number index : {0.0, 1.0, -1.0, 2.5, 1e300})
        Query(lua, release13::merrow_GetSoundFileNameOfSlot, true, index);
    lua_close(lua);
    return 0;
}
