// Included into every test source of the Windows build (cmake/TonwerkTesting.cmake): the POSIX
// environment and time calls and the math constants that the tests use, in the C runtime's terms.
#pragma once

#ifdef _WIN32
// M_PI and its kin, which the C runtime's math.h keeps behind this switch in a strict C++ mode.
#define _USE_MATH_DEFINES
#include <cstdlib>
#include <ctime>

inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && std::getenv(name)) return 0;
    return _putenv_s(name, value);
}

// An empty value removes the variable from the C runtime's environment.
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }

inline std::tm* gmtime_r(const std::time_t* time, std::tm* result) {
    return gmtime_s(result, time) == 0 ? result : nullptr;
}
#endif
