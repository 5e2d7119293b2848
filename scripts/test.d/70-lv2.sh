#!/usr/bin/env bash
# The LV2 plugins in real hosts (lilv's tools, ffmpeg, PipeWire), on the host
# build of 10-host.sh; its in-process tests run in that stage's ctest.
set -euo pipefail
cmake -S . -B build/host -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPEQ_BUILD_LV2=ON
cmake --build build/host -j "${PEQ_JOBS:-2}"
bash lv2/tests/hosts.sh build/host
