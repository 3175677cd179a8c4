# 64-bit Windows with mingw-w64 (scripts/build-windows.sh x64).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TONWERK_WINDOWS_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/WindowsToolchain.cmake)
