#!/usr/bin/env bash
# Designs under another C library: the designers and the scenes built with
# arm-none-eabi-g++ against newlib (ARMv5TE, soft-float: the multilib of a
# firmware for a core without an FPU), run under qemu-arm with semihosting,
# against the same sources built for this host with glibc.
#
#   1. every coefficient record of the scenes at 14 sample rates and of N
#      pseudo-random bands (tests/design_dump.cpp records) must be identical
#      (the exit status says);
#   2. with --full, reported: the C library's part, digests of tan over every pre-warping
#      argument (Fc up to half the rate at each rate) and of pow(10, G/200)
#      and its square roots over the gains.
# and, with --full, also reported: the differing tan and pow values one by one, and
# a sweep of the designs that meet them (scripts/newlib_swap.cpp: the host
# designers with newlib's values swapped in), which lists the records that
# change. The full run takes a few minutes on 6 cores.
#
# usage: newlib_designs.sh [--full] [WORKDIR]     (default WORKDIR build/newlib)
# packages: gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib qemu-user
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
full=0
if [ "${1:-}" = --full ]; then full=1; shift; fi
work=$(realpath -m "${1:-$top/build/newlib}")
mkdir -p "$work"
cd "$top"
jobs=${PEQ_JOBS:-2}

sources=(tests/design_dump.cpp)
mapfile -t -O 1 sources < <(bash scripts/core_sources.sh)
common=(-O2 -std=c++17 -ffp-contract=off -fno-fast-math -fno-exceptions -fno-rtti
        -Ihdr -Ighdr -Itables)
arm-none-eabi-g++ -marm -march=armv5te -mfloat-abi=soft "${common[@]}" "${sources[@]}" \
    --specs=rdimon.specs -o "$work/design_dump.elf"
g++ "${common[@]}" "${sources[@]}" -o "$work/design_dump_host"
echo "newlib multilib: $(arm-none-eabi-g++ -marm -march=armv5te -mfloat-abi=soft -print-multi-directory)"

records=${PEQ_NEWLIB_RECORDS:-$([ $full -eq 1 ] && echo 1000000 || echo 20000)}
qemu-arm "$work/design_dump.elf" records "$records" > "$work/records.newlib"
"$work/design_dump_host" records "$records" > "$work/records.glibc"
total=$(wc -l < "$work/records.glibc")
status=0
if cmp -s "$work/records.newlib" "$work/records.glibc"; then
  echo "records: all $total identical (scenes at 14 rates and $records random bands)"
else
  echo "records: $(diff "$work/records.glibc" "$work/records.newlib" | grep -c '^<') of $total differ:" >&2
  diff "$work/records.glibc" "$work/records.newlib" | head -20 >&2
  status=1
fi

if [ $full -eq 0 ]; then exit $status; fi

qemu-arm "$work/design_dump.elf" libm > "$work/libm.newlib"
"$work/design_dump_host" libm > "$work/libm.glibc"
paste -d' ' "$work/libm.glibc" "$work/libm.newlib" |
  awk '{ n = NF / 2; same = ($n == $NF) ? "same" : "DIFFERENT"
         line = ""; for (i = 1; i < n; ++i) line = line $i " "
         print "libm: " line same }'

seq 0 14 |
  xargs -P "$jobs" -I{} sh -c "qemu-arm '$work/design_dump.elf' libm-full {} > '$work/n_{}.txt' &&
                               '$work/design_dump_host' libm-full {} > '$work/h_{}.txt'"
mv "$work/n_14.txt" "$work/n_g.txt"
mv "$work/h_14.txt" "$work/h_g.txt"
g++ -O2 -std=c++17 -ffp-contract=off -fno-fast-math -Ihdr -Ighdr -Itables \
    scripts/newlib_swap.cpp c_src/filter_design.cpp -o "$work/newlib_swap" -ldl
seq 0 13 | xargs -P "$jobs" -I{} sh -c "'$work/newlib_swap' '$work' {} > '$work/swap_{}.txt' || true"
head -1 "$work/swap_0.txt"
cat "$work"/swap_*.txt | grep '^differs' | head -40 || true
cat "$work"/swap_*.txt | awk '/^records:/ { d += $2; n += $4 }
    END { print "sweep: " d " of " n " designs with a differing tan or pow give a different record" }'
exit $status
