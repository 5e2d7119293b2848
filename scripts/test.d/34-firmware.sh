#!/usr/bin/env bash
# The firmware target, bare metal (arm-none-eabi, newlib):
#   - designs under newlib: the designers and scenes built for ARMv5TE
#     soft-float against newlib, run under qemu-arm with semihosting; every
#     coefficient record of the scenes at 14 rates and of 20000 pseudo-random
#     bands must equal glibc's on this host (newlib's tan and pow differ from
#     glibc's on some arguments: scripts/newlib_designs.sh --full and
#     docs/targets.md);
#   - the library's code size in a firmware-like link (Thumb-2 -Os,
#     newlib-nano, --gc-sections) within 12 KiB.
set -euo pipefail
bash scripts/newlib_designs.sh build/newlib
bash scripts/firmware_size.sh build/firmware 12288
