#!/usr/bin/env bash
# Builds the portable binary (the `portable` preset: OpenSSL, ICU, libstdc++
# and libgcc linked in, against glibc 2.31) with the unit tests that check
# what it links: the URL tests and the differential URL corpus against ICU's
# data as the binary carries it, and the functions added for glibc 2.31.
# Then checks the binary: it needs no shared library but glibc's own, no
# symbol version above GLIBC_2.31, stripped it is at most 12 MiB, and it
# answers a ping and tools/list. Last, the release tarball: at most 4 MB,
# unpacked into a user's folder, run from there, and removed without a trace.
#
# Usage: portable_test.sh SOURCE_DIR WORK_DIR [CMAKE [CTEST]]
# The build goes into WORK_DIR/portable and stays there, so a rerun only
# rebuilds what changed; the npm package test takes the binary from there.
set -euo pipefail

source_dir=$1
work_dir=$2
cmake=${3:-cmake}
ctest=${4:-ctest}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for tool in readelf objdump strip; do
  command -v "$tool" >/dev/null || fail "$tool is missing: install binutils"
done

build_dir=$work_dir/portable
echo "== configure and build $build_dir"
"$cmake" -S "$source_dir" --preset portable -B "$build_dir" -DVANTELMOR_TESTS=ON \
  "-DVANTELMOR_TESTS_ONLY=url_test;url_wpt_test;credentials_test;redirect_test;url_diff;glibc_compat_test" \
  >/dev/null
"$cmake" --build "$build_dir" -j 2
binary=$build_dir/vantelmor-client

echo "== the unit tests, linked as the binary is"
"$ctest" --test-dir "$build_dir" --output-on-failure -j 2 ||
  fail "the unit tests of the portable build failed"

echo "== shared libraries"
bash "$source_dir/tests/portable/check_glibc_floor.sh" "$binary" 2.31

echo "== size"
strip -o "$work_dir/vantelmor-client.stripped" "$binary"
size=$(stat -c %s "$work_dir/vantelmor-client.stripped")
echo "stripped: $size bytes"
# Built on Debian 12 it is 6.3 MB, under the release's goal of 8 MiB, which
# scripts/check-release.sh holds the release files to; Debian 13's OpenSSL 3.5
# adds 3 MB. Over 12 MiB, ICU's whole data (31 MB) or the like has come back.
((size <= 12 * 1024 * 1024)) || fail "the stripped binary is $size bytes, over 12 MiB"

echo "== ping and tools/list"
expected_ping='{"id":1,"jsonrpc":"2.0","result":{}}'
status=0
reply=$(printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"ping"}' \
  '{"jsonrpc":"2.0","id":2,"method":"tools/list"}' |
  VANTELMOR_URL=http://127.0.0.1:9 "$binary" 2>"$work_dir/ping.stderr") || status=$?
[[ $status -eq 0 ]] || { cat "$work_dir/ping.stderr" >&2; fail "the binary exited with $status"; }
[[ $(sed -n 1p <<<"$reply") == "$expected_ping" ]] || fail "ping reply was: $(sed -n 1p <<<"$reply")"
tools=$(sed -n 2p <<<"$reply")
for tool in verify ask attest gaps; do
  [[ $tools == *"\"name\":\"$tool\""* ]] || fail "tools/list lacks $tool: $tools"
done
echo "== the release tarball"
"$cmake" --build "$build_dir" --target portable_tarball >/dev/null
tarballs=("$build_dir"/vantelmor-client-*-linux-*.tar.gz)
[[ ${#tarballs[@]} -eq 1 && -f ${tarballs[0]} ]] || fail "expected one tarball, got: ${tarballs[*]}"
tarball=${tarballs[0]}
download=$(stat -c %s "$tarball")
((download <= 4000000)) || fail "$(basename "$tarball") is $download bytes, over 4 MB"
name=$(basename "$tarball" .tar.gz)
listing=$(tar -tzf "$tarball" | LC_ALL=C sort | tr '\n' ' ')
expected_listing="$name/ $name/LICENSE $name/README.md $name/THIRD-PARTY-NOTICES $name/vantelmor-client \
$name/vantelmor-client.1 "
[[ $listing == "$expected_listing" ]] || fail "the tarball holds: $listing"
home=$work_dir/home
rm -rf "$home" && mkdir -p "$home/.local/opt"
tar -xzf "$tarball" -C "$home/.local/opt"
version=$(VANTELMOR_URL=http://127.0.0.1:9 "$home/.local/opt/$name/vantelmor-client" --version)
[[ $version == "vantelmor-client "* ]] || fail "the unpacked binary printed: $version"
rm -rf "$home/.local/opt/$name"
[[ -z $(find "$home/.local/opt" -mindepth 1) ]] || fail "removing the unpacked folder left files"
echo "PASS: the portable binary needs glibc 2.31 alone, is $size bytes stripped, answers," \
  "and its tarball ($download bytes) unpacks, runs and is removed whole"
