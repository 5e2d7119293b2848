#!/usr/bin/env bash
# Instructions per sample of the plain precise kernels under qemu-user,
# counted one by one (-singlestep -d exec,nochain): scripts/cycles/
# precise_probe.cpp linked with the library's objects of a cross build,
# run for 20,000 samples and for none, the difference divided by 20,000.
# An estimate of the code's length, not of its time; the probe's own fill
# loop is included (the same in every build).
#
# usage: scripts/precise_insn.sh arm|x86-32
# (after the cross stage's build: build/arm or build/x86-32)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
  arm) cxx=arm-linux-gnueabi-g++; qemu=qemu-arm; build=$top/build/arm
       flags=(-march=armv5te -marm -mfloat-abi=soft -Wno-psabi) ;;
  x86-32) cxx=i686-linux-gnu-g++; qemu=qemu-i386; build=$top/build/x86-32
          flags=(-msse2 -mfpmath=sse) ;;
  *) echo "usage: $0 arm|x86-32" >&2; exit 2 ;;
esac
lib=$build/libpeq_internal.a
[ -f "$lib" ] || { echo "precise_insn.sh: $lib: no such library; run the cross stage first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cxx" -O2 -std=c++17 "${flags[@]}" -I"$top/hdr" -I"$top/ghdr" -I"$top/tables" \
  "$top/scripts/cycles/precise_probe.cpp" "$lib" -static -o "$work/probe"
count() {
  "$qemu" -singlestep -d exec,nochain -D "$work/log" "$work/probe" "$1" "$2"
  grep -c Trace "$work/log"
}
n=20000
for wide in 1 0; do
  base=$(count 0 "$wide")
  full=$(count "$n" "$wide")
  echo "$1 precise kernel, $([ "$wide" = 1 ] && echo 32 || echo 16)-bit: $(( (full - base) / n )) instructions per sample"
done
