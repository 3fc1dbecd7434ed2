#!/usr/bin/env bash
# Checks that a portable binary runs on every Linux whose glibc is FLOOR or
# newer: it needs no shared library but glibc's own (libc, libm, libpthread,
# libdl and the loader), and no symbol version newer than GLIBC_FLOOR, nor a
# version of any other library (which a shared libstdc++ or libgcc would
# bring). Prints what it found.
#
# Usage: check_glibc_floor.sh BINARY FLOOR   (FLOOR such as 2.31)
set -euo pipefail
binary=${1:?binary}
floor=${2:?glibc floor, such as 2.31}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
echo "NEEDED: $needed"
for library in $needed; do
  case $library in
    libc.so.6 | libm.so.6 | libpthread.so.0 | libdl.so.2 | ld-linux-x86-64.so.2 | ld-linux-aarch64.so.1) ;;
    *) fail "$binary needs $library, which is not glibc's" ;;
  esac
done

# The versions the binary asks of the libraries it needs (readelf -V, the
# .gnu.version_r section), one per line: "GLIBC_2.17", "GLIBC_PRIVATE", ...
versions=$(readelf -V "$binary" | sed -n 's/.*Name: \([A-Za-z_]*[0-9.]*\) .*Flags.*/\1/p' |
  sort -uV)
[[ -n $versions ]] || fail "no symbol version found in $binary"
echo "symbol versions: $(tr '\n' ' ' <<<"$versions")"
newest=$(grep '^GLIBC_[0-9]' <<<"$versions" | sed 's/^GLIBC_//' | sort -V | tail -n 1)
others=$(grep -v '^GLIBC_[0-9]' <<<"$versions" || true)
[[ -z $others ]] || fail "$binary asks for versions of another library or glibc's private ones: $others"
[[ $(printf '%s\n' "$newest" "$floor" | sort -V | tail -n 1) == "$floor" ]] ||
  fail "$binary needs GLIBC_$newest, newer than GLIBC_$floor"
echo "glibc floor: GLIBC_$newest (at most GLIBC_$floor)"
