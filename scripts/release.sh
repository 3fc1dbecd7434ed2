#!/usr/bin/env bash
# Builds what a release ships and writes it into dist/ (emptied first):
#   vantelmor-client-VERSION-linux-x86_64.tar.gz  the portable binary (stripped),
#                                                  LICENSE, README.md and the man
#                                                  page
#   vantelmor-client-VERSION.tgz                   the npm package of that binary
#   vantelmor-client_VERSION_ARCH.deb              the Debian package for the
#                                                  release this machine runs
#   SHA256SUMS                                     of the three
# VERSION is the project's version in CMakeLists.txt, read back from the build.
# Usage: scripts/release.sh (from anywhere; installs what is missing first)
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

scripts/install-deps.sh build package release

echo "== portable binary and npm package" >&2
cmake --preset portable >/dev/null
cmake --build --preset portable --target vantelmor-client npm_package
version=$(sed -n 's/^ *"version": *"\([^"]*\)".*/\1/p' build/portable/npm/package.json)
[[ -n $version ]] || { echo "release: no version in build/portable/npm/package.json" >&2; exit 1; }

echo "== Debian package" >&2
cmake --preset release >/dev/null
cmake --build --preset release
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd build/release && cpack -G DEB -B "$scratch/deb" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log" >&2; exit 1; }
debs=("$scratch"/deb/vantelmor-client_*.deb)
if [[ ${#debs[@]} -ne 1 || ! -f ${debs[0]} ]]; then
  echo "release: cpack made no single .deb" >&2
  exit 1
fi

rm -rf dist
mkdir dist
cp "${debs[0]}" dist/
cp "build/portable/vantelmor-client-$version.tgz" dist/

echo "== tarball" >&2
name=vantelmor-client-$version-linux-x86_64
stage=$scratch/$name
mkdir "$stage"
cp build/portable/npm/bin/vantelmor-client "$stage/vantelmor-client"
cp LICENSE README.md "$stage/"
# The man page the release build made from the program's --help (help2man,
# which the package set installs).
man=build/release/packaging/vantelmor-client.1.gz
[[ -f $man ]] || { echo "release: no man page at $man" >&2; exit 1; }
cp "$man" "$stage/"
# Same files in the same order with the same owner and times give the same bytes.
mtime=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || date +%s)
tar -C "$scratch" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$mtime" \
  -cf - "$name" | gzip -n -9 >"dist/$name.tar.gz"

(cd dist && sha256sum -- *.tar.gz *.tgz *.deb >SHA256SUMS)
echo "== dist/" >&2
ls -l dist >&2
