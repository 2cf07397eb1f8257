# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads), linked statically so that the
# programs run on a bare Windows or under wine without any DLL beside them.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DQUORNEL_WIN_PREFIX=DIR [-DQUORNEL_WIN_QT=QTDIR] ...
#
# QUORNEL_WIN_PREFIX is where the static libraries built for Windows are installed (scripts/windows builds
# zlib, libdeflate, libzip and GoogleTest there); it defaults to build-win/deps/prefix. QUORNEL_WIN_QT names
# a shared Qt for Windows with zlib and libpng as DLLs beside it (scripts/windows builds one): the build
# then links those and the C++ runtime as DLLs, so that the window and Qt share one of each.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_triplet}-windres)
set(CMAKE_AR ${_triplet}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triplet}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT QUORNEL_WIN_PREFIX)
    if(DEFINED ENV{QUORNEL_WIN_PREFIX})
        set(QUORNEL_WIN_PREFIX "$ENV{QUORNEL_WIN_PREFIX}")
    else()
        get_filename_component(QUORNEL_WIN_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../build-win/deps/prefix" ABSOLUTE)
    endif()
endif()
if(NOT QUORNEL_WIN_QT AND DEFINED ENV{QUORNEL_WIN_QT})
    set(QUORNEL_WIN_QT "$ENV{QUORNEL_WIN_QT}")
endif()
# try_compile projects read this file again: hand them the prefixes too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORNEL_WIN_PREFIX QUORNEL_WIN_QT)

# Libraries, headers and packages only from the Windows side; programs (python3, wine) from the host.
set(CMAKE_FIND_ROOT_PATH ${QUORNEL_WIN_QT} /usr/${_triplet} ${QUORNEL_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads only the Windows side's files (written by scripts/windows with their private libraries,
# as a static link needs them).
set(ENV{PKG_CONFIG_PATH} "")
if(QUORNEL_WIN_QT)
    # A DLL's import library before a static one of the same name.
    set(CMAKE_FIND_LIBRARY_SUFFIXES .dll.a .a)
    set(ENV{PKG_CONFIG_LIBDIR} "${QUORNEL_WIN_QT}/lib/pkgconfig:${QUORNEL_WIN_PREFIX}/lib/pkgconfig")
else()
    set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
    set(ENV{PKG_CONFIG_LIBDIR} "${QUORNEL_WIN_PREFIX}/lib/pkgconfig")
    # One self-contained executable: the C and C++ runtimes and winpthreads linked in.
    set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()

# ctest and gtest run the Windows programs through wine.
find_program(QUORNEL_WINE NAMES wine64 wine)
if(QUORNEL_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORNEL_WINE})
endif()
