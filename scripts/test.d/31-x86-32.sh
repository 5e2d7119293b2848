#!/usr/bin/env bash
# 32-bit x86 with SSE2 doubles: the library and every unit test, run natively
# through the target's loader (qemu-i386 where the kernel runs no 32-bit code).
# Same results as the 64-bit host, with the 4-byte-pointer layout. Prints the
# stack figures and holds the worst stack to its limit.
set -euo pipefail
build=build/x86-32
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-linux-gnu.cmake \
      -DPEQ_BUILD_TOOLS=OFF -DPEQ_BUILD_GST=OFF -DPEQ_BUILD_BENCH=OFF
cmake --build "$build" -j "${PEQ_JOBS:-2}"
skip=()
if ! /usr/i686-linux-gnu/lib/ld-linux.so.2 --version >/dev/null 2>&1; then
  # qemu-i386 7.2 livelocks when eight guest threads spin on an atomic.
  echo "32-bit x86 code does not run natively here: threads_test skipped under qemu-i386"
  skip=(-E threads_test)
fi
ctest --test-dir "$build" --output-on-failure -j "${PEQ_JOBS:-2}" --timeout 600 "${skip[@]}"
# Every entry point within 256 bytes of stack (libm's own frames apart); the
# opt-in precise mode's cascade is printed on its own, held to the same limit.
python3 scripts/stack_usage.py "$build" --limit 256 --apart peq::precise_biquad_frame --limit-apart 256
