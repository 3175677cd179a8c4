// Stand-ins for the COM calls that create the audio engine. Linux hosts have no COM, so
// none is required: CoInitializeEx is accepted and changes nothing, and CoCreateInstance
// gives an XAudio2 engine on any thread for the XAudio2 class and interface ids.
#pragma once

#include <cstdint>

#include "platform/audio/xaudio2.h"

namespace tonwerk::com {

using tonwerk::audio::HRESULT;

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];

    friend bool operator==(const GUID& a, const GUID& b);
    friend bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
};

// The system's own names, not the kFoo of the rest of the code: callers read as COM code does.
// {5A508685-A254-4FBA-9B82-9A24B00306AF}
constexpr GUID CLSID_XAudio2 = {0x5A508685, 0xA254, 0x4FBA, {0x9B, 0x82, 0x9A, 0x24, 0xB0, 0x03, 0x06, 0xAF}};
// {8BCF1F58-9FE7-4583-8AC6-E2ADC465C8BB}
constexpr GUID IID_IXAudio2 = {0x8BCF1F58, 0x9FE7, 0x4583, {0x8A, 0xC6, 0xE2, 0xAD, 0xC4, 0x65, 0xC8, 0xBB}};

constexpr std::uint32_t COINIT_MULTITHREADED = 0;
constexpr std::uint32_t CLSCTX_INPROC_SERVER = 1;

TONWERK_PLATFORM_API HRESULT CoInitializeEx(void* reserved, std::uint32_t coInit);
TONWERK_PLATFORM_API void CoUninitialize();
TONWERK_PLATFORM_API HRESULT CoCreateInstance(const GUID& classId, void* outer, std::uint32_t context,
                                              const GUID& interfaceId, void** object);

}  // namespace tonwerk::com
