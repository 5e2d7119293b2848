#!/bin/sh
# Installs a build into a fresh prefix, then builds examples/host.c against
# the installed package twice, through CMake (find_package(peq), peq::peq)
# and through pkg-config (peq.pc), and runs both builds.
#
#   install_check.sh BUILD_DIR EXAMPLES_DIR WORK_DIR CMAKE CC LIBDIR GENERATOR
set -eu

build=$1 examples=$2 work=$3 cmake=$4 cc=$5 libdir=$6 generator=$7
# Staged through DESTDIR, so that nothing of the install can reach the
# machine's own directories, whatever a component's destination is.
stage=$work/stage
prefix=$stage/opt/peq

fail() {
    echo "install_check: $1" >&2
    [ -n "${2:-}" ] && [ -f "$2" ] && cat "$2" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$work"

DESTDIR=$stage "$cmake" --install "$build" --prefix /opt/peq > "$work/install.log" 2>&1 ||
    fail "cmake --install $build failed" "$work/install.log"
for f in include/peq/peq_ppp_interface.h include/peq/ppp_interface.h include/peq/peq_precise.h "$libdir/libpeq.so" \
         "$libdir/libpeq.a" "$libdir/pkgconfig/peq.pc" "$libdir/cmake/peq/peqConfig.cmake"; do
    [ -e "$prefix/$f" ] || fail "the install lacks $f"
done
# The installed package must not point back into the build tree.
if grep -rl "$build" "$prefix/$libdir/cmake/peq" > "$work/leaks.log" 2>&1; then
    fail "installed CMake files name the build tree $build:" "$work/leaks.log"
fi

# 1. CMake package.
"$cmake" -S "$examples" -B "$work/cmake-host" -G "$generator" -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    > "$work/cmake-host.log" 2>&1 || fail "configuring examples/ against $prefix failed" "$work/cmake-host.log"
"$cmake" --build "$work/cmake-host" >> "$work/cmake-host.log" 2>&1 ||
    fail "building examples/host.c with find_package(peq) failed" "$work/cmake-host.log"

# 2. pkg-config. The package was installed for /opt/peq and lies under the
# stage: peq.pc must find it there by itself (${pcfiledir}), not name /opt/peq.
PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
export PKG_CONFIG_PATH
flags=$(pkg-config --cflags --libs peq) || fail "pkg-config cannot read $prefix/$libdir/pkgconfig/peq.pc"
real_prefix=$(cd "$prefix" && pwd -P)
for v in libdir includedir pluginsdir; do
    d=$(pkg-config --variable=$v peq)
    [ -d "$d" ] || [ "$v" = pluginsdir ] || fail "pkg-config --variable=$v peq gives $d, which does not exist"
    case $(cd "$d" 2>/dev/null && pwd -P || echo "$d") in
        "$real_prefix"/*) ;;
        *) fail "pkg-config --variable=$v peq gives $d, outside the installed package $prefix" ;;
    esac
done

# The GStreamer element, when built, lies in the one folder peq.pc names.
if [ -e "$build/gst/libgstpeq.so" ]; then
    plugins=$(pkg-config --variable=pluginsdir peq)
    [ "$plugins" -ef "$prefix/$libdir/gstreamer-1.0" ] || fail "pluginsdir $plugins is not <prefix>/$libdir/gstreamer-1.0"
    [ -e "$plugins/libgstpeq.so" ] || fail "the element is not in $plugins"
    if command -v gst-inspect-1.0 > /dev/null; then
        GST_PLUGIN_PATH=$plugins GST_PLUGIN_SYSTEM_PATH_1_0=$plugins GST_REGISTRY_1_0=$work/registry.bin \
            GST_REGISTRY_FORK=no gst-inspect-1.0 peq > "$work/inspect.log" 2>&1 ||
            fail "gst-inspect-1.0 does not find the element through GST_PLUGIN_PATH=$plugins" "$work/inspect.log"
    fi
fi
# shellcheck disable=SC2086
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror "$examples/host.c" -o "$work/pc-host" $flags -lm \
    -Wl,-rpath,"$prefix/$libdir" > "$work/pc-host.log" 2>&1 ||
    fail "building examples/host.c with pkg-config failed ($flags)" "$work/pc-host.log"

# Both run one instance through its frames, on the installed library.
for host in "$work/cmake-host/host" "$work/pc-host"; do
    ldd "$host" | grep -q "$prefix/$libdir/libpeq.so" ||
        fail "$host does not load the installed libpeq.so"
    "$host" > "$host.out" 2>&1 || fail "$host failed" "$host.out"
    grep -q '^OLM_ARM11_PEQ_V_01_05_00: ' "$host.out" || fail "$host printed no result line" "$host.out"
done
cmp -s "$work/cmake-host/host.out" "$work/pc-host.out" ||
    fail "the two builds of host.c printed different lines"
cat "$work/pc-host.out"
