#!/usr/bin/env bash
# gst-launch-1.0 over generated WAV files must give the same samples as
# `peq process` with the same settings. Both hosts design every band before
# the first buffer (the shared priming rule), so the output no longer depends
# on where frames begin: the tool is run with the buffer size that wavparse
# delivers and with its default frame, and both must match the pipeline.
#
# usage: pipeline_test.sh PEQ_TOOL WORKDIR     (exit 77: skipped, no tool)
set -euo pipefail

tool=$1
work=$2
if [ ! -x "$tool" ]; then
  echo "skipped: command-line tool $tool not built"
  exit 77
fi
for cmd in gst-launch-1.0 sox cmp; do
  command -v "$cmd" >/dev/null || { echo "skipped: $cmd not installed"; exit 77; }
done
rm -rf "$work"
mkdir -p "$work"
cd "$work"

cat > profile.txt <<'EOF'
# headphone correction
Preamp: -4.3 dB
Filter 1: ON LSC Fc 105 Hz Gain 4.2 dB
Filter 2: ON PK Fc 2900 Hz Gain -3.1 dB Q 2.05
EOF

cat > apo.txt <<'EOF'
# Equalizer APO: one curve per channel
Preamp: -3 dB
Channel: L
Filter: ON PK Fc 1000 Hz Gain 6 dB Q 1
Channel: R
Filter 1: ON LSC Fc 200 Hz Gain -4 dB Q 0.71
Filter 2: ON PK Fc 63.5 Hz Gain -10 dB BW Oct 0.3
EOF

# Samples per channel of wavparse's buffers for a file.
buffer_samples() {
  local file=$1 bytes_per_frame=$2 bytes
  bytes=$(gst-launch-1.0 -v filesrc location="$file" ! wavparse ! fakesink silent=false 2>&1 |
          sed -n 's/.*chain .*(\([0-9][0-9]*\) bytes.*/\1/p' | head -n 1)
  [ -n "$bytes" ] || { echo "FAIL: no buffer from wavparse for $file" >&2; exit 1; }
  echo $((bytes / bytes_per_frame))
}

failures=0
# name | sox format of the input | bytes per sample | peq element settings | peq process settings
run_case() {
  local name=$1 rate=$2 channels=$3 bits=$4 element=$5 cli=$6
  local bpf=$((channels * bits / 8)) raw=s$bits
  sox -D -n -r "$rate" -c "$channels" -b "$bits" -e signed-integer "$name-in.wav" \
      synth 1.37 pinknoise vol 0.9 fade 0 1.37 0.01
  local frame
  frame=$(buffer_samples "$name-in.wav" "$bpf")
  # shellcheck disable=SC2086
  gst-launch-1.0 -q filesrc location="$name-in.wav" ! wavparse ! peq $element ! wavenc ! \
      filesink location="$name-gst.wav"
  # shellcheck disable=SC2086
  "$tool" process "$name-in.wav" "$name-cli.wav" --quiet --frame "$frame" $cli
  # shellcheck disable=SC2086
  "$tool" process "$name-in.wav" "$name-cli1024.wav" --quiet $cli
  sox -D "$name-gst.wav" -t "$raw" "$name-gst.raw"
  sox -D "$name-cli.wav" -t "$raw" "$name-cli.raw"
  sox -D "$name-in.wav" -t "$raw" "$name-in.raw"
  sox -D "$name-cli1024.wav" -t "$raw" "$name-cli1024.raw"
  if cmp -s "$name-in.raw" "$name-gst.raw"; then
    echo "FAIL $name: the element left the audio unchanged"
    failures=$((failures + 1))
  elif cmp "$name-gst.raw" "$name-cli.raw" && cmp "$name-gst.raw" "$name-cli1024.raw"; then
    echo "ok   $name (frames of $frame and of 1024 samples, $(stat -c %s "$name-gst.raw") bytes)"
  else
    echo "FAIL $name: gst-launch and peq process differ (frames of $frame or of 1024 samples)"
    failures=$((failures + 1))
  fi
}

run_case scene16 44100 2 16 "scene=rock attenuation=-3" "--scene rock --attenuation -3"
run_case profile32 48000 2 32 \
  "bands-file=profile.txt num-bands=3 band2::freq=60 band2::gain=6 band2::q=1 band2::group=1 routing=1,0 bands-per-frame=2" \
  "--bands profile.txt --group 1 --band peak:60:6:1 --route 1,0 --budget 2"
run_case mono16 22050 1 16 "num-bands=1 band0::type=high-shelf band0::freq=5000 band0::gain=-6" \
  "--band highshelf:5000:-6"
# A band named without num-bands creates it; a profile's channels their groups.
run_case children16 44100 2 16 "band1::freq=300 band1::gain=-3 band1::q=2 band0::gain=2" "--band peak:1000:2 --band peak:300:-3:2"
run_case channels32 44100 2 32 "bands-file=apo.txt" "--bands apo.txt"

# Nine channels straight from a file: the element says what it takes.
# gst-launch-1.0 1.22 quits its main loop from the bus's sync handler, in
# the thread that posts the error; an error posted before the launcher has
# entered that loop (here the element's and wavparse's come within
# microseconds of the state change) quits nothing, and the launcher waits
# for ever (3 runs in 150 with six busy cores). Such a run is killed and
# tried again: what is tested is the element's message and the failed exit.
sox -D -n -r 48000 -c 9 -b 16 -e signed-integer nine.wav synth 0.1 sine 440
nine_rc=124
for attempt in 1 2 3; do
  nine_rc=0
  out=$(timeout 15 gst-launch-1.0 filesrc location=nine.wav ! wavparse ! peq ! fakesink 2>&1) ||
    nine_rc=$?
  [ "$nine_rc" -eq 124 ] || break
  echo "note nine: gst-launch-1.0 did not exit (run $attempt), tried again"
done
if [ "$nine_rc" -eq 0 ]; then
  echo "FAIL nine: a 9-channel stream played"
  failures=$((failures + 1))
elif [ "$nine_rc" -eq 124 ]; then
  echo "FAIL nine: gst-launch-1.0 did not exit in three runs: $out"
  failures=$((failures + 1))
elif grep -q "the equaliser takes 1 to 8 channels, the stream has 9" <<<"$out"; then
  echo "ok   nine (negotiation names the channel limit)"
else
  echo "FAIL nine: no channel limit in: $out"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ]
