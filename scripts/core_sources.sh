#!/usr/bin/env bash
# Prints the library's portable sources, one a line: the PEQ_CORE_SOURCES
# list of the top CMakeLists.txt (the per-ISA x86 units are a separate list).
# For the scripts that build the library outside CMake (firmware_size.sh,
# newlib_designs.sh, cycle_table.py).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
sed -n '/^set(PEQ_CORE_SOURCES/,/)/p' "$top/CMakeLists.txt" |
  sed 's/set(PEQ_CORE_SOURCES//; s/)//' | tr -s ' \t' '\n\n' | grep '\.cpp$'
