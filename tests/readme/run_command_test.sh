#!/usr/bin/env bash
# Runs the README's run command, scripts/run.sh, as a user does: it builds the
# release binary and serves this script's stdin. Three requests go in
# (initialize, ping, tools/list) and exactly their three replies must come out.
#
# Usage: run_command_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
cd "$source_dir"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

status=0
printf '%s\n' \
  '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"readme","version":"1"}}}' \
  '{"jsonrpc":"2.0","id":2,"method":"ping"}' \
  '{"jsonrpc":"2.0","id":3,"method":"tools/list"}' |
  VANTELMOR_URL=http://127.0.0.1:9 scripts/run.sh >"$scratch/stdout" 2>"$scratch/stderr" ||
  status=$?
if [[ $status -ne 0 ]]; then
  tail -30 "$scratch/stderr" >&2
  fail "scripts/run.sh exited with $status"
fi

{
  echo '{"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"vantelmor-client","version":"0.1.0"}}}'
  echo '{"id":2,"jsonrpc":"2.0","result":{}}'
  printf '{"id":3,"jsonrpc":"2.0","result":%s}\n' "$(cat tests/data/tools_list.golden.json)"
} >"$scratch/expected"
if ! cmp -s "$scratch/expected" "$scratch/stdout"; then
  diff <(cut -c1-300 "$scratch/expected") <(cut -c1-300 "$scratch/stdout") >&2 || true
  fail "the replies of scripts/run.sh differ from the expected three lines"
fi
# The build's output goes to stderr, the start-up lines last.
tail -2 "$scratch/stderr" | grep -qx '\[vantelmor-client\] endpoint: http://127.0.0.1:9' ||
  fail "no start-up line on stderr: $(tail -2 "$scratch/stderr")"
[[ -x build/release/vantelmor-client ]] || fail "no binary at build/release/vantelmor-client"
echo "PASS: scripts/run.sh answers initialize, ping and tools/list"
