# Cross-compiling for 64-bit Windows with mingw-w64. The posix-flavour compilers are named explicitly:
# installing the mingw-w64 metapackage switches the unsuffixed names to the win32 flavour.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARVOS_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARVOS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVOS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_ASM_COMPILER ${TARVOS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_RC_COMPILER ${TARVOS_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TARVOS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages such as TarvosOnefile itself may be installed anywhere on the build machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
