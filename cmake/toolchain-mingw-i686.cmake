# Cross-build for 32-bit Windows on x86 with Debian's mingw-w64, run under Wine.
# The posix flavour of the compilers: GoogleTest needs std::mutex, which the win32 flavour lacks.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(KESTRAFIN_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${KESTRAFIN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESTRAFIN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KESTRAFIN_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${KESTRAFIN_MINGW_PREFIX}-dlltool)
set(CMAKE_OBJDUMP ${KESTRAFIN_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${KESTRAFIN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs carry their C++ runtime inside, so Wine needs no mingw DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Every test program runs through Wine, quietly, in a prefix of the build tree's own.
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_LIST_DIR}/run-under-wine" CACHE FILEPATH "Runs Windows programs")
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "Libraries every program links; the compiler driver adds its own")
