# Cross toolchain for the 32-bit Windows side: mingw-w64 i686 (posix threads
# variant, which GoogleTest needs). Crossing from another system with the
# tests on, the top CMakeLists.txt makes Wine the emulator, so that ctest
# runs the Windows test programs like native ones.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(_triple i686-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${_triple}-gcc-posix ${_triple}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${_triple}-g++-posix ${_triple}-g++)
find_program(CMAKE_RC_COMPILER NAMES ${_triple}-windres windres)
if(NOT CMAKE_C_COMPILER OR NOT CMAKE_CXX_COMPILER OR NOT CMAKE_RC_COMPILER)
  message(FATAL_ERROR "mingw-w64 i686 toolchain not found: run scripts/bootstrap "
                      "(Debian package g++-mingw-w64-i686)")
endif()

# Debian's folder of the cross toolchain's libraries; MSYS2's MINGW32
# compiler finds its own.
if(NOT CMAKE_HOST_WIN32)
  set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Statically linked: no DLL of the toolchain next to the programs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
