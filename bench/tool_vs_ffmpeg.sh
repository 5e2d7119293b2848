#!/usr/bin/env bash
# `peq process` against ffmpeg's `equalizer` on the same file, in pairs: the
# commands alternate, each after `sync` with its output removed, wall time
# in ms. With a second peq binary (an earlier build) it runs as a third
# command in every round, so the two builds meet the same load.
#   bench/tool_vs_ffmpeg.sh CPUS PAIRS PEQ [PEQ_BEFORE]
#   e.g. bench/tool_vs_ffmpeg.sh 9,10 7 build/host/tools/peq
# Works in the current directory: in.wav (made once, 10 minutes of stereo
# 48 kHz 16-bit pink noise), out_peq.wav, out_ff.wav.
set -euo pipefail
cpus=$1 pairs=$2 peq=$3 before=${4:-}
[ -f in.wav ] || ffmpeg -loglevel error -y -f lavfi -i "anoisesrc=c=pink:d=600:r=48000:a=0.3" \
    -ac 2 -c:a pcm_s16le in.wav
bands=()
af=""
for b in 31:4 63:-3 125:2 250:-6 500:5 1000:-2 2000:3 4000:-4 8000:1 16000:6; do
  bands+=(--band "peak:${b%%:*}:${b##*:}:1.4")
  af+="${af:+,}equalizer=f=${b%%:*}:t=q:w=1.4:g=${b##*:}"
done
ms() { local s e; s=$(date +%s%N); "$@"; e=$(date +%s%N); echo $(((e - s) / 1000000)); }
for _ in $(seq "$pairs"); do
  rm -f out_peq.wav; sync; a=$(ms taskset -c "$cpus" "$peq" process in.wav out_peq.wav -q "${bands[@]}")
  rm -f out_ff.wav; sync
  f=$(ms taskset -c "$cpus" ffmpeg -loglevel error -y -i in.wav -filter_threads 1 -af "$af" -c:a pcm_s16le out_ff.wav)
  c=-1
  if [ -n "$before" ]; then
    rm -f out_peq.wav; sync; c=$(ms taskset -c "$cpus" "$before" process in.wav out_peq.wav -q "${bands[@]}")
  fi
  echo "$a $f $c"
done | tee /dev/stderr | python3 -c '
import statistics as s, sys
rows = [[int(v) for v in line.split()] for line in sys.stdin if line.strip()]
def show(name, col):
    t = [r[col] for r in rows]
    q = [r[col] / r[1] for r in rows]
    print("%s %.2f-%.2f s (median %.2f), / ffmpeg median %.3f (best %.3f, worst %.3f)"
          % (name, min(t) / 1e3, max(t) / 1e3, s.median(t) / 1e3, s.median(q), min(q), max(q)))
show("peq", 0)
f = [r[1] for r in rows]
print("ffmpeg %.2f-%.2f s (median %.2f)" % (min(f) / 1e3, max(f) / 1e3, s.median(f) / 1e3))
if rows[0][2] >= 0:
    show("before", 2)
'
