#!/usr/bin/env bash
# Builds the portable binary (the `portable` preset: OpenSSL, ICU, libstdc++
# and libgcc linked in), checks that it needs no shared library beyond glibc's
# own, prints the newest glibc symbol version it needs (the oldest glibc it
# runs on), and runs it through one ping.
#
# Usage: portable_test.sh SOURCE_DIR WORK_DIR [CMAKE]
# The build goes into WORK_DIR/portable and stays there, so a rerun only
# rebuilds what changed; the npm package test takes the binary from there.
set -euo pipefail

source_dir=$1
work_dir=$2
cmake=${3:-cmake}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for tool in readelf objdump; do
  command -v "$tool" >/dev/null || fail "$tool is missing: install binutils"
done

build_dir=$work_dir/portable
echo "== configure and build $build_dir"
"$cmake" -S "$source_dir" --preset portable -B "$build_dir" >/dev/null
"$cmake" --build "$build_dir" --target vantelmor-client -j 2
binary=$build_dir/vantelmor-client

echo "== shared libraries"
needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
echo "NEEDED: $needed"
[[ $needed == "ld-linux-x86-64.so.2 libc.so.6 libm.so.6 " ]] ||
  fail "the portable binary needs more than glibc: $needed"

floor=$(objdump -T "$binary" | grep -o 'GLIBC_[0-9][0-9.]*' | sort -uV | tail -n 1)
[[ -n $floor ]] || fail "no GLIBC symbol version found"
echo "glibc floor: $floor (size $(stat -c %s "$binary") bytes, unstripped)"

echo "== ping"
expected='{"id":1,"jsonrpc":"2.0","result":{}}'
status=0
reply=$(printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"ping"}' |
  VANTELMOR_URL=http://127.0.0.1:9 "$binary" 2>"$work_dir/ping.stderr") || status=$?
[[ $status -eq 0 ]] || { cat "$work_dir/ping.stderr" >&2; fail "the binary exited with $status"; }
[[ $reply == "$expected" ]] || fail "ping reply was: $reply"
echo "PASS: the portable binary needs glibc alone ($floor) and answers ping"
