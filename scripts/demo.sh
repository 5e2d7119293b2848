#!/usr/bin/env bash
# The main job on a built-in default input: sets up a fresh Debian 12 machine,
# builds the `peq` tool, makes a short music-like test signal, equalises it
# with a scene and writes the result and the scene's response plot to out/.
#
#   bash scripts/demo.sh              # scene "rock"
#   PEQ_DEMO_SCENE=loudness bash scripts/demo.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

scene=${PEQ_DEMO_SCENE:-rock}
build=build/demo
out=out

echo "== setting up (scripts/deps.sh)"
bash scripts/deps.sh

echo "== building the peq tool in $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DPEQ_BUILD_TESTS=OFF -DPEQ_BUILD_BENCH=OFF -DPEQ_BUILD_GST=OFF -DPEQ_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" --target peq_cli -j "${PEQ_JOBS:-4}" >/dev/null
peq=$build/tools/peq

mkdir -p "$out"
input=$out/demo_input.wav
output=$out/demo_$scene.wav
plot=$out/demo_${scene}_response.svg

echo "== making the test signal $input"
# Eight seconds of stereo, 48 kHz, 16-bit: an A major chord over pink noise,
# with a slow tremolo, a fade-in and -out, peaks at -6 dBFS.
sox -c 4 -r 48000 -n -b 16 -c 2 "$input" \
  synth 8 sine 110 sine 277.2 sine 329.6 pinknoise \
  tremolo 3 30 fade 0.05 8 0.5 \
  remix 1v0.5,2v0.3,4v0.25 1v0.5,3v0.3,4v0.25 norm -6

echo "== equalising with the scene \"$scene\""
"$peq" process "$input" "$output" --scene "$scene" --attenuation -3
"$peq" response --scene "$scene" --rate 48000 --plot "$plot" --measure >/dev/null

echo
echo "Done:"
echo "  input           $input"
echo "  equalised       $output"
echo "  response plot   $plot   (designed bands, total, and the response measured through the library)"
echo "  the tool        $peq    (try: $peq --help, $peq scenes, $peq response --scene $scene)"
