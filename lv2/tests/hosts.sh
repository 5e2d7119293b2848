#!/usr/bin/env bash
# The LV2 bundle in real hosts: lilv's tools see every plugin and port with
# its ranges, the Turtle validates against the LV2 schemas and carries the
# units, lv2apply and ffmpeg give the same samples as `peq process --bits 32`,
# whatever their block sizes, and the bundle installs where hosts look.
#
# The exchange on both sides (lv2/pcm.h, applied by peq_lv2_pcm to the
# reference): float x -> 32-bit PCM round(x * 2^31), saturated, NaN/inf -> 0;
# 32-bit PCM s -> float s * 2^-31 rounded to the nearest float. So the
# reference is: float WAV -> peq_lv2_pcm to-pcm32 -> peq process --bits 32 ->
# peq_lv2_pcm to-float, compared bit for bit with the hosts' float output.
#
# usage: lv2/tests/hosts.sh BUILD_DIR   (a configured and built tree)
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
export LV2_PATH=$build/lib/lv2
bundle=$LV2_PATH/peq.lv2
peq=$build/tools/peq
pcm=$build/lv2/peq_lv2_pcm
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

uris=(urn:peq:lv2:mono urn:peq:lv2:stereo urn:peq:lv2:surround51 urn:peq:lv2:surround71)
channels=(1 2 6 8)

