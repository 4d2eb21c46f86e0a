# Cross build for Windows x64 with Debian's MinGW-w64 (posix thread model: the win32 model has no std::thread).
# Executables are linked statically, so no libstdc++, libgcc or winpthread DLL travels with them.
# Tests run through Wine (CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KESTRAV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KESTRAV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESTRAV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KESTRAV_MINGW_TRIPLE}-windres)

# Libraries built for this toolchain by scripts/deps.d/windows.sh (hidapi, GoogleTest).
get_filename_component(_kestrav_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(KESTRAV_MINGW_PREFIX "${_kestrav_root}/build/third_party/mingw" CACHE PATH
    "Install prefix of the libraries cross-built for MinGW-w64")

# pkg-config answers from the cross-built libraries only, never from the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${KESTRAV_MINGW_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_FIND_ROOT_PATH /usr/${KESTRAV_MINGW_TRIPLE} ${KESTRAV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Wine runs the tests: the 64-bit loader itself (Debian's `wine` wrapper only adds a hint about wine32), in
# the repo's own prefix made by scripts/deps.d/windows.sh (null graphics driver, no display needed).
set(KESTRAV_WINEPREFIX "${_kestrav_root}/build/wine-prefix" CACHE PATH "Wine prefix for the tests")
find_program(KESTRAV_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(KESTRAV_WINE64 NAMES wine64 wine)
if(KESTRAV_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env WINEPREFIX=${KESTRAV_WINEPREFIX} WINEDEBUG=-all
      WINELOADER=${KESTRAV_WINE64} ${KESTRAV_WINE64})
endif()
