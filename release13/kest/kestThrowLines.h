// The "source line" that release 1.3's exceptions carry where it is not this code's own line.
// A catcher reads these numbers in the exception's line field (with the file and function
// names beside them): they are the line numbers of the original library's sources, kept as
// they were because they are observable, and they point into no file of this tree. Throws not
// listed here carry their own __LINE__.
#pragma once

#include <cstdint>

namespace release13::throwLine {

// File "merrow_Tonwerk": a configuration that did not load, or holds no Sounds element.
inline constexpr std::int32_t kPlaySoundFileLoad = 46;
inline constexpr std::int32_t kPlaySoundFileMissingSounds = 51;
inline constexpr std::int32_t kGetNumOfPlayIndicesLoad = 287;
inline constexpr std::int32_t kGetSoundFileNameOfSlotLoad = 331;

// File "merrow_AsynchronPlaySound", function "ReadChunk": a chunk the WAV reader does not know.
inline constexpr std::int32_t kWavUnknownListEntry = 148;
inline constexpr std::int32_t kWavUnknownChunk = 159;

// File "merrow_AsynchronPlaySound", function "kestLoadWAV".
inline constexpr std::int32_t kWavNoRiff = 184;
inline constexpr std::int32_t kWavNoWave = 196;
inline constexpr std::int32_t kWavNoFmt = 205;
inline constexpr std::int32_t kWavNotPcm = 221;
inline constexpr std::int32_t kWavNoData = 243;
inline constexpr std::int32_t kWavUnsupportedFormat = 263;
inline constexpr std::int32_t kWavTooManyChunks = 272;

// File "merrow_AsynchronPlaySound", function "kestLoadOGG".
inline constexpr std::int32_t kOggNotFound = 308;
inline constexpr std::int32_t kOggReadError = 323;
inline constexpr std::int32_t kOggNotVorbis = 324;
inline constexpr std::int32_t kOggVersion = 325;
inline constexpr std::int32_t kOggBadHeader = 326;
inline constexpr std::int32_t kOggFault = 327;
inline constexpr std::int32_t kOggNoFormat = 333;
inline constexpr std::int32_t kOggNoLength = 336;
inline constexpr std::int32_t kOggTooLong = 339;
inline constexpr std::int32_t kOggHole = 347;
inline constexpr std::int32_t kOggBadLink = 349;
inline constexpr std::int32_t kOggInvalidValue = 351;

}  // namespace release13::throwLine
