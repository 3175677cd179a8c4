/*
 * Loads the file into locals and turns the outcome into a reason text, or nothing when it would
 * play; the short form passes a null inspector.
 */
#include "release14/Playability.h"

#include "release14/SoundLoading.h"

namespace release14 {

std::optional<std::string> WhyNotPlayable(const std::wstring& path, bool fromConfiguration) {
    return WhyNotPlayable(path, fromConfiguration, nullptr);
}

std::optional<std::string> WhyNotPlayable(const std::wstring& path, bool fromConfiguration,
                                          const InspectSamples& inspect) {
    XAUDIO2_BUFFER buffer{};
    WAVEFORMATEX format{};
    SharedSamples samples;
    std::string failure;
    if (!LoadSoundFile(path, buffer, format, samples, &failure, fromConfiguration)) return "Loading failed. " + failure;
    if (buffer.AudioBytes == 0) return std::string("The file holds no sound data to play.");
    // This call's hold on samples ends on return, so inspect must not keep pAudioData.
    if (inspect) inspect(format, buffer);
    return std::nullopt;
}

}  // namespace release14