echo "--- lv2ls, lv2info: plugins, ports, ranges"
listed=$(lv2ls 2>/dev/null | sort)
[ "$listed" = "$(printf '%s\n' "${uris[@]}" | sort)" ] || fail "lv2ls lists: $listed"
for k in 0 1 2 3; do
  uri=${uris[$k]} n=${channels[$k]}
  lv2info "$uri" > info.txt 2>/dev/null
  # n in, n out, latency, scene, attenuation, enable and group per channel,
  # 2 groups x 10 bands x 4 controls.
  # One more where the precision extension is built.
  want=$(( 2 * n + 3 + 2 * n + 80 ))
  if grep -q 'Symbol:      precision$' info.txt; then want=$(( want + 1 )); fi
  got=$(grep -c '^	Port [0-9]*:' info.txt)
  [ "$got" -eq "$want" ] || fail "$uri: $got ports, expected $want"
  grep -q 'Has latency:       yes' info.txt || fail "$uri: reports no latency port"
  grep -q 'hardRTCapable' info.txt || fail "$uri: not hard-RT capable"
  for c in $(seq 0 $(( n - 1 ))); do
    grep -q "Symbol:      in_$c\$" info.txt && grep -q "Symbol:      out_$c\$" info.txt &&
      grep -q "Symbol:      enable_$c\$" info.txt && grep -q "Symbol:      group_$c\$" info.txt ||
      fail "$uri: ports of channel $c missing"
  done
  # Every control input port has a minimum, a maximum and a default.
  awk '/^\tPort [0-9]+:/ { if (ctl && inp && r != 3) bad = bad " " sym; ctl = inp = r = 0 }
       /ControlPort/ { ctl = 1 } /InputPort/ { inp = 1 } /Symbol:/ { sym = $2 }
       /Minimum:|Maximum:|Default:/ { r++ }
       END { if (ctl && inp && r != 3) bad = bad " " sym; if (bad != "") { print bad; exit 1 } }' info.txt ||
    fail "$uri: control ports without a range"
  sed -n '/Symbol:      g1_b9_freq/,/Properties/p' info.txt | tr -s ' \t' ' ' > freq.txt
  grep -q 'Minimum: 10.000000' freq.txt && grep -q 'Maximum: 20000.000000' freq.txt &&
    grep -q 'Default: 16000.000000' freq.txt && grep -q 'logarithmic' freq.txt ||
    fail "$uri: g1_b9_freq range: $(cat freq.txt)"
  # 22 scenes and "Manual"; four band types.
  points=$(( 23 + 2 * n + 4 * 20 ))
  if grep -q 'Symbol:      precision$' info.txt; then points=$(( points + 2 )); fi
  [ "$(sed -n '/Scale Points:/,/Symbol:/p' info.txt | grep -c '= "')" -eq "$points" ] ||
    fail "$uri: scale points"
  grep -q '16.0 = "Rock"' info.txt && grep -q '0.0 = "Manual"' info.txt || fail "$uri: scene names"
done

echo "--- Turtle: LV2 schemas (sord_validate; Debian 12 has no lv2lint), units"
sord_validate $(find /usr/lib/lv2 -name '*.ttl' | sort) "$bundle/manifest.ttl" "$bundle/peq.ttl" > validate.txt 2>&1 ||
  { cat validate.txt; fail "sord_validate"; }
grep -q 'Found 0 errors' validate.txt || { cat validate.txt; fail "sord_validate found errors"; }
serdi -i turtle -o ntriples "$bundle/peq.ttl" > triples.nt
units() { grep -c "extensions/units#unit> <http://lv2plug.in/ns/extensions/units#$1>" triples.nt; }
# Per plugin: 20 band frequencies in Hz; 20 gains and the attenuation in dB;
# the latency in frames.
[ "$(units hz)" -eq 80 ] && [ "$(units db)" -eq 84 ] && [ "$(units frame)" -eq 4 ] ||
  fail "units: hz $(units hz), db $(units db), frame $(units frame)"
[ "$(grep -c 'port-props#rangeSteps> "81"' triples.nt)" -eq 4 ] || fail "attenuation steps"

echo "--- lv2apply and ffmpeg against peq process --bits 32"
# Every host primes (designs before the first audio frame): the files start
# with sound, and the first samples are compared as well.
lead=0
sox -n -r 44100 -c 2 -b 32 -e floating-point st.wav synth 2 sine 40-15000 pinknoise vol 0.8 pad "$lead" 0
sox /usr/share/sounds/alsa/Front_Center.wav -b 32 -e floating-point mono.wav pad "$lead" 0
# name; input; plugin; peq process options; lv2apply controls; ffmpeg controls
cases=(
  "mono-scene;mono.wav;mono;--scene jazz;-c scene 9;scene=9"
  "mono-manual;mono.wav;mono;--band peak:1000:-3:1.4 --band lowshelf:120:4.5 --attenuation -3.5;-c g0_b0_type 1 -c g0_b0_freq 1000 -c g0_b0_gain -3 -c g0_b0_q 1.4 -c g0_b4_type 2 -c g0_b4_freq 120 -c g0_b4_gain 4.5 -c attenuation -3.5;g0_b0_type=1|g0_b0_freq=1000|g0_b0_gain=-3|g0_b0_q=1.4|g0_b4_type=2|g0_b4_freq=120|g0_b4_gain=4.5|attenuation=-3.5"
  "stereo-defaults;st.wav;stereo;;;"
  "stereo-scene;st.wav;stereo;--scene rock --attenuation -6;-c scene 16 -c attenuation -6;scene=16|attenuation=-6"
  "stereo-manual;st.wav;stereo;--band highshelf:6000:-5 --group 1 --band peak:80:6:0.9 --route 0,1;-c g0_b0_type 3 -c g0_b0_freq 6000 -c g0_b0_gain -5 -c g1_b2_type 1 -c g1_b2_freq 80 -c g1_b2_gain 6 -c g1_b2_q 0.9 -c group_1 1;g0_b0_type=3|g0_b0_freq=6000|g0_b0_gain=-5|g1_b2_type=1|g1_b2_freq=80|g1_b2_gain=6|g1_b2_q=0.9|group_1=1"
)
# Where the precision extension is built: the precise mode as well.
process_help=$("$peq" process --help)
stereo_info=$(lv2info urn:peq:lv2:stereo 2> /dev/null)
if [[ $process_help == *--precise* && $stereo_info == *"Symbol:      precision"* ]]; then
  cases+=("stereo-precise;st.wav;stereo;--precise --band lowshelf:40:6 --band peak:2500:-4:2;-c precision 1 -c g0_b0_type 2 -c g0_b0_freq 40 -c g0_b0_gain 6 -c g0_b1_type 1 -c g0_b1_freq 2500 -c g0_b1_gain -4 -c g0_b1_q 2;precision=1|g0_b0_type=2|g0_b0_freq=40|g0_b0_gain=6|g0_b1_type=1|g0_b1_freq=2500|g0_b1_gain=-4|g0_b1_q=2")
fi
for c in "${cases[@]}"; do
  IFS=';' read -r name input plugin options lv2c ffc <<< "$c"
  ffopts=${ffc:+:c=$ffc}
  "$pcm" to-pcm32 "$input" in32.wav
  # shellcheck disable=SC2086
  "$peq" process in32.wav ref32.wav --bits 32 $options -q
  "$pcm" to-float ref32.wav "ref-$name.wav"
  # lv2apply runs the plugin one frame per call.
  # shellcheck disable=SC2086
  lv2apply -i "$input" -o "lv2apply-$name.wav" $lv2c "urn:peq:lv2:$plugin"
  "$pcm" compare "lv2apply-$name.wav" "ref-$name.wav" || fail "$name: lv2apply"
  # ffmpeg in its own frames (those of the WAV demuxer), and in frames of 37.
  ffmpeg -nostdin -hide_banner -loglevel error -y -i "$input" \
    -af "lv2=p=urn\\\\:peq\\\\:lv2\\\\:$plugin$ffopts" -c:a pcm_f32le "ffmpeg-$name.wav"
  "$pcm" compare "ffmpeg-$name.wav" "ref-$name.wav" || fail "$name: ffmpeg"
  ffmpeg -nostdin -hide_banner -loglevel error -y -i "$input" \
    -af "asetnsamples=n=37:p=0,lv2=p=urn\\\\:peq\\\\:lv2\\\\:$plugin$ffopts" -c:a pcm_f32le "ffmpeg37-$name.wav"
  "$pcm" compare "ffmpeg37-$name.wav" "lv2apply-$name.wav" || fail "$name: ffmpeg in frames of 37"
  # The output is not the input: the settings reached the plugin. The
  # defaults are flat: 0 dB and no band give the input back.
  if [ -z "$options" ]; then
    "$pcm" compare "$input" "lv2apply-$name.wav" > /dev/null || fail "$name: defaults are not flat"
  elif "$pcm" compare "$input" "lv2apply-$name.wav" > /dev/null 2>&1; then
    fail "$name: output equals input"
  fi
done

echo "--- a headphone profile through peq export --lv2-controls"
cat > hp.txt <<'EOF'
Preamp: -6.2 dB
Filter 1: ON PK Fc 21 Hz Gain 6.7 dB Q 1.100
Filter 2: ON LSC Fc 105 Hz Gain -2.1 dB
Filter 3: OFF PK Fc 400 Hz Gain 9 dB Q 2
Filter 4: ON HSC Fc 9000 Hz Gain 3.05 dB
Filter 5: ON PK Fc 3456.78 Hz Gain -4.4 dB Q 2.5
EOF
"$pcm" to-pcm32 st.wav in32.wav
"$peq" process in32.wav ref32.wav --bits 32 --bands hp.txt -q 2> /dev/null
"$pcm" to-float ref32.wav ref-hp.wav
# shellcheck disable=SC2046
# The profile's shelves are converted for the stream's rate, as peq process
# converts them for the file's: export for st.wav's 44100 Hz.
lv2apply $("$peq" export --lv2-controls --bands hp.txt --rate 44100 --format lv2apply 2> /dev/null) \
  -i st.wav -o lv2apply-hp.wav urn:peq:lv2:stereo
"$pcm" compare lv2apply-hp.wav ref-hp.wav || fail "profile: lv2apply"
ffmpeg -nostdin -hide_banner -loglevel error -y -i st.wav \
  -af "lv2=p=urn\\\\:peq\\\\:lv2\\\\:stereo:c=$("$peq" export --lv2-controls --bands hp.txt --rate 44100 --format ffmpeg 2> /dev/null)" \
  -c:a pcm_f32le ffmpeg-hp.wav
"$pcm" compare ffmpeg-hp.wav ref-hp.wav || fail "profile: ffmpeg"
if "$peq" export --lv2-controls --group 2 --band peak:100:3 > /dev/null 2> err.txt; then
  fail "export accepted group 2"
fi
grep -q 'groups 0 and 1' err.txt || fail "export's message: $(cat err.txt)"

echo "--- cmake --install: <libdir>/lv2/peq.lv2"
cmake --install "$build" --prefix "$work/prefix" > /dev/null
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
installed=$work/prefix/$libdir/lv2/peq.lv2
for f in manifest.ttl peq.ttl peq.so; do [ -f "$installed/$f" ] || fail "not installed: $installed/$f"; done
[ "$(LV2_PATH=$work/prefix/$libdir/lv2 lv2ls 2> /dev/null | wc -l)" -eq 4 ] || fail "installed bundle not found by lv2ls"
LV2_PATH=$work/prefix/$libdir/lv2 lv2apply -i mono.wav -o installed.wav -c scene 9 urn:peq:lv2:mono
"$pcm" compare installed.wav lv2apply-mono-scene.wav > /dev/null || fail "installed bundle differs"
# The bundle exports its descriptor only and needs nothing beyond libc and libm.
exports=$(nm -D --defined-only "$installed/peq.so" | awk '{print $3}')
[ "$exports" = lv2_descriptor ] || fail "exported: $exports"
needed=$(objdump -p "$installed/peq.so" | awk '/NEEDED/ {print $2}' | sort | tr '\n' ' ')
[ "$needed" = "libc.so.6 libm.so.6 " ] || fail "needs: $needed"
# What it imports: the allocator (instantiate and cleanup only; the unit test
# counts run()'s allocations), libm's functions and memory primitives. No
# lock, thread, clock or I/O function.
allowed=' _ITM_deregisterTMCloneTable _ITM_registerTMCloneTable __cxa_finalize __gmon_start__
  aligned_alloc free malloc memcmp memcpy memmove memset strcmp
  ldexp lround lroundf pow round sincos sin cos sqrt tan'
allowed=" $(echo $allowed) "
for sym in $(nm -D --undefined-only "$installed/peq.so" | awk '{sub(/@.*/, "", $2); print $2}'); do
  case "$allowed" in *" $sym "*) ;; *) fail "the bundle imports $sym" ;; esac
done

if command -v valgrind > /dev/null; then
  echo "--- valgrind memcheck: lv2apply through the plugin"
  sox mono.wav short.wav trim 0 0.2
  for controls in "-c scene 9" "-c g0_b0_type 1 -c g0_b0_gain 5 -c g0_b7_type 3 -c g0_b7_gain -4"; do
    # shellcheck disable=SC2086
    valgrind --tool=memcheck --error-exitcode=1 --quiet --track-origins=yes \
      lv2apply -i short.wav -o vg.wav $controls urn:peq:lv2:mono || fail "memcheck: $controls"
  done
fi

if [ "${PEQ_LV2_PIPEWIRE:-1}" != 0 ]; then
  bash "$src/lv2/tests/pipewire.sh" "$build" "$work"
fi
echo "LV2 host tests passed."
