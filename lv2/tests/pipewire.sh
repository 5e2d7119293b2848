#!/usr/bin/env bash
# docs/lv2.md's PipeWire filter-chain block, end to end in a private headless
# PipeWire: its own XDG_RUNTIME_DIR, a null sink (the only device), the Dummy
# driver's clock, WirePlumber on a private D-Bus session to link the nodes.
# pw-cat plays a float file into the equaliser and records the null sink's
# monitor; the recording must hold `peq process --bits 32`'s output for the
# same settings (scene 16 = rock, -6 dB) bit for bit, after its leading
# silence. Skipped, saying why, where PipeWire's tools are missing.
#
# usage: lv2/tests/pipewire.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1 work=$2
src=$(cd "$(dirname "$0")/../.." && pwd)
pcm=$build/lv2/peq_lv2_pcm
for tool in pipewire wireplumber pw-cat dbus-run-session; do
  if ! command -v "$tool" > /dev/null; then
    echo "--- PipeWire filter-chain: skipped, $tool is not installed"
    exit 0
  fi
done
echo "--- PipeWire filter-chain (docs/lv2.md's block), headless, through pw-cat"
pw=$work/pipewire
mkdir -p "$pw"
# The documented block, plus where its output goes: the null sink.
sed -n '/<!-- pipewire-example: begin/,/<!-- pipewire-example: end/p' "$src/docs/lv2.md" |
  sed '1,2d;$d' | sed '$d' |
  sed 's/node.passive = true/node.passive = true\n                target.object = "peq_null_sink"/' > "$pw/filter.conf"
grep -q 'urn:peq:lv2:stereo' "$pw/filter.conf" || { echo "FAIL: no PipeWire block in docs/lv2.md" >&2; exit 1; }
cat > "$pw/pipewire.conf" <<EOF
context.properties = {
    core.daemon = true
    core.name   = pipewire-0
    default.clock.rate    = 48000
    default.clock.quantum = 1024
    support.dbus = false
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-access args = { } }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
]
context.objects = [
    { factory = spa-node-factory
        args = {
            factory.name    = support.node.driver
            node.name       = Dummy-Driver
            node.group      = pipewire.dummy
            priority.driver = 20000
        }
    }
    { factory = adapter
        args = {
            factory.name     = support.null-audio-sink
            node.name        = peq_null_sink
            media.class      = Audio/Sink
            audio.position   = [ FL FR ]
            node.driver      = true
            priority.session = 100
        }
    }
]
EOF
sed -n '/^context.modules/,/^]/p' "$pw/filter.conf" | sed '1d;$d' > "$pw/module.txt"
# Append the filter-chain module to the server's module list.
awk -v mod="$pw/module.txt" '
  /^context.modules/ { inmods = 1 }
  inmods && /^]/ { while ((getline line < mod) > 0) print line; inmods = 0 }
  { print }' "$pw/pipewire.conf" > "$pw/server.conf"

sox -n -r 48000 -c 2 -b 32 -e floating-point "$pw/in.wav" synth 1.5 sine 40-15000 pinknoise vol 0.8 pad 0.1 0.1
"$pcm" to-pcm32 "$pw/in.wav" "$pw/in32.wav"
"$build/tools/peq" process "$pw/in32.wav" "$pw/ref32.wav" --bits 32 --scene rock --attenuation -6 -q
"$pcm" to-float "$pw/ref32.wav" "$pw/ref.wav"

cat > "$pw/session.sh" <<'EOF'
set -eu
pw=$1
export XDG_RUNTIME_DIR=$pw/run
rm -rf "$XDG_RUNTIME_DIR"
mkdir -m 700 "$XDG_RUNTIME_DIR"
pipewire -c "$pw/server.conf" > "$pw/pipewire.log" 2>&1 & server=$!
wireplumber > "$pw/wireplumber.log" 2>&1 & wp=$!
stop() { kill "$wp" "$server" 2> /dev/null || true; wait "$wp" "$server" 2> /dev/null || true; }
trap stop EXIT
# Wait until the session manager has linked the equaliser to the null sink.
for _ in $(seq 50); do
  if timeout 2 pw-link -l 2> /dev/null | grep -q 'peq_eq_output:output_FL'; then break; fi
  sleep 0.2
done
timeout 2 pw-link -l | grep -q 'peq_eq_output:output_FL' || { echo "FAIL: the equaliser was never linked" >&2; exit 1; }
pw-cat --record --target peq_null_sink -P '{ stream.capture.sink = true }' \
  --format f32 --rate 48000 --channels 2 "$pw/rec.wav" & rec=$!
sleep 0.5
timeout 20 pw-cat --playback --target peq_eq_input --format f32 "$pw/in.wav"
sleep 0.5
kill -INT "$rec"
wait "$rec" || true
EOF
if ! timeout 60 dbus-run-session -- bash "$pw/session.sh" "$pw" 2> "$pw/session.err"; then
  cat "$pw/session.err" "$pw/pipewire.log" "$pw/wireplumber.log" >&2 || true
  echo "FAIL: PipeWire session" >&2
  exit 1
fi
"$pcm" aligned "$pw/rec.wav" "$pw/ref.wav"
