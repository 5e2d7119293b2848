#!/usr/bin/env bash
# Valgrind memcheck over the command-line tool: `peq process` of a small
# generated WAV (16-bit stereo with a scene, then 24-bit 5.1 in 32-bit block
# frames with manual bands in two groups). Any memory error or leak fails.
# The tool is built without sanitizers (build/host, or build/valgrind).
set -euo pipefail

if [ ! -f tools/CMakeLists.txt ] || ! pkg-config --exists sndfile 2>/dev/null; then
  echo "55-valgrind: skipped, the command-line tool or libsndfile is not there"
  exit 0
fi

# The host stage's build (10-host: the same uninstrumented RelWithDebInfo
# tool) where there is one, brought up to date; else a build of the tool alone.
build=build/valgrind
if [ -f build/host/build.ninja ]; then build=build/host; fi
if [ "$build" = build/valgrind ]; then
  cmake -S . -B build/valgrind -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPEQ_BUILD_TESTS=OFF \
    -DPEQ_BUILD_TOOLS=ON -DPEQ_BUILD_GST=OFF -DPEQ_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j "${PEQ_JOBS:-2}" --target peq_cli  # executable tools/peq
tool=$build/tools/peq

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -n -r 48000 -c 2 -b 16 "$work/stereo.wav" synth 0.5 sine 200-8000 sine 440 gain -3
sox -n -r 44100 -c 6 -b 24 "$work/six.wav" synth 0.25 pinknoise gain -6

memcheck() {
  valgrind --tool=memcheck --error-exitcode=1 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect,possible --show-leak-kinds=definite,indirect,possible \
    --track-origins=yes --quiet "$tool" "$@"
}
memcheck process -q "$work/stereo.wav" "$work/stereo_out.wav" --scene rock --frame 480
memcheck process -q "$work/six.wav" "$work/six_out.flac" --bits 32 --layout block --frame 1023 \
  --band lowshelf:100:4 --band peak:3000:-2.5:2 --group 1 --band highshelf:9000:3 \
  --route 0,0,1,1,0,1 --budget 2
# An error path: a missing input, reported and exited without leaks.
if memcheck process -q "$work/missing.wav" "$work/never.wav" --scene jazz 2>"$work/err"; then
  echo "55-valgrind: processing a missing file succeeded" >&2
  exit 1
fi
if grep -q "^==" "$work/err"; then
  cat "$work/err" >&2
  exit 1
fi
echo "55-valgrind: no memory errors, no leaks"
