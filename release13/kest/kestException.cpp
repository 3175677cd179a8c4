/*
 * Fills exception objects with what is known when a failure is raised. The derived constructors
 * funnel into the text form of SetInfo, which writes every field; the HRESULT form first finds a
 * description for its code and then goes through the text form too. An object whose constructor
 * never reaches SetInfo stays in the default state, with kUnexpected as its code and empty texts.
 * kestPointerException is the one constructor here that throws by itself.
 */
#include "release13/kest/kestException.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "platform/platform.h"

namespace {

// The cast keeps the bit pattern in a signed type, giving -2147418113. Negative HRESULT values
// mean failure, so a default object does not read as success.
constexpr HRESULT_T kUnexpected = static_cast<HRESULT_T>(0x8000FFFFu);

// Direct3D 11 codes have no system text; their published descriptions stand in.
struct KnownResult {
    std::uint32_t code;
    const char* text;
};

constexpr KnownResult kKnownResults[] = {
    {0x887C0001u,
     "D3D11_ERROR_TOO_MANY_UNIQUE_STATE_OBJECTS: There are too many unique instances of a particular type of "
     "state object."},
    {0x887C0002u, "D3D11_ERROR_FILE_NOT_FOUND: The file was not found."},
    {0x887C0003u,
     "D3D11_ERROR_TOO_MANY_UNIQUE_VIEW_OBJECTS: There are too many unique instances of a particular type of "
     "view object."},
    {0x887C0004u,
     "D3D11_ERROR_DEFERRED_CONTEXT_MAP_WITHOUT_INITIAL_DISCARD: The first call to ID3D11DeviceContext::Map "
     "after either ID3D11Device::CreateDeferredContext or ID3D11DeviceContext::FinishCommandList per "
     "Resource was not D3D11_MAP_WRITE_DISCARD."},
};

std::string KnownResultText(HRESULT_T hresult) {
    // The cast back to unsigned compares bit patterns. An unlisted code falls through to the empty
    // text, which SetInfo takes as the cue for its last fallback.
    for (const KnownResult& known : kKnownResults)
        if (known.code == static_cast<std::uint32_t>(hresult)) return known.text;
    return {};
}

// The argument texts are built to their full length: a long argument name is kept whole
// rather than cut at a fixed buffer size.
std::string ArgumentText(const std::string& argumentName, const std::string& requestedValues) {
    return "The argument '" + argumentName +
           "' went out of range or is invalid. Following values are requested: " + requestedValues + ".";
}

std::string PointerText(const std::string& argumentName) {
    return "The argument '" + argumentName + "' points to nullptr.";
}

}  // namespace

kestException::kestException() : resultCode(kUnexpected), flag(false), line(0) {}

void kestException::SetInfo(const std::string& file, const std::string& function, std::int32_t line,
                            const std::string& title, HRESULT_T hresult, bool flag) {
    std::string text;
    if (std::optional<std::string> system = tonwerk::platform::SystemMessage(hresult)) {
        text = std::move(*system);
        // Exactly one line break is cut, so "Access is denied.\r\n" loses its last two characters.
        // Without the size test a shorter text would make the position wrap around and compare
        // throw.
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
    } else {
        text = KnownResultText(hresult);
        if (text.empty()) {
            text = "No information available.";
            flag = true;
        }
    }
    // text is a std::string, so this picks the text form and does not recurse. It has to run
    // before resultCode is set, because it clears that field.
    SetInfo(file, function, line, title, text, flag);
    // Keep the failure's code: 0 would read as success.
    resultCode = hresult;
}

void kestException::SetInfo(const std::string& file, const std::string& function, std::int32_t line,
                            const std::string& title, const std::string& description, bool flag) {
    // Throw sites may pass a full Windows source path; only '\' separates here.
    const std::size_t slash = file.rfind('\\');
    // "C:\src\a.cpp" becomes "a.cpp", while "src/a.cpp" is kept whole.
    fileName = slash == std::string::npos ? file : file.substr(slash + 1);
    functionName = function;
    // Parameters hide the fields of the same name, so only this-> makes these assignments reach
    // the object.
    this->line = line;
    this->title = title;
    this->description = description;
    this->flag = flag;
    resultCode = 0;
    workingDirectory = tonwerk::platform::CurrentDirectory(2048).value_or(std::string());
}

kestExceptionDynamic::kestExceptionDynamic(const std::string& file, const std::string& function, std::int32_t line,
                                           const std::string& title, const std::string& description) {
    SetInfo(file, function, line, title, description, true);
}

kestMemoryAllocationException::kestMemoryAllocationException(const std::string& file, const std::string& function,
                                                             std::int32_t line) {
    SetInfo(file, function, line, "Memory allocation failed",
            "KEST was not able to allocate enough memory. Do you have enough capacities?", true);
}

kestArgumentException::kestArgumentException(const std::string& argumentName, const std::string& requestedValues,
                                             const std::string& file, const std::string& function, std::int32_t line,
                                             bool flag) {
    SetInfo(file, function, line, "Invalid argument value", ArgumentText(argumentName, requestedValues), flag);
}

kestArgumentException::kestArgumentException(bool valid, const std::string& argumentName,
                                             const std::string& requestedValues, const std::string& file,
                                             const std::string& function, std::int32_t line, bool flag) {
    // Nothing is thrown in either case; a valid argument leaves the title empty and the code at
    // kUnexpected.
    if (!valid)
        SetInfo(file, function, line, "Invalid argument value", ArgumentText(argumentName, requestedValues), flag);
}

kestPointerException::kestPointerException(const void* pointer, const std::string& argumentName,
                                           const std::string& file, const std::string& function, std::int32_t line) {
    if (pointer != nullptr) return;
    SetInfo(file, function, line, "Invalid argument pointer", PointerText(argumentName), true);
    // Throwing out of the constructor destroys the half-built object, so a copy has to carry the
    // texts out. The implicit copy constructor makes it, so the check does not run again.
    throw kestPointerException(*this);
}
