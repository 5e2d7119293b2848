#!/usr/bin/env bash
# Checks an ARM build of the library for a processor without floating-point
# hardware:
#   1. no VFP/NEON (or FPA) instruction anywhere in the code, and no FPU in
#      the ELF build attributes;
#   2. a shared library needs only libc and libm, and imports nothing but
#      glibc symbols: no allocation, no C++ runtime, no stdio; the soft-float
#      helpers (__aeabi_d*) are linked in from libgcc, not imported.
# Objects and archives get check 1 and the import deny-list of check 2.
#
# Check 1 belongs to the soft-float ABI (-mfloat-abi=soft, the processor
# without an FPU). A hard-float build (armhf, AArch64) is meant to use its
# FPU: with --fpu-allowed only check 2 runs. The caller decides from the
# float ABI the compiler was set to, not from the processor's name.
#
# usage: check_arm_library.sh [--fpu-allowed] FILE...   (libpeq.so, libpeq.a, *.o)
# env:   OBJDUMP, READELF (default arm-linux-gnueabi-objdump / -readelf)
set -euo pipefail

objdump=${OBJDUMP:-arm-linux-gnueabi-objdump}
readelf=${READELF:-arm-linux-gnueabi-readelf}

fpu_allowed=0
if [ "${1:-}" = --fpu-allowed ]; then
  fpu_allowed=1
  shift
fi
if [ $# -eq 0 ]; then
  echo "usage: $0 [--fpu-allowed] FILE..." >&2
  exit 2
fi

# Imports that betray allocation, exceptions, the C++ runtime, I/O, or a
# soft-float helper taken from a shared libgcc_s instead of linked in.
deny='^(malloc|calloc|realloc|free|posix_memalign|aligned_alloc|_Zn[wa]|_Zd[la]|__cxa_|__gxx_|_Unwind_|__aeabi_unwind|_ZSt|_ZNSt|std|printf|fprintf|puts|fputs|fwrite|fopen|stdout|stderr|__printf_chk|__fprintf_chk|abort|exit|__aeabi_[dfl])'

status=0
file_ok=1
fail() {
  echo "FAIL $1: $2" >&2
  status=1
  file_ok=0
}
report() {
  if [ $file_ok -eq 1 ]; then echo "ok   $*"; fi
}

for file in "$@"; do
  file_ok=1
  if [ ! -r "$file" ]; then
    fail "$file" "cannot read it"
    continue
  fi

  # 1. Instructions (soft-float ABI only). In ARM state every VFP/NEON
  # mnemonic starts with "v" (UAL) or "f" (pre-UAL VFP and FPA), which no
  # integer instruction does; raw coprocessor forms of the FPU use p10/p11.
  if [ $fpu_allowed -eq 0 ]; then
    fpu=$("$objdump" -d --no-show-raw-insn "$file" |
          awk -F'\t' 'NF >= 2 && $1 ~ /^ *[0-9a-f]+:$/ {
                        split($2, w, /[ \t]+/); m = w[1]
                        if (m ~ /^[vf][a-z]/ || $0 ~ /[ \t,](p10|p11|cp10|cp11)[ \t,]/) print
                      }' | head -20)
    if [ -n "$fpu" ]; then
      fail "$file" "floating-point hardware instructions:"$'\n'"$fpu"
    fi
    attrs=$("$readelf" -A "$file" | grep -E 'Tag_(FP_arch|Advanced_SIMD_arch|VFP_arch|ABI_VFP_args|MPextension_use)' || true)
    if [ -n "$attrs" ]; then
      fail "$file" "build attributes name an FPU:"$'\n'"$attrs"
    fi
  fi

  # 2. Imports.
  case "$file" in
    *.so|*.so.*)
      needed=$("$readelf" -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
      for lib in $needed; do
        case "$lib" in
          libc.so.*|libm.so.*) ;;
          *) fail "$file" "needs $lib (only libc and libm are allowed)" ;;
        esac
      done
      undefined=$("$readelf" --dyn-syms -W "$file" |
                  awk '$7 == "UND" && $8 != "" { print $5, $8 }')
      while read -r bind sym; do
        [ -n "$sym" ] || continue
        name=${sym%%@*}
        if [[ $name =~ $deny && $name != __cxa_finalize ]]; then
          fail "$file" "imports $sym"
        elif [[ $sym != *@GLIBC_* ]]; then
          case "$name" in
            # Weak hooks of the C start-up files, resolved only if present.
            _ITM_registerTMCloneTable|_ITM_deregisterTMCloneTable|__gmon_start__)
              [ "$bind" = WEAK ] || fail "$file" "imports $sym" ;;
            *) fail "$file" "imports $sym, which is not a glibc symbol" ;;
          esac
        fi
      done <<< "$undefined"
      helpers=$("$readelf" -sW "$file" | awk '$7 != "UND" && $8 ~ /^__aeabi_d/' | wc -l)
      report "$file: needs $(echo $needed | tr ' ' ','), imports" \
           "$(echo "$undefined" | grep -c .) glibc symbols, links in $helpers soft-float double helpers"
      ;;
    *)
      # An object or archive: everything it leaves undefined must be
      # resolvable from libc, libm or the static libgcc.
      undefined=$("$readelf" -sW "$file" | awk '$7 == "UND" && $8 != "" { print $8 }' | sort -u)
      for name in $undefined; do
        if [[ $name =~ $deny && ! $name =~ ^__aeabi_[dfl] ]]; then
          fail "$file" "references $name"
        fi
      done
      report "$file: $(echo "$undefined" | grep -c .) external references, none denied"
      ;;
  esac
done

if [ $status -ne 0 ] && [ $fpu_allowed -eq 0 ]; then
  echo "The ARM library is not fit for a processor without an FPU (see above)." >&2
elif [ $status -ne 0 ]; then
  echo "The library needs more than libc and libm (see above)." >&2
fi
exit $status
