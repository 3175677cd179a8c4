/*
 * Loads a sound by the extension of its path and turns failures on the way into false with a short
 * reason. LoadSoundFile drives this: it checks where a file named by a configuration lies, hands
 * the path to the WAV or Ogg loader and catches what they throw. ReserveSamples produces two such
 * exceptions, and FillRecords points the output records at samples that are shared, not copied.
 */
#include "release14/SoundLoading.h"

#include <new>

#include "platform/platform.h"

namespace release14 {

std::wstring SoundFileExtension(const std::wstring& path) {
    // A dot in a folder name counts too: "a.b/horn" gives "b/horn", which matches no loader.
    const std::size_t dot = path.rfind(L'.');
    std::wstring ext = dot == std::wstring::npos ? path : path.substr(dot + 1);
    std::size_t begin = 0;
    std::size_t end = ext.size();
    while (begin < end && static_cast<unsigned long>(ext[begin]) <= 32) ++begin;
    while (end > begin && static_cast<unsigned long>(ext[end - 1]) <= 32) --end;
    ext = ext.substr(begin, end - begin);
    for (wchar_t& c : ext)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return ext;
}

std::string OpenedName(const std::wstring& path) {
    if (SoundFileExtension(path) != L"ogg") return tonwerk::platform::WideToUtf8(path);
    std::string narrow;
    narrow.reserve(path.size());
    // One byte per character: code 0xE9 becomes the byte E9, code 0x20AC becomes '?'.
    for (wchar_t c : path)
        narrow.push_back(static_cast<unsigned long>(c) <= 255 ? static_cast<char>(static_cast<unsigned char>(c)) : '?');
    // The narrow bytes reach fopen as the runtime reads them (UTF-8 when valid, else by code).
    return tonwerk::platform::WideToUtf8(tonwerk::platform::MultiByteToWide(narrow));
}

void ReserveSamples(tonwerk::platform::SampleLoad& load, std::uint64_t bytes) {
    switch (load.Reserve(bytes)) {
    case tonwerk::platform::ReserveResult::Done:
        return;
    case tonwerk::platform::ReserveResult::OverBudget:
        throw LoadFailure("The samples of all sounds held at once would pass their limit.");
    // Leaves the switch for the throw at the end, so the function returns normally only after
    // Done.
    case tonwerk::platform::ReserveResult::OutOfMemory:
        break;
    }
    throw std::bad_alloc();
}

void FillRecords(const SharedSamples& samples, XAUDIO2_BUFFER& buffer, WAVEFORMATEX& format) {
    // samples must not be null here. Fields of buffer that are not set below keep the caller's
    // values.
    format = samples->Format();
    buffer.Flags = tonwerk::audio::XAUDIO2_END_OF_STREAM;
    buffer.AudioBytes = samples->Bytes();
    buffer.pAudioData = samples->Data();
}

bool LoadSoundFile(const std::wstring& path, XAUDIO2_BUFFER& buffer, WAVEFORMATEX& format, SharedSamples& samples,
                   std::string* failure, bool fromConfiguration) {
    auto fail = [&](const char* step) {
        if (failure) *failure = step;
        return false;
    };
    try {
        const std::wstring ext = SoundFileExtension(path);
        // Tests the name that is really opened, since for "ogg" it can differ from path. Other
        // extensions skip the test and get the extension message below.
        if ((ext == L"wav" || ext == L"ogg") && fromConfiguration && !tonwerk::platform::IsInTree(OpenedName(path)))
            return fail(kOutsideAssetTree);
        if (ext == L"wav")
            LoadWav(path, buffer, format, samples);
        else if (ext == L"ogg")
            LoadOgg(path, buffer, format, samples);
        else
            return fail("The extension is neither wav nor ogg.");
        return true;
    } catch (const LoadFailure& error) {
        return fail(error.Step());
    } catch (const std::bad_alloc&) {
        return fail("Out of memory.");
    } catch (...) {
        return fail("The file is damaged.");
    }
}

}  // namespace release14
