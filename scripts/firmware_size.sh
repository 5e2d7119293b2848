#!/usr/bin/env bash
# Code size of the library in a firmware-like link: every library source
# built with arm-none-eabi-g++ for Thumb-2 (Cortex-M4, soft-float doubles),
# -Os, one section per function and object; linked with a small host
# (scripts/firmware/main.c), newlib-nano and --gc-sections. Prints the text
# and data the library keeps, object by object (from the link map), and
# apart from it what comes from libm, libgcc and libc.
#
# usage: firmware_size.sh [WORKDIR] [LIMIT_BYTES]   (defaults build/firmware, 12288)
# Exits non-zero when the library's text exceeds LIMIT_BYTES.
# packages: gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(realpath -m "${1:-$top/build/firmware}")
limit=${2:-12288}
mkdir -p "$work"
cd "$top"
cpu=(-mthumb -mcpu=cortex-m4 -mfloat-abi=soft)
flags=(-Os -ffunction-sections -fdata-sections -ffp-contract=off -fno-fast-math
       -Ighdr -Ihdr -Itables)
objs=()
for f in $(bash scripts/core_sources.sh); do
  o=$work/$(basename "$f" .cpp).o
  arm-none-eabi-g++ "${cpu[@]}" "${flags[@]}" -std=c++17 -fno-exceptions -fno-rtti \
      -fno-threadsafe-statics -DPEQ_BUILDING_LIBRARY -c "$f" -o "$o"
  objs+=("$o")
done
arm-none-eabi-gcc "${cpu[@]}" "${flags[@]}" -std=c99 -c scripts/firmware/main.c -o "$work/main.o"
arm-none-eabi-gcc "${cpu[@]}" --specs=nano.specs --specs=nosys.specs -Wl,--gc-sections \
    -Wl,-Map="$work/firmware.map" "$work/main.o" "${objs[@]}" -lm -o "$work/firmware.elf"

# Input sections kept in the link, by the file they came from.
python3 - "$work/firmware.map" "$limit" <<'PY'
import re, sys, collections
text = open(sys.argv[1]).read()
limit = int(sys.argv[2])
body = text.split("Linker script and memory map", 1)[1]
sizes = collections.defaultdict(lambda: [0, 0])
sec = None
for line in body.splitlines():
    m = re.match(r"^ (\.[\w.$]+)\s*$", line)
    if m:
        sec = m.group(1)
        continue
    m = re.match(r"^ (\.[\w.$]+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)$", line)
    if not m:
        continue
    name = m.group(1) or sec
    size = int(m.group(3), 16)
    src = m.group(4)
    if size == 0 or name is None:
        continue
    kind = 0 if name.startswith((".text", ".rodata")) else (1 if name.startswith((".data", ".bss")) else None)
    if kind is None:
        continue
    if "/libm" in src or "libm.a" in src:
        key = "libm"
    elif "libgcc" in src:
        key = "libgcc"
    elif "libc" in src or "/crt" in src or "nosys" in src:
        key = "libc, start-up"
    elif src.endswith("main.o"):
        key = "host (main.o)"
    else:
        key = "library: " + src.rsplit("/", 1)[-1]
    sizes[key][kind] += size
lib = sum(v[0] for k, v in sizes.items() if k.startswith("library"))
print("| part | text + rodata | data + bss |")
print("|---|---:|---:|")
for k in sorted(sizes, key=lambda k: (not k.startswith("library"), k)):
    print(f"| {k} | {sizes[k][0]} | {sizes[k][1]} |")
print(f"| **library total** | **{lib}** | {sum(v[1] for k, v in sizes.items() if k.startswith('library'))} |")
print(f"library text {lib} bytes, limit {limit}: {'met' if lib <= limit else 'EXCEEDED'}")
sys.exit(0 if lib <= limit else 1)
PY
