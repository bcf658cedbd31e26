# Cross-build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; programs run under
# qemu-aarch64 (Debian's qemu-user) with the cross C library as their root for shared libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(KESTRAFIN_CROSS_PREFIX aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${KESTRAFIN_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${KESTRAFIN_CROSS_PREFIX}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${KESTRAFIN_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${KESTRAFIN_CROSS_PREFIX}
    CACHE STRING "Runs aarch64 programs")
