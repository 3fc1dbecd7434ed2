#!/usr/bin/env bash
# Builds the release binary (installing whatever is missing first) and runs
# the server on this terminal's standard streams.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" build >&2
cd "$root"
cmake --preset release >&2
cmake --build --preset release --target vantelmor-client >&2
exec "$root/build/release/vantelmor-client" "$@"
