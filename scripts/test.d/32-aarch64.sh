#!/usr/bin/env bash
# 64-bit ARM (AArch64): the library and every unit test under qemu-aarch64,
# including the bit-identity digests (golden_test, wav_identity.*) made on
# x86-64. Prints the code size and the stack figures; every entry point
# within 256 bytes of stack.
set -euo pipefail
build=build/aarch64
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake \
      -DPEQ_BUILD_TOOLS=OFF -DPEQ_BUILD_GST=OFF -DPEQ_BUILD_BENCH=OFF
cmake --build "$build" -j "${PEQ_JOBS:-2}"
ctest --test-dir "$build" --output-on-failure -j "${PEQ_JOBS:-2}" --timeout 600
aarch64-linux-gnu-size -t "$build"/libpeq.a
OBJDUMP=aarch64-linux-gnu-objdump READELF=aarch64-linux-gnu-readelf \
  python3 scripts/stack_usage.py "$build" --limit 256 --apart peq::precise_biquad_frame --limit-apart 256
