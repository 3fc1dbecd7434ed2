#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: scripts/install-deps.sh [build|test|package|release|cross|bench|fuzz|trust]...
# "test" also installs the npm packages of tests/interop and tests/npm when they are missing.
set -euo pipefail

want=(cmake ninja-build g++ pkg-config libssl-dev libicu-dev)
# The portable builds link against a glibc 2.31 sysroot that
# scripts/make-sysroot.sh fetches with apt (Debian's archive keys check it);
# they take ICU's data items with icu-devtools and strip with binutils.
portable=(icu-devtools binutils debian-archive-keyring)
for what in "$@"; do
  case "$what" in
    build) ;;
    # The package test checks the package with lintian and installs it into
    # a scratch root with dpkg; the portable binary's test builds it.
    test) want+=(libgtest-dev libgmock-dev openssl dpkg-dev file lintian clang-format universal-ctags "${portable[@]}") ;;
    # cpack -G DEB reads the binary's dependencies with dpkg-shlibdeps and file.
    package) want+=(dpkg-dev file) ;;
    # scripts/release.sh builds the portable binaries and packs the npm packages with npm.
    release) want+=("${portable[@]}") ;;
    # The arm64 portable binary: Debian's cross toolchain, and qemu-user to
    # run its tests.
    cross) want+=(g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user-static "${portable[@]}") ;;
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
