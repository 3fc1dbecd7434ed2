#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: scripts/install-deps.sh [build|test|package|release|bench|fuzz|trust]...
# "test" also installs the npm packages of tests/interop and tests/npm when they are missing.
set -euo pipefail

want=(cmake ninja-build g++ pkg-config libssl-dev libicu-dev)
for what in "$@"; do
  case "$what" in
    build) ;;
    # The package test also checks the package with lintian.
    # The portable binary's test links the archives OpenSSL's own need besides
    # OpenSSL's (zlib; zstd on Debian 13).
    test) want+=(libgtest-dev libgmock-dev openssl dpkg-dev file help2man lintian clang-format zlib1g-dev libzstd-dev) ;;
    # cpack -G DEB reads the binary's dependencies with dpkg-shlibdeps and file;
    # help2man makes the manual page from the program's --help.
    package) want+=(dpkg-dev file help2man) ;;
    # scripts/release.sh strips with binutils and packs the npm package with npm.
    release) want+=(binutils zlib1g-dev libzstd-dev) ;;
    bench) want+=(libbenchmark-dev rapidjson-dev nlohmann-json3-dev) ;;
    fuzz) want+=(clang libclang-rt-dev) ;;
    # scripts/update-trust-anchors.sh reads the roots of this package.
    trust) want+=(ca-certificates openssl) ;;
    *) echo "unknown package set: $what" >&2; exit 2 ;;
  esac
done

missing=()
for pkg in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
# Node.js and npm may come from the machine image rather than from Debian.
if [[ " $* " == *" test "* || " $* " == *" release "* ]]; then
  command -v node >/dev/null 2>&1 || missing+=(nodejs)
  command -v npm >/dev/null 2>&1 || missing+=(npm)
fi

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The interop tests drive the server with MCP clients from npm, pinned in
# tests/interop/package-lock.json; the npm package test runs a registry and the
# SDK client pinned in tests/npm/package-lock.json.
if [[ " $* " == *" test "* ]]; then
  tests="$(cd "$(dirname "$0")/.." && pwd)/tests"
  for folder in "$tests/interop" "$tests/npm"; do
    if [[ -f $folder/package-lock.json && ! -d $folder/node_modules ]]; then
      (cd "$folder" && npm ci --no-audit --no-fund >&2)
    fi
  done
fi
