#!/bin/sh
# Checks the dynamic symbols of the delivered shared library.
#
#   abi_symbols.sh exports LIB NM            LIB defines exactly the entry points, vers_peq
#                                            and nothing else (the precision extension is
#                                            in the static library only)
#   abi_symbols.sh imports LIB NM READELF    LIB imports no allocation, C++ runtime or stdio
#                                            symbol, and needs only libc and libm
set -eu

mode=$1 lib=$2 nm=$3
[ -f "$lib" ] || { echo "abi_symbols: $lib: no such library" >&2; exit 2; }

case $mode in
exports)
    expected="peq_get_version_info
peq_ppp_frame
peq_ppp_init
peq_query_ppp_mem
vers_peq"
    # AddressSanitizer adds an __odr_asan.NAME indicator beside each exported
    # variable; it exists only in sanitizer builds.
    actual=$("$nm" -D --defined-only "$lib" | awk '{ print $NF }' | sed 's/@.*//' |
             grep -v '^__odr_asan\.' | sort -u)
    if [ "$actual" != "$expected" ]; then
        echo "abi_symbols: $lib exports other symbols than the interface:" >&2
        printf '%s\n' "$actual" > "${TMPDIR:-/tmp}/peq_exports.$$"
        printf '%s\n' "$expected" | diff - "${TMPDIR:-/tmp}/peq_exports.$$" >&2 || true
        rm -f "${TMPDIR:-/tmp}/peq_exports.$$"
        exit 1
    fi
    echo "exports: $(echo $actual)"
    ;;
imports)
    readelf=$4
    status=0
    # "TYPE NAME[@VERSION]" of every undefined dynamic symbol.
    undefined=$("$nm" -D --undefined-only "$lib" | awk '{ print $(NF-1), $NF }')
    bad=$(printf '%s\n' "$undefined" | awk '
        { name = $2; sub(/@.*/, "", name); version = $2; sub(/^[^@]*@*/, "", version) }
        name ~ /^(malloc|calloc|realloc|reallocarray|free|aligned_alloc|posix_memalign|memalign|valloc|pvalloc|strdup|strndup)$/ { print "allocation: " $2; next }
        name ~ /^_Z(nw|na|dl|da)/ { print "operator new/delete: " $2; next }
        name == "__cxa_finalize" && $1 == "w" { next }
        name ~ /^__cxa_/ { print "C++ runtime: " $2; next }
        name ~ /^_Z/ || version ~ /^(GLIBCXX|CXXABI)/ { print "libstdc++: " $2; next }
        name ~ /^__gxx_personality|^_Unwind_/ { print "exception support: " $2; next }
        name ~ /^(_IO_|__(v?f|v?s|v?sn|v?d)?printf_chk$)/ { print "stdio: " $2; next }
        name ~ /^(v?(f|s|sn|d|as)?printf|v?(f|s)?scanf|puts|fputs|fputc|putc|putchar|_IO_putc|fwrite|fread|fopen|fopen64|fdopen|fclose|fflush|fgets|fgetc|getc|getchar|perror|setvbuf|stdin|stdout|stderr|open|write|read|close|abort|exit|syslog)$/ { print "stdio or OS service: " $2; next }
    ')
    if [ -n "$bad" ]; then
        echo "abi_symbols: $lib imports what the library must not use:" >&2
        printf '%s\n' "$bad" | sed 's/^/  /' >&2
        status=1
    fi
    needed=$("$readelf" -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p')
    for so in $needed; do
        case $so in
        libc.so.*|libm.so.*) ;;
        *) echo "abi_symbols: $lib needs $so (only libc and libm are allowed)" >&2; status=1 ;;
        esac
    done
    [ $status -eq 0 ] && echo "imports: $(printf '%s\n' "$undefined" | awk '{ print $2 }' | tr '\n' ' ')needs: $(echo $needed)"
    exit $status
    ;;
*)
    echo "abi_symbols: unknown mode '$mode' (exports or imports)" >&2
    exit 2
    ;;
esac
