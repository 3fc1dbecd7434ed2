#!/usr/bin/env bash
# The tool-call data path measured from outside: builds the release binary
# and json_bench, writes the answer shapes, and runs bench/process_bench.mjs
# (a loopback service, the binary as a child, /proc figures, and the
# in-process whole-reply anchors from json_bench in the same run).
# Usage: bench/process_bench.sh [--quick] [--no-request-line]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release -j2 >/dev/null
cmake --preset bench >/dev/null
cmake --build --preset bench -j2 --target json_bench >/dev/null
shapes=$(mktemp -d)
trap 'rm -rf "$shapes"' EXIT
build/bench/bench/json_bench --write-shapes "$shapes"
node bench/process_bench.mjs build/release/vantelmor-client "$shapes" \
  build/bench/bench/json_bench "$@"
