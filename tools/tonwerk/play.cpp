// tonwerk play [--prefix P] FOLDER1 FOLDER2 CONFIG INDEX: plays a configured sound as a
// script's merrow_PlaySoundFile call would, with 4 arguments, or 5 with --prefix.

#include <lua.hpp>
#include <pugixml.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

#include "platform/platform.h"
#include "release13/config/SoundConfiguration.h"
#include "release13/kest/kestEntityPath.h"
#include "release14/SoundConfiguration.h"
#include "tools/tonwerk/host.h"
#include "tools/tonwerk/options.h"
#include "tools/tonwerk/reason_hints.h"

namespace tonwerk::tool {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaultPrefix = "Merrow/Tonwerk/";

bool ReadsAsNumber(const std::string& text, lua_Number& number) {
    char* end = nullptr;
    number = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && std::isfinite(number);
}

// "; its sounds have the indices 0, 1, 5 and 6", by the numbering of the release in use.
std::string ExistingIndices(const Host& host, const std::string& location) {
    std::set<long long> numbers;
    if (host.Release() == "1.4") {
        pugi::xml_document document;
        if (release14::LoadConfiguration(location, document)) {
            for (const release14::NumberedSound& sound : release14::NumberSounds(release14::Candidates(document))) {
                numbers.insert(sound.number);
            }
        }
    } else {
        try {
            const kest::Xml::Document document{kest::Entity::Path(location.c_str())};
            for (const release13::NumberedSound& sound : release13::NumberSounds(document))
                numbers.insert(sound.number);
        } catch (...) {
            // A path the release refuses has no sounds.
        }
    }
    if (numbers.empty()) return "; it has no sounds that release " + host.Release() + " reads";
    std::string list;
    std::size_t i = 0;
    for (const long long number : numbers) {
        list += (i == 0 ? "" : i + 1 == numbers.size() ? " and " : ", ") + std::to_string(number);
        ++i;
    }
    return numbers.size() == 1 ? "; its only sound has the index " + list : "; its sounds have the indices " + list;
}

int PlayConfigured(const Subcommand& self, const Invocation& invocation) {
    const std::string& folder1 = invocation.arguments[0];
    const std::string& folder2 = invocation.arguments[1];
    const std::string& config = invocation.arguments[2];
    const std::string& indexText = invocation.arguments[3];
    lua_Number index = 0;
    if (!ReadsAsNumber(indexText, index)) return UsageError(&self, "INDEX is not a number: '" + indexText + "'");

    int exitCode = ExitOk;
    std::unique_ptr<Host> host = Host::Open(invocation, exitCode, OutRender::AsFastAsPossible);
    if (!host) return exitCode;
    lua_State* state = host->State();

    lua_getglobal(state, "merrow_PlaySoundFile");
    int count = 4;
    if (invocation.prefix) {
        lua_pushstring(state, invocation.prefix->c_str());
        count = 5;
    }
    lua_pushstring(state, folder1.c_str());
    lua_pushstring(state, folder2.c_str());
    lua_pushstring(state, config.c_str());
    lua_pushnumber(state, index);
    if (lua_pcall(state, count, 0, 0) != 0) return Failure(lua_tostring(state, -1));

    const int started = host->Finish();
    if (host->OutputFailed()) return ExitFailure;
    if (started > 0) return ExitOk;
    // The library answers every mistake with silence; say at least where it looked.
    const std::string location = "Assets/" + invocation.prefix.value_or(kDefaultPrefix) + "Tonwerk/" + folder1 + "/" +
                                 folder2 + "/" + config + ".xml";
    std::error_code error;
    if (!tonwerk::platform::IsInTree(location)) {
        return Failure("nothing was played: " + location +
                       " lies outside the Assets folder, where no configuration is read");
    }
    if (!IsRegularFile(location)) {
        std::string hint;
        if (config.size() > 4 && config.compare(config.size() - 4, 4, ".xml") == 0) {
            hint =
                "; CONFIG is the name without .xml (the release adds it): give " + config.substr(0, config.size() - 4);
        } else if (const std::optional<std::string> nearest = NearestExistingHint(location)) {
            hint = "; " + *nearest;
        }
        return Failure("nothing was played: there is no " + location + " in " + fs::current_path(error).string() +
                       hint);
    }
    return Failure("nothing was played from sound " + indexText + " of " + location + ExistingIndices(*host, location));
}

}  // namespace

const Subcommand kPlayCommand = {
    "play",
    "FOLDER1 FOLDER2 CONFIG INDEX",
    "Play a configured sound through merrow_PlaySoundFile.",
    "\nPlays what merrow_PlaySoundFile(FOLDER1, FOLDER2, CONFIG, INDEX) plays in a script.\n"
    "The configuration is Assets/<P>Tonwerk/FOLDER1/FOLDER2/CONFIG.xml under the root folder,\n"
    "its sound files are in the Files/ folder beside it; P is Merrow/Tonwerk/ unless --prefix\n"
    "gives it, and then the call has the prefix as its first of 5 arguments. INDEX is the\n"
    "number of the sound in the file. The tool waits until every phase has played; exit 1\n"
    "when nothing was played.\n"
    "\nExample: tonwerk play --root build/examples Loco Horn Set1 0",
    {"--release", "--root", "--out", "--prefix", "--quiet"},
    4,
    4,
    PlayConfigured,
};

}  // namespace tonwerk::tool
