#!/usr/bin/env bash
# The portable signal path alone: a build without the x86 lane cores
# (PEQ_PORTABLE_ONLY=ON) runs the cascade and attenuation tests against the
# plain code.
set -euo pipefail
build=build/portable
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPEQ_PORTABLE_ONLY=ON \
      -DPEQ_BUILD_TOOLS=OFF -DPEQ_BUILD_GST=OFF -DPEQ_BUILD_BENCH=OFF
cmake --build "$build" -j "${PEQ_JOBS:-2}" --target fastpath_test attenuate_fast_test frame_test
for t in fastpath_test attenuate_fast_test frame_test; do
  "$build"/tests/$t
done
