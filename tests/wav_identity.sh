#!/usr/bin/env bash
# Runs wav_host on a real recording and compares the SHA-256 of the output
# file with the digest committed in tests/golden/wav.sha256, the same on
# every target. The input's own digest is checked first, so a changed input
# file is reported as such.
#
# usage: wav_identity.sh DIGESTS NAME IN.wav SCENE ATTENUATION WIDTH WORKDIR HOST [EMULATOR...]
set -euo pipefail
digests=$1 name=$2 in=$3 scene=$4 att=$5 width=$6 work=$7
shift 7
if [ ! -r "$in" ]; then
  echo "wav_identity: $in: missing (Debian package alsa-utils, scripts/deps.sh)" >&2
  exit 1
fi
want_in=$(awk -v n="input:$(basename "$in")" '$2 == n { print $1 }' "$digests")
got_in=$(sha256sum "$in" | cut -d' ' -f1)
if [ "$want_in" != "$got_in" ]; then
  echo "wav_identity: $in: the input is not the recording the digests were made from" \
       "(sha256 $got_in, expected ${want_in:-none listed})" >&2
  exit 1
fi
mkdir -p "$work"
out=$work/$name.wav
rm -f "$out"
"$@" "$in" "$out" "$scene" "$att" "$width"
want=$(awk -v n="$name" '$2 == n { print $1 }' "$digests")
got=$(sha256sum "$out" | cut -d' ' -f1)
if [ "$want" != "$got" ]; then
  echo "wav_identity: $name: output sha256 $got, expected ${want:-none listed} ($out)" >&2
  exit 1
fi
echo "ok $name $got"
