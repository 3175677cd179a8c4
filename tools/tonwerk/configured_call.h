// What a merrow_PlaySoundFile call reads and why it plays nothing, by the rules of the release
// in use: "play" explains its request with it, and "run" each silent call of a script.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tonwerk::tool {

struct ConfiguredCall {
    std::string prefix = "Merrow/Tonwerk/";  // the provider part, the first of 5 arguments
    std::string folder1, folder2, config;
    double index = 0;
};

// "Assets/<prefix>Tonwerk/FOLDER1/FOLDER2/CONFIG.xml", as the release formats it.
std::string PlayLocationText(const ConfiguredCall& call);

// The files the call reads, as the release opens them (relative to the root folder): the
// configuration and the phase files of the sound it selects. Empty when it reads none.
std::vector<std::string> FilesOfCall(const std::string& release, const ConfiguredCall& call);

struct Silence {
    enum Kind { OutsideTree, NoConfiguration, NoSound } kind;
    std::string text;  // "there is no Assets/... in /folder; did you mean ...?" and the like
};

// Why the call plays nothing even before a file is loaded: its configuration lies outside
// the Assets folder or is missing (with the nearest name that exists), or no sound has the
// index (with the indices there are). Nothing when it selects a sound.
std::optional<Silence> WhyNothingPlays(const std::string& release, const ConfiguredCall& call);

// "; its sounds have the indices 0, 1, 5 and 6", by the numbering of the release in use.
std::string ExistingIndices(const std::string& release, const std::string& location);

}  // namespace tonwerk::tool
