# Windows x64 from a Debian machine: mingw-w64's posix-thread GCC, a static runtime so
# that the plugins and the program import only system DLLs, and Wine to run what the
# build and the tests must run.
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(Z808_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${Z808_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${Z808_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${Z808_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${Z808_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The build machine's .pc files describe Linux libraries (ALSA, PulseAudio, SDL2):
# found, they would fail at link time.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/${Z808_MINGW_TRIPLET}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# GCC for Win64 cannot align the stack to 32 or 64 bytes, yet spills AVX registers with
# aligned moves; the assembler turns those into unaligned ones, which cost nothing on
# aligned data.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(Z808_WINE wine)
if(Z808_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${Z808_WINE}")
endif()
