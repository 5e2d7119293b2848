#!/usr/bin/env bash
# ARMv6 in ARM state (ARM1176JZF-S), soft-float: the library with its ARMv6
# DSP kernels (SMULWB/SMLAWB, SMMUL/SMMLA, SSAT), run under qemu-arm -cpu
# arm1176, which refuses any instruction that core lacks. The kernels'
# tests and the bit-identity checks: the primitives against their portable
# twins, the kernels and every path against the plain loop, the scenario
# digests and the WAV files made on x86-64. About a minute.
set -euo pipefail
build=build/armv6
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armv6-linux-gnueabi.cmake \
      -DPEQ_BUILD_TOOLS=OFF -DPEQ_BUILD_GST=OFF -DPEQ_BUILD_BENCH=OFF
cmake --build "$build" -j "${PEQ_JOBS:-2}" \
      --target peq fixed_ops_test dsp_kernel_test fastpath_test golden_test wav_host
# The frame must take the DSP kernels here, with the ARMv6 instructions in them.
smmla=$(arm-linux-gnueabi-objdump -d "$build"/tests/golden_test | grep -cE $'\tsmmla\t' || true)
if [ "$smmla" -eq 0 ]; then
  echo "35-armv6: $build/tests/golden_test holds no SMMLA: the ARMv6 kernels are not built" >&2
  exit 1
fi
ctest --test-dir "$build" --output-on-failure -j "${PEQ_JOBS:-2}" --timeout 600 \
      -R '^(fixed_ops_test|dsp_kernel_test|fastpath_test|golden_test|wav_identity)\.' \
      --no-tests=error
python3 scripts/stack_usage.py "$build" --limit 256 --apart peq::precise_biquad_frame --limit-apart 256
# The ARM1176 cycle model behind docs/targets.md's estimates, against the
# interlock examples of the core's manual.
python3 scripts/arm1176_model.py --check
