#!/usr/bin/env bash
# libFuzzer over the entry points (fuzz/frame_fuzzer.cpp), built with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer in build/fuzz, run for
# PEQ_FUZZ_SECONDS (default 120) from the seed corpus. Any finding (a
# sanitizer report, a broken oracle, a call over 10 s, memory over 2 GB)
# fails the stage; its input is kept in build/fuzz/findings/.
set -euo pipefail
top=$(pwd)
seconds=${PEQ_FUZZ_SECONDS:-120}

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPEQ_BUILD_FUZZ=ON -DPEQ_BUILD_TESTS=OFF -DPEQ_BUILD_TOOLS=OFF -DPEQ_BUILD_GST=OFF \
  -DPEQ_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz -j "${PEQ_JOBS:-2}" --target peq_frame_fuzzer

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
cp fuzz/corpus/* "$work/corpus/"

status=0
(cd "$work" && "$top/build/fuzz/fuzz/peq_frame_fuzzer" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 corpus >"$work/log" 2>&1) || status=$?

grep -E '^(stat::|Done )|INITED|DONE ' "$work/log" || true
if [ "$status" -ne 0 ] || ls "$work"/crash-* "$work"/timeout-* "$work"/oom-* "$work"/leak-* >/dev/null 2>&1; then
  mkdir -p build/fuzz/findings
  cp "$work"/crash-* "$work"/timeout-* "$work"/oom-* "$work"/leak-* build/fuzz/findings/ 2>/dev/null || true
  grep -vE '^#[0-9]+.*(NEW|REDUCE|pulse)' "$work/log" | tail -60
  echo "60-fuzz: the fuzzer found a fault (exit $status); inputs in build/fuzz/findings/," >&2
  echo "         replay one with: build/fuzz/fuzz/peq_frame_fuzzer <input>" >&2
  exit 1
fi
echo "60-fuzz: no findings in ${seconds} s"
