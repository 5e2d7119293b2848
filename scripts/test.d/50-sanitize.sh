#!/usr/bin/env bash
# Sanitizer builds. build/asan: the whole unit-test suite (and the tools'
# tests when their libraries are installed) under AddressSanitizer and
# UndefinedBehaviorSanitizer, every report fatal. build/tsan: the threads
# test under ThreadSanitizer.
set -euo pipefail
jobs=${PEQ_JOBS:-2}

tools=OFF
if pkg-config --exists sndfile 2>/dev/null && [ -f /usr/include/CLI/CLI.hpp ]; then tools=ON; fi

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPEQ_SANITIZE=address,undefined -DPEQ_BUILD_TOOLS="$tools" -DPEQ_BUILD_GST=OFF \
  -DPEQ_BUILD_BENCH=OFF >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPEQ_SANITIZE=thread -DPEQ_BUILD_TOOLS=OFF -DPEQ_BUILD_GST=OFF -DPEQ_BUILD_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target threads_test
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build/tsan/tests/threads_test
