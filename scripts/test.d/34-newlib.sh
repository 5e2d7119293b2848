#!/usr/bin/env bash
# Designs under newlib: the designers and scenes built with arm-none-eabi-g++
# and newlib (ARMv5TE soft-float), run under qemu-arm with semihosting; every
# coefficient record of the scenes at 14 rates and of 20000 pseudo-random
# bands must equal glibc's on this host. (newlib's tan and pow differ from
# glibc's on some arguments: scripts/newlib_designs.sh --full, docs/targets.md.)
set -euo pipefail
bash scripts/newlib_designs.sh build/newlib
