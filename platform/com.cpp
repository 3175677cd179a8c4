// Linux hosts have no COM: nothing needs initialising, and the XAudio2 class gives an engine
// on any thread.
#include "platform/com.h"

#include <cstring>

#include "platform/audio/core.h"

namespace tonwerk::com {

// Exported although its declaration (a friend in com.h) carries no visibility of its own.
TONWERK_PLATFORM_API bool operator==(const GUID& a, const GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

HRESULT CoInitializeEx(void*, std::uint32_t) { return audio::S_OK; }

void CoUninitialize() {}

HRESULT CoCreateInstance(const GUID& classId, void* outer, std::uint32_t, const GUID& interfaceId, void** object) {
    if (!object) return audio::E_POINTER;
    *object = nullptr;
    if (outer) return audio::CLASS_E_NOAGGREGATION;
    if (classId != CLSID_XAudio2) return audio::REGDB_E_CLASSNOTREG;
    if (interfaceId != IID_IXAudio2) return audio::E_NOINTERFACE;
    audio::IXAudio2* engine = nullptr;
    HRESULT result = audio::detail::CreateEngine(&engine);
    if (audio::SUCCEEDED(result)) *object = engine;
    return result;
}

}  // namespace tonwerk::com
