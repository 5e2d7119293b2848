# 32-bit ARM, ARMv5TE, soft-float ABI: the processor without floating-point
# hardware that the library is made for. Every double operation of the
# designers becomes a call into libgcc's software floating point
# (__aeabi_dadd, __aeabi_dmul, ...), so a run of the unit tests here proves the
# designs bit for bit without an FPU.
#
#   cmake -S . -B build/arm -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabi.cmake
#
# Compiler: Debian's g++-arm-linux-gnueabi. Programs run under qemu-arm
# (qemu-user) with the target's root, /usr/arm-linux-gnueabi, for the loader
# and the shared libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(PEQ_TARGET_TRIPLE arm-linux-gnueabi)
set(PEQ_TARGET_ROOT /usr/${PEQ_TARGET_TRIPLE})

set(CMAKE_C_COMPILER ${PEQ_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PEQ_TARGET_TRIPLE}-g++)

# ARM state (not Thumb), no FPU, soft-float calling convention. The stack
# usage files (.su, .ci next to each object) feed scripts/stack_usage.py.
# -Wno-psabi: silences GCC's notes that C++ iterators of 64-bit elements are
# passed differently since GCC 7.1; no C interface record is affected.
set(PEQ_TARGET_FLAGS "-march=armv5te -marm -mfloat-abi=soft -fstack-usage -fcallgraph-info=su -Wno-psabi")
set(CMAKE_C_FLAGS_INIT "${PEQ_TARGET_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${PEQ_TARGET_FLAGS}")

set(CMAKE_FIND_ROOT_PATH ${PEQ_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(PEQ_QEMU qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PEQ_QEMU} -L ${PEQ_TARGET_ROOT})
