#!/usr/bin/env bash
# Builds the Debian package from a release build of the server alone, unpacks
# it into a temporary root, checks its metadata and its documentation (copyright,
# changelog, manual page), runs lintian on it where lintian is installed, and
# runs the unpacked binary through one initialize request. `cmake --install` is
# checked on the way.
#
# Usage: deb_test.sh SOURCE_DIR WORK_DIR [CMAKE [CPACK]]
# WORK_DIR keeps the release build between runs, so a rerun only rebuilds
# what changed; everything else goes into a temporary directory.
set -euo pipefail

source_dir=$1
work_dir=$2
cmake=${3:-cmake}
cpack=${4:-cpack}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for tool in dpkg-deb dpkg-shlibdeps dpkg dpkg-parsechangelog help2man; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/install-deps.sh test"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

build_dir=$work_dir/release
echo "== configure and build $build_dir"
"$cmake" -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVANTELMOR_TESTS=OFF -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ >/dev/null
# The default target: the program, its manual page and the compressed changelog.
"$cmake" --build "$build_dir" -j 2

echo "== cmake --install"
"$cmake" --install "$build_dir" --prefix "$scratch/prefix" >/dev/null
[[ -x $scratch/prefix/bin/vantelmor-client ]] || fail "cmake --install put no bin/vantelmor-client"
[[ -f $scratch/prefix/share/man/man1/vantelmor-client.1.gz ]] ||
  fail "cmake --install put no share/man/man1/vantelmor-client.1.gz"

echo "== cpack -G DEB"
(cd "$build_dir" && "$cpack" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
debs=("$scratch"/out/vantelmor-client_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one vantelmor-client_*.deb, got: ${debs[*]}"
deb=${debs[0]}
echo "built $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
expect_field() {
  local got
  got=$(field "$1")
  [[ $got == "$2" ]] || fail "$1 is '$got', expected '$2'"
}
expect_field Package vantelmor-client
expect_field Version 0.1.0
expect_field Architecture "$(dpkg --print-architecture)"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
[[ -n $(field Section) ]] || fail "no Section"
[[ $(field Description) == *"Model Context Protocol"* ]] || fail "Description: $(field Description)"

depends=$(field Depends)
echo "Depends: $depends"
# The libraries the binary really links, whatever their Debian names on this
# release (libssl3 or libssl3t64, libicu72 or later).
for lib in 'libc6' 'libstdc\+\+6' 'libssl3(t64)?' 'libicu[0-9]+'; do
  [[ $depends =~ (^|, )$lib( |,|$) ]] || fail "Depends does not name $lib: $depends"
done
[[ $depends != *libasan* && $depends != *libubsan* ]] || fail "Depends names a sanitizer: $depends"

echo "== unpack"
root=$scratch/root
dpkg-deb -x "$deb" "$root"
binary=$root/usr/bin/vantelmor-client
[[ -x $binary ]] || fail "the package holds no usr/bin/vantelmor-client"
doc=usr/share/doc/vantelmor-client
man_page=usr/share/man/man1/vantelmor-client.1.gz
files=$(cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
expected_files=$(printf '%s\n' usr/bin/vantelmor-client "$doc/changelog.gz" "$doc/copyright" "$man_page" |
  LC_ALL=C sort)
[[ $files == "$expected_files" ]] || fail "the package holds:"$'\n'"$files"$'\n'"expected:"$'\n'"$expected_files"

echo "== documentation"
version=$(field Version)
# Compressed as gzip -9n does it (no name, no time stamp), so a rebuild gives
# the same bytes: decompressing and compressing again must give the file back.
for gz in "$doc/changelog.gz" "$man_page"; do
  gzip -dc "$root/$gz" | gzip -9n | cmp -s - "$root/$gz" || fail "$gz is not compressed with gzip -9n"
done
gzip -dc "$root/$doc/changelog.gz" >"$scratch/changelog"
changelog_version=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version) ||
  fail "the changelog does not parse: $(cat "$scratch/changelog")"
[[ $changelog_version == "$version" ]] ||
  fail "the changelog's latest entry is $changelog_version, the package $version"
[[ $(dpkg-parsechangelog -l "$scratch/changelog" -S Source) == vantelmor-client ]] ||
  fail "the changelog is not vantelmor-client's"

copyright=$root/$doc/copyright
[[ $(head -1 "$copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
  fail "the copyright file is not in the machine-readable format: $(head -1 "$copyright")"
grep -qx 'Files: \*' "$copyright" || fail "the copyright file has no 'Files: *' paragraph"
grep -qx 'Copyright: 2026 the vantelmor-client authors' "$copyright" || fail "the copyright file names no holder"
grep -qx 'License: Expat' "$copyright" || fail "the copyright file has no Expat licence"

gzip -dc "$root/$man_page" >"$scratch/man"
grep -q "^\.TH VANTELMOR-CLIENT \"1\" .* \"vantelmor-client $version\"" "$scratch/man" ||
  fail "the manual page's title names no version $version: $(grep '^\.TH' "$scratch/man")"
grep -qF -- '--version' "$scratch/man" && grep -q '^VANTELMOR_URL$' "$scratch/man" ||
  fail "the manual page lacks the options or the environment"

if command -v lintian >/dev/null; then
  echo "== lintian"
  lintian_status=0
  lintian_out=$(lintian --fail-on error,warning "$deb" 2>&1) || lintian_status=$?
  complaints=$(grep -E '^[EW]: ' <<<"$lintian_out" || true)
  [[ -z $complaints && $lintian_status -eq 0 ]] || fail "lintian (exit $lintian_status):"$'\n'"$lintian_out"
  echo "lintian: no error, no warning"
else
  echo "== lintian is not installed: skipped (scripts/install-deps.sh test installs it)"
fi

echo "== run"
request='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"deb-test","version":"1"}}}'
expected='{"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"vantelmor-client","version":"0.1.0"}}}'
status=0
reply=$(printf '%s\n' "$request" | VANTELMOR_URL=http://127.0.0.1:9/ "$binary" 2>"$scratch/stderr") ||
  status=$?
[[ $status -eq 0 ]] || { cat "$scratch/stderr" >&2; fail "the unpacked binary exited with $status"; }
[[ $reply == "$expected" ]] || fail "initialize reply was: $reply"
echo "PASS: $(basename "$deb") installs, carries its documentation and answers initialize"
