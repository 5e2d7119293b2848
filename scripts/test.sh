#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs the whole test
# suite: every stage in scripts/test.d, in order. Fails on the first failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/deps.sh
export PEQ_JOBS=${PEQ_JOBS:-$(nproc)}
for stage in scripts/test.d/*.sh; do
  echo "=== $(basename "$stage")"
  start=$(date +%s)
  bash "$stage"
  echo "=== $(basename "$stage") passed in $(( $(date +%s) - start )) s"
done
echo "All test stages passed."
