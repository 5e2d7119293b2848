#!/usr/bin/env bash
# 32-bit ARM, soft-float (ARMv5TE, no FPU): the library and every unit test,
# run under qemu-arm. ctest also checks the library for FPU instructions and
# for imports beyond libc and libm. Prints the code size and stack figures
# and holds the worst stack to its limit.
set -euo pipefail
build=build/arm
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabi.cmake \
      -DPEQ_BUILD_TOOLS=OFF -DPEQ_BUILD_GST=OFF -DPEQ_BUILD_BENCH=OFF
cmake --build "$build" -j "${PEQ_JOBS:-2}"
ctest --test-dir "$build" --output-on-failure -j "${PEQ_JOBS:-2}" --timeout 600
arm-linux-gnueabi-size -t "$build"/libpeq.a
# Every entry point within 256 bytes of stack (libm's own frames apart); the
# opt-in precise mode's cascade is printed on its own, held to the same limit.
python3 scripts/stack_usage.py "$build" --limit 256 --apart peq::precise_biquad_frame --limit-apart 256
