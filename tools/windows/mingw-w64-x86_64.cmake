# Cross-compiles for 64-bit Windows with Debian's mingw-w64. The posix-thread compilers, because
# std::thread and std::mutex need them (the win32-thread ones lack C++11 threads in GCC 12).
# The Qt cache is configured with a copy of this file, so the same rules hold for Qt and for
# everything built against it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TERVALE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TERVALE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TERVALE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TERVALE_MINGW_TRIPLET}-windres)

# Libraries, headers and packages come from the mingw-w64 sysroot only, never from the host; the
# prefixes named in CMAKE_PREFIX_PATH (the Qt cache) count as roots too, so find_package(Qt6)
# finds it there. Programs (moc, rcc, uic, ...) come from the host.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${TERVALE_MINGW_TRIPLET} ${CMAKE_PREFIX_PATH})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
