# 32-bit ARM, ARMv7-A with VFPv3-D16, hard-float ABI (Debian armhf): the
# application-class core with an FPU. Doubles are VFP instructions here, and
# VFP code is right; NEON is optional on ARMv7-A, so the library's NEON lane
# core is compiled for it separately and chosen at run time (HWCAP).
#
#   cmake -S . -B build/armhf -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake
#
# Compiler: Debian's g++-arm-linux-gnueabihf (its defaults: -march=armv7-a
# -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb). Programs run under qemu-arm
# with the target's root, /usr/arm-linux-gnueabihf.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)

set(PEQ_TARGET_TRIPLE arm-linux-gnueabihf)
set(PEQ_TARGET_ROOT /usr/${PEQ_TARGET_TRIPLE})

set(CMAKE_C_COMPILER ${PEQ_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PEQ_TARGET_TRIPLE}-g++)

set(PEQ_TARGET_FLAGS "-fstack-usage -fcallgraph-info=su -Wno-psabi")
set(CMAKE_C_FLAGS_INIT "${PEQ_TARGET_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${PEQ_TARGET_FLAGS}")

set(CMAKE_FIND_ROOT_PATH ${PEQ_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(PEQ_QEMU qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PEQ_QEMU} -L ${PEQ_TARGET_ROOT})
