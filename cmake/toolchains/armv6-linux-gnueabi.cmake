# 32-bit ARM, ARMv6 in ARM state (ARM1176JZF-S), soft-float ABI: the
# ARMv5TE toolchain with the ARMv6 DSP kernels (SMMUL/SMMLA, SSAT) built in,
# and programs run under qemu-arm's ARM1176 model, which refuses any
# instruction the core lacks.
#
#   cmake -S . -B build/armv6 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armv6-linux-gnueabi.cmake
include(${CMAKE_CURRENT_LIST_DIR}/arm-linux-gnueabi.cmake)

set(PEQ_TARGET_FLAGS "-march=armv6 -mtune=arm1176jzf-s -marm -mfloat-abi=soft -fstack-usage -fcallgraph-info=su -Wno-psabi")
set(CMAKE_C_FLAGS_INIT "${PEQ_TARGET_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${PEQ_TARGET_FLAGS}")

set(CMAKE_CROSSCOMPILING_EMULATOR ${PEQ_QEMU} -cpu arm1176 -L ${PEQ_TARGET_ROOT})
