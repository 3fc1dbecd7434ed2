#!/usr/bin/env bash
# Writes tests/data/tools_list.golden.json anew: the "result" of the release
# binary's answer to tools/list, as one line. The tests hold the catalogue to
# this file, so a change to a tool shows up here as a diff to review and
# commit. Builds the release binary first (scripts/run.sh's build).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/install-deps.sh build >&2
cmake --preset release >&2
cmake --build --preset release --target vantelmor-client >&2
reply=$(printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"tools/list"}' |
  VANTELMOR_URL=http://127.0.0.1:9 build/release/vantelmor-client 2>/dev/null)
prefix='{"id":1,"jsonrpc":"2.0","result":'
[[ $reply == "$prefix"*'}' ]] || { echo "unexpected reply: ${reply:0:200}" >&2; exit 1; }
result=${reply#"$prefix"}
printf '%s\n' "${result%\}}" >tests/data/tools_list.golden.json
echo "wrote tests/data/tools_list.golden.json" >&2
git --no-pager diff --stat -- tests/data/tools_list.golden.json >&2 || true
