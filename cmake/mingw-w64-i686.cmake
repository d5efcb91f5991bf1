# Cross build of the 32-bit Windows DLL with mingw-w64 (posix-threads variant,
# so that std::mutex and std::thread work), tests run under wine.
#
#   cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(_saopt_triple i686-w64-mingw32)
set(CMAKE_C_COMPILER ${_saopt_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_saopt_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_saopt_triple}-windres)
# Fortran (gfortran-mingw-w64-i686) for the Fortran example, where installed.
find_program(_saopt_gfortran NAMES ${_saopt_triple}-gfortran-posix ${_saopt_triple}-gfortran)
if(_saopt_gfortran)
  set(CMAKE_Fortran_COMPILER ${_saopt_gfortran})
endif()
set(CMAKE_AR ${_saopt_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_saopt_triple}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${_saopt_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Executables (tests, hosts) carry their runtime inside, so that wine finds
# no missing DLL.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Every program runs under wine, quietly, in a prefix of its own inside the
# build tree (initialise it once with: WINEPREFIX=<build>/wineprefix wineboot -i).
# A persistent server (wineserver -p) makes each run cheap, but start wine's
# system processes right after it with `wineboot </dev/null >/dev/null 2>&1`:
# started by a test instead, they keep its output pipe open and it times out.
find_program(SAOPT_WINE wine)
if(SAOPT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /usr/bin/env WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
      WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix ${SAOPT_WINE})
endif()
