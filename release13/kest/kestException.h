// The kest exception family: every failure inside release 1.3 is one of these. Each records
// where it was raised, a title, a description, a result code, a flag and the working
// directory at the time. Nobody reads them: host functions and playback threads catch all.
#pragma once

#include <cstdint>
#include <string>

using HRESULT_T = std::int32_t;

class kestException {
public:
    kestException();
    // Not virtual: nothing deletes an exception through a base pointer, and a throw copies
    // the object by its static type.
    ~kestException() = default;
    kestException(const kestException&) = default;
    kestException& operator=(const kestException&) = default;

    // HRESULT form: the description is the system's text for hresult (without its line break),
    // else the built-in Direct3D text, else "No information available." with flag forced true.
    // resultCode keeps hresult.
    virtual void SetInfo(const std::string& file, const std::string& function, std::int32_t line,
                         const std::string& title, HRESULT_T hresult, bool flag);
    // Text form: fills every field; fileName is file after its last '\\', resultCode is 0 and
    // workingDirectory the current directory (empty when it does not fit 2048 characters).
    virtual void SetInfo(const std::string& file, const std::string& function, std::int32_t line,
                         const std::string& title, const std::string& description, bool flag);

    HRESULT_T resultCode;
    bool flag;
    std::int32_t line;
    std::string fileName;
    std::string functionName;
    std::string title;
    std::string description;
    std::string workingDirectory;
};

class kestExceptionDynamic : public kestException {
public:
    kestExceptionDynamic(const std::string& file, const std::string& function, std::int32_t line,
                         const std::string& title, const std::string& description);
};

class kestMemoryAllocationException : public kestException {
public:
    kestMemoryAllocationException(const std::string& file, const std::string& function, std::int32_t line);
};

// Argument and pointer descriptions are kept whole, however long the names are.
class kestArgumentException : public kestException {
public:
    kestArgumentException(const std::string& argumentName, const std::string& requestedValues, const std::string& file,
                          const std::string& function, std::int32_t line, bool flag);
    // Fills the texts only when valid is false; never throws by itself.
    kestArgumentException(bool valid, const std::string& argumentName, const std::string& requestedValues,
                          const std::string& file, const std::string& function, std::int32_t line, bool flag);
};

class kestPointerException : public kestException {
public:
    // A check: throws a copy of itself when pointer is null, else is an object in the default state.
    kestPointerException(const void* pointer, const std::string& argumentName, const std::string& file,
                         const std::string& function, std::int32_t line);
};
