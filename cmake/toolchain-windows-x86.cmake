# 32-bit Windows with mingw-w64 (scripts/build-windows.sh x86).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TONWERK_WINDOWS_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/WindowsToolchain.cmake)
