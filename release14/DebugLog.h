// The debug log of release 1.4: time-stamped lines appended to a file that content authors
// read when a sound does not play. Only the playback code writes to it.
#pragma once

#include <cstdint>
#include <string>

namespace release14 {

// Relative to the current directory; its folders are never created here.
extern const char* const kDebugLogPath;

// Appends "<hour>:<minute>:<second> >> <message>\r\n" (local time, no leading zeros) as one
// write, so that lines of concurrent writers never interleave. When the file cannot be opened
// (a missing folder above all) or is not a regular file (a link, a FIFO) the line is dropped.
void WriteDebugLog(const std::wstring& message);

// The text that follows an operation name for a result code: ": Out of memory." and the
// other eleven known codes; empty for any other code.
std::wstring ResultText(std::int32_t code);

// One line "<operation><text>" for a known code; for any other code two lines, the operation
// with ": Unknown error <code>." (the code widened with its sign and printed unsigned), then the
// platform's text for the code, which may be empty. Always false.
bool LogResult(const std::wstring& operation, std::int32_t code);

}  // namespace release14
