# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix threads: std::thread and
# std::mutex as JUCE needs them). QEL_MINGW_PREFIX names the folder that holds the static libpng and
# libjpeg built for this toolchain (scripts/mingw-deps.sh).
set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (triple x86_64-w64-mingw32)
set (CMAKE_C_COMPILER ${triple}-gcc-posix)
set (CMAKE_CXX_COMPILER ${triple}-g++-posix)
set (CMAKE_RC_COMPILER ${triple}-windres)
set (CMAKE_AR ${triple}-gcc-ar-posix CACHE FILEPATH "")
set (CMAKE_RANLIB ${triple}-gcc-ranlib-posix CACHE FILEPATH "")
set (CMAKE_STRIP ${triple}-strip CACHE FILEPATH "")

# Try-compiles see the prefix too.
list (APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QEL_MINGW_PREFIX)
if (NOT QEL_MINGW_PREFIX AND DEFINED ENV{QEL_MINGW_PREFIX})
    set (QEL_MINGW_PREFIX "$ENV{QEL_MINGW_PREFIX}")
endif()

set (CMAKE_FIND_ROOT_PATH /usr/${triple} ${QEL_MINGW_PREFIX})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Both: the framework's package configuration lies outside the Windows root.
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Windows' own DLLs only: the compiler's runtime and threads are linked in.
foreach (kind EXE SHARED MODULE)
    set (CMAKE_${kind}_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endforeach()

# Test programs run under Wine (ctest, and gtest's test discovery).
find_program (QEL_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if (QEL_WINE)
    set (CMAKE_CROSSCOMPILING_EMULATOR ${QEL_WINE})
endif()
