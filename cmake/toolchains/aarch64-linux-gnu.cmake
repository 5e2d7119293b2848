# 64-bit ARM (AArch64, Armv8-A): hard-float ABI with FP and Advanced SIMD
# always present, so the library here uses the FPU for the designs' double
# arithmetic and NEON for the lane core. The designs must still come out bit
# for bit as on x86-64: IEEE 754 double, one rounding per operation (the
# library's -ffp-contract=off keeps GCC from fusing multiply-adds, which
# AArch64 has in hardware).
#
#   cmake -S . -B build/aarch64 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
#
# Compiler: Debian's g++-aarch64-linux-gnu. Programs run under qemu-aarch64
# (qemu-user) with the target's root, /usr/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(PEQ_TARGET_TRIPLE aarch64-linux-gnu)
set(PEQ_TARGET_ROOT /usr/${PEQ_TARGET_TRIPLE})

set(CMAKE_C_COMPILER ${PEQ_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PEQ_TARGET_TRIPLE}-g++)

# The stack usage files (.su, .ci next to each object) feed
# scripts/stack_usage.py.
set(PEQ_TARGET_FLAGS "-fstack-usage -fcallgraph-info=su -Wno-psabi")
set(CMAKE_C_FLAGS_INIT "${PEQ_TARGET_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${PEQ_TARGET_FLAGS}")

set(CMAKE_FIND_ROOT_PATH ${PEQ_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(PEQ_QEMU qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PEQ_QEMU} -L ${PEQ_TARGET_ROOT})
