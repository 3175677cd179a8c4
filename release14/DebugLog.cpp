/*
 * Appends time-stamped UTF-8 lines to a log file and puts result codes into words for it.
 * LogResult looks a code up through ResultText and hands WriteDebugLog one line when the code is
 * known, two when it is not. No state is kept between calls.
 */
#include "release14/DebugLog.h"

#include <algorithm>
#include <cstdio>

#include "platform/platform.h"
#include "release14/lumo/Array.h"

namespace release14 {

const char* const kDebugLogPath = "Assets\\Pellmore\\Tonwerk\\merrow_Tonwerk.Debug.txt";

void WriteDebugLog(const std::wstring& message) {
    const tonwerk::platform::TimeOfDay now = tonwerk::platform::LocalTimeOfDay();
    // Three ints of up to 11 characters, two colons, " >> " and the final zero need at most 40.
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%i:%i:%i >> ", now.hour, now.minute, now.second);
    std::string line = stamp;
    line += tonwerk::platform::WideToUtf8(message);
    line += "\r\n";

    // One write in append mode lands whole at the end, whoever else is writing; a link, FIFO
    // or missing folder at the log's place drops the line.
    tonwerk::platform::AppendLine(kDebugLogPath, line);
}

std::wstring ResultText(std::int32_t code) {
    // Codes arrive signed, 0x80070057 as -2147024809, and match the unsigned cases through this
    // cast.
    switch (static_cast<std::uint32_t>(code)) {
    case 0x00000001u:
        return L": False. Already initialized.";
    case 0x8000FFFFu:
        return L": Unexpected call.";
    case 0x80010106u:
        return L": RPC changed mode (MTA).";
    case 0x80040110u:
        return L": No aggregation.";
    case 0x8007000Eu:
        return L": Out of memory.";
    case 0x80070057u:
        return L": Invalid argument.";
    case 0x8878000Au:
        return L": Allocated.";
    case 0x88780078u:
        return L": No driver.";
    case 0x88960001u:
        return L": Invalid call.";
    case 0x88960002u:
        return L": XMA Decoder Error.";
    case 0x88960003u:
        return L": XAPO Creation failed.";
    case 0x88960004u:
        return L": Device invalidated.";
    default:
        return std::wstring();
    }
}

bool LogResult(const std::wstring& operation, std::int32_t code) {
    const std::wstring known = ResultText(code);
    if (!known.empty()) {
        WriteDebugLog(operation + known);
        return false;
    }
    // The sign is extended before the cast: 0x80004005 is logged as 18446744071562084357.
    const auto number = static_cast<unsigned long long>(static_cast<std::int64_t>(code));
    WriteDebugLog(operation + L": Unknown error " + std::to_wstring(number) + L".");

    constexpr std::uint32_t capacity = 65535;
    lumo::Array<wchar_t> buffer(capacity);
    if (auto text = tonwerk::platform::SystemMessage(code)) {
        const std::wstring wide = tonwerk::platform::MultiByteToWide(*text);
        // At most 65534 characters are copied, which leaves the last element for the terminating
        // zero.
        const std::size_t length = std::min<std::size_t>(wide.size(), capacity - 1);
        buffer.Set(wide.data(), length * sizeof(wchar_t), 0);
    }
    // Reads up to the first zero, so the elements behind the copied text must be zero. Without a
    // system message this line is still written.
    WriteDebugLog(std::wstring(buffer.Data()));
    return false;
}

}  // namespace release14
