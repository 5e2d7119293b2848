#!/usr/bin/env bash
# Sanitizer builds. build/asan: the whole unit-test suite, the tools' tests
# and the GStreamer element's tests under AddressSanitizer (with
# LeakSanitizer) and UndefinedBehaviorSanitizer, every report fatal.
# build/tsan: the threads test, the `peq` tool's tests (reading, filtering and
# writing on three threads; batches of files at once), and the element
# streaming while other threads change its properties, under ThreadSanitizer.
#
# The element runs inside GStreamer and GLib, which are not instrumented:
#  - leaks: GLib deliberately never frees its quark and type tables.
#    scripts/lsan_glib_filter.py tolerates a leak only when every frame of its
#    allocation stack is in GLib, GObject or the loader; a leak with any frame
#    elsewhere (gst/, the library, the test) fails.
#  - threads: GLib's mutexes are futex code ThreadSanitizer cannot see;
#    gst/tests/tsan_glib_shim.c, preloaded, annotates every GMutex, GRecMutex,
#    GRWLock and GCond use so that the element's object lock counts.
# gst.pipeline runs the uninstrumented gst-launch-1.0 and stays in 10-host.
set -euo pipefail
jobs=${PEQ_JOBS:-2}
top=$(pwd)

tools=OFF
if pkg-config --exists sndfile 2>/dev/null && [ -f /usr/include/CLI/CLI.hpp ]; then tools=ON; fi
gst=OFF
if pkg-config --exists gstreamer-check-1.0 gstreamer-audio-1.0 2>/dev/null; then gst=ON; fi

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPEQ_SANITIZE=address,undefined -DPEQ_BUILD_TOOLS="$tools" -DPEQ_BUILD_GST="$gst" \
  -DPEQ_BUILD_BENCH=OFF >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" -E '^gst\.'

# The element's tests in one process each (CK_FORK=no), from a fresh
# registry, GLib's slices as plain mallocs so that every block is seen.
gst_env() {
  local b=$top/$1
  rm -rf "$b/gst/sanitize.registry" "$b/gst/sanitize.data"
  env GST_PLUGIN_PATH_1_0="$b/gst" GST_PLUGIN_PATH="$b/gst" GST_PLUGIN_SYSTEM_PATH_1_0= \
      GST_REGISTRY_1_0="$b/gst/sanitize.registry" GST_REGISTRY="$b/gst/sanitize.registry" \
      GST_REGISTRY_FORK=no XDG_DATA_HOME="$b/gst/sanitize.data" GST_DEBUG='*:1' CK_FORK=no \
      G_SLICE=always-malloc G_DEBUG=gc-friendly "${@:2}"
}
if [ "$gst" = ON ]; then
  python3 scripts/lsan_glib_filter.py --self-test
  for t in gst_peq_element_test gst_peq_stress_test; do
    echo "50-sanitize: $t under AddressSanitizer, UndefinedBehaviorSanitizer, LeakSanitizer"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:fast_unwind_on_malloc=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      gst_env build/asan python3 scripts/lsan_glib_filter.py "build/asan/gst/$t"
  done
fi

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPEQ_SANITIZE=thread -DPEQ_BUILD_TOOLS="$tools" -DPEQ_BUILD_GST="$gst" -DPEQ_BUILD_BENCH=OFF >/dev/null
targets=(threads_test)
if [ "$gst" = ON ]; then targets+=(gstpeq gst_peq_stress_test gst_tsan_glib_shim); fi
# `peq process` reads, filters and writes on three threads: its tests through
# the instrumented binary.
if [ "$tools" = ON ]; then targets+=(peq_cli peq_cli_test peq_cli_io_test peq_output_test); fi
cmake --build build/tsan -j "$jobs" --target "${targets[@]}"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build/tsan/tests/threads_test
if [ "$tools" = ON ]; then
  echo "50-sanitize: the peq tool's tests under ThreadSanitizer"
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build/tsan --output-on-failure -j "$jobs" -R '^(cli|cli_io|output)\.' \
      -E 'ResponsesOfAProfile'  # single-threaded plots, 50 s instrumented
fi
if [ "$gst" = ON ]; then
  echo "50-sanitize: gst_peq_stress_test under ThreadSanitizer, GLib's locks annotated"
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 gst_env build/tsan \
    LD_PRELOAD="$top/build/tsan/gst/libgst_tsan_glib_shim.so" build/tsan/gst/gst_peq_stress_test
fi
