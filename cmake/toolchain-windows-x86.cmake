# 32-bit Windows with mingw-w64 (scripts/build-windows.sh x86).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TONWERK_WINDOWS_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/WindowsToolchain.cmake)
# Every processor that runs a supported Windows has SSE2: the mix's and the resampler's vector
# code uses it, and floats round as on x64 instead of in the x87's longer registers.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
