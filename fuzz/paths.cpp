// The path functions on texts taken from the input: release 1.3's path type and the text
// operations it is built on, the location formats of both releases, release 1.4's extension
// rule, the XML name paths, the text conversions, and the platform's path resolution (inside
// the scratch folder for a relative text).
// The input: four texts separated by zero bytes (the location texts; the first is also the
// path), and after them the rest as one text that may hold zero characters.
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "release13/config/SoundConfiguration.h"
#include "release13/config/kestXml.h"
#include "release13/kest/kestEntityPath.h"
#include "release13/kest/kestText.h"
#include "release14/SoundConfiguration.h"
#include "release14/SoundLoading.h"

namespace {

[[noreturn]] void Fault(const char* what) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

void ParsePath(const kest::Entity::Path& path) {
    const std::u16string full = path.FullPath();
    // What FullPath gives is already normal: parsing it again changes nothing.
    if (kest::Entity::Path(full).FullPath() != full) Fault("a path's FullPath parses to another FullPath");
    (void)path.AbsolutePath();
    kest::Entity::Path changed = path;
    changed.SetDirectory(path.Name());
    changed.SetName(path.Extension());
    changed.SetExtension(path.Name());
    (void)changed.FullPath();
}

void TextOperations(const std::string& text) {
    (void)kestTrim(text);
    try {
        (void)kestToLower(text);
    } catch (const std::runtime_error&) {
        // the user's locale is one the runtime does not know
    }
    (void)kestFindAll(text, "//");
    (void)kestSplit(text, '/', true, true);
    (void)kestSplit(text, "//", false, false);
    (void)kestReplace(text, "//", "/", true, false);
    (void)kestJoin(kestSplit(text, '\\', true, true), true);
    const std::u16string wide = kestToWide(text);
    (void)kestSplit(wide, u'\\', true, true);
    (void)kestReplace(wide, u"/", u"\\", true, false);
    (void)kestToNarrow(wide);
    (void)kest::Xml::SplitXmlPath(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tonwerk::fuzz::EnterScratchFolder();
    tonwerk::fuzz::InputReader input(data, size);
    release13::Location location;
    location.providerPrefix = input.Text();
    location.folder1 = input.Text();
    location.folder2 = input.Text();
    location.configName = input.Text();
    const std::string rest(input.Rest());

    for (const std::string* text : std::initializer_list<const std::string*>{&location.providerPrefix, &rest}) {
        ParsePath(kest::Entity::Path(text->c_str()));
        ParsePath(kest::Entity::Path(tonwerk::platform::MultiByteToUtf16(*text)));
        TextOperations(*text);
        const std::wstring wide = tonwerk::platform::MultiByteToWide(*text);
        (void)release14::SoundFileExtension(wide);
        (void)tonwerk::platform::WideToUtf8(wide);
        (void)tonwerk::platform::Utf16ToUtf8(tonwerk::platform::MultiByteToUtf16(*text));
        (void)tonwerk::platform::ResolvePath(*text);
        (void)tonwerk::platform::HostileWindowsForm(*text);
    }

    for (const auto& formatted :
         {release13::PlayLocation(location), release13::QueryLocation(location), release13::FilesFolder(location),
          release14::PlayLocation(location.providerPrefix, location.folder1, location.folder2, location.configName),
          release14::FilesFolder(location.providerPrefix, location.folder1, location.folder2)}) {
        if (!formatted) continue;
        if (formatted->size() >= release13::kLocationCapacity) Fault("a location text does not fit its buffer");
        ParsePath(kest::Entity::Path(formatted->c_str()));
    }
    return 0;
}
