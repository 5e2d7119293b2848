#!/usr/bin/env bash
# The README's main-job command works: it writes the equalised file and the plot.
set -euo pipefail
rm -f out/demo_rock.wav out/demo_rock_response.svg
bash scripts/demo.sh
test -s out/demo_rock.wav
grep -q '</svg>' out/demo_rock_response.svg
