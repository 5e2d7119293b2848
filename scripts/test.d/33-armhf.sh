#!/usr/bin/env bash
# 32-bit ARM, ARMv7-A hard-float (Debian armhf, VFPv3-D16, Thumb-2): the
# library and every unit test under qemu-arm, including the bit-identity
# digests (golden_test, wav_identity.*) made on x86-64. Here VFP code is
# right: the library check looks at its imports only. Prints the code size
# and the stack figures; every entry point within 256 bytes of stack.
set -euo pipefail
build=build/armhf
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake \
      -DPEQ_BUILD_TOOLS=OFF -DPEQ_BUILD_GST=OFF -DPEQ_BUILD_BENCH=OFF
cmake --build "$build" -j "${PEQ_JOBS:-2}"
ctest --test-dir "$build" --output-on-failure -j "${PEQ_JOBS:-2}" --timeout 600
arm-linux-gnueabihf-size -t "$build"/libpeq.a
OBJDUMP=arm-linux-gnueabihf-objdump READELF=arm-linux-gnueabihf-readelf \
  python3 scripts/stack_usage.py "$build" --limit 256 --apart peq::precise_biquad_frame --limit-apart 256
