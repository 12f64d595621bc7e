# Cross-building the Windows host on Debian with mingw-w64 (package
# g++-mingw-w64-x86-64-posix: the posix thread model, which std::thread and
# std::mutex need). Used by scripts/windows/build.sh:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
# The runtime is linked statically, so tovira.exe needs no mingw DLLs beside
# it. Tests run through Wine (CMAKE_CROSSCOMPILING_EMULATOR), so ctest works
# in the build directory as it does for the Linux build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_SYSTEM_VERSION 10.0)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_AR ${triple}-ar)
set(CMAKE_RANLIB ${triple}-ranlib)

# Only the toolchain's own root for libraries and headers; programs (cmake's
# helpers, the code generators) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 10 APIs; Unicode everywhere (the W functions, UTF-16 paths).
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(TOVIRA_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(TOVIRA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TOVIRA_WINE})
endif()
