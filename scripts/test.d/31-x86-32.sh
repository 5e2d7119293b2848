#!/usr/bin/env bash
# 32-bit x86 with SSE2 doubles: the library and every unit test, run under
# qemu-i386. Same results as the 64-bit host, with the 4-byte-pointer layout.
set -euo pipefail
build=build/x86-32
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-linux-gnu.cmake \
      -DPEQ_BUILD_TOOLS=OFF -DPEQ_BUILD_GST=OFF -DPEQ_BUILD_BENCH=OFF
cmake --build "$build" -j "${PEQ_JOBS:-2}"
ctest --test-dir "$build" --output-on-failure -j "${PEQ_JOBS:-2}"
