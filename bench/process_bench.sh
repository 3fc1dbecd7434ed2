#!/usr/bin/env bash
# The tool-call data path measured from outside, beside a server written with
# the official TypeScript MCP SDK: builds the release binary and the bench
# programs, installs the SDK server's packages when they are missing, writes
# the answer shapes, and runs bench/process_bench.mjs.
# Usage: bench/process_bench.sh [--quick] [--no-request-line] [--no-anchors] [--no-start-up]
#                               [--baseline-binary PATH]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release -j2 >/dev/null
cmake --preset bench >/dev/null
cmake --build --preset bench -j2 --target json_bench start_cpu noop_linked >/dev/null
if [[ ! -d bench/sdk_server/node_modules ]]; then
  (cd bench/sdk_server && npm ci --no-audit --no-fund >/dev/null)
fi
shapes=$(mktemp -d)
trap 'rm -rf "$shapes"' EXIT
build/bench/bench/json_bench --write-shapes "$shapes"
node bench/process_bench.mjs --binary build/release/vantelmor-client --shapes "$shapes" \
  --bench-dir build/bench/bench "$@"
