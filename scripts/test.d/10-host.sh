#!/usr/bin/env bash
# x86-64 host build: library, tools, element; the unit and integration tests.
set -euo pipefail
cmake -S . -B build/host -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/host -j "${PEQ_JOBS:-2}"
ctest --test-dir build/host --output-on-failure -j "${PEQ_JOBS:-2}"
