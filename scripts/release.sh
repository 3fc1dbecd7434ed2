#!/usr/bin/env bash
# Builds what a release ships and writes it into dist/ (emptied first):
#   vantelmor-client-VERSION-linux-x86_64.tar.gz   the portable binaries for
#   vantelmor-client-VERSION-linux-aarch64.tar.gz  glibc 2.31 and up (stripped),
#                                                  each with LICENSE,
#                                                  THIRD-PARTY-NOTICES, the users'
#                                                  README.md and the man page
#   vantelmor-client-VERSION.tgz                   the npm package users install
#   vantelmor-client-linux-x64-VERSION.tgz         the npm packages of the two
#   vantelmor-client-linux-arm64-VERSION.tgz       binaries, its optional
#                                                  dependencies
#   vantelmor-client_VERSION_ARCH.deb              the Debian package for the
#                                                  release this machine runs
#   SHA256SUMS                                     of all of them
# VERSION is the project's version in CMakeLists.txt. The arm64 binary is
# cross-built with Debian's cross toolchain. Each binary's glibc floor is
# checked on the way; scripts/check-release.sh runs them on bare releases.
# Usage: scripts/release.sh (from anywhere; installs what is missing first)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build package release cross

version=$(sed -n 's/^project(vantelmor-client VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n $version ]] || { echo "release: no version in CMakeLists.txt" >&2; exit 1; }

portable_targets=(vantelmor-client npm_package portable_tarball)
for preset in portable portable-arm64; do
  echo "== $preset: the binary, its tarball and its npm packages" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target "${portable_targets[@]}"
  bash tests/portable/check_glibc_floor.sh "build/$preset/vantelmor-client" 2.31 >&2
done

echo "== Debian package" >&2
cmake --preset deb >/dev/null
cmake --build --preset deb
rm -f build/deb/vantelmor-client_*.deb
cpack --preset deb >build/deb/cpack.log 2>&1 || { cat build/deb/cpack.log >&2; exit 1; }
debs=(build/deb/vantelmor-client_*.deb)
if [[ ${#debs[@]} -ne 1 || ! -f ${debs[0]} ]]; then
  echo "release: cpack made no single .deb" >&2
  exit 1
fi

rm -rf dist
mkdir dist
cp "${debs[0]}" \
  "build/portable/vantelmor-client-$version-linux-x86_64.tar.gz" \
  "build/portable-arm64/vantelmor-client-$version-linux-aarch64.tar.gz" \
  "build/portable/vantelmor-client-$version.tgz" \
  "build/portable/vantelmor-client-linux-x64-$version.tgz" \
  "build/portable-arm64/vantelmor-client-linux-arm64-$version.tgz" \
  dist/
(cd dist && sha256sum -- *.tar.gz *.tgz *.deb >SHA256SUMS)
echo "== dist/" >&2
ls -l dist >&2
