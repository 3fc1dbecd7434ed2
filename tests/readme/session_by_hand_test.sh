#!/usr/bin/env bash
# Runs the README's "A session by hand" block as it is written, with its
# stand-in service moved to a free port, and compares what comes out with the
# output the README shows: standard output byte for byte, and the start-up
# lines on standard error. The blocks are read from README.md each time, so
# the test follows the text. Afterwards nothing may listen on the port: the
# block stops its service.
#
# Usage: session_by_hand_test.sh SOURCE_DIR (the release binary built)
set -euo pipefail
source_dir=$1
cd "$source_dir"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

scratch=$(mktemp -d)
port=
# A block that fails to stop its service leaves it to this test to stop.
cleanup() {
  [[ -z $port ]] || pkill -f "listen\\($port," || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# The fenced blocks of the section, in order, one file each.
awk -v dir="$scratch" '
  /^## / { in_section = ($0 == "## A session by hand") }
  !in_section { next }
  /^```/ {
    if (open) { open = 0; close(file) } else { open = 1; ++n; file = dir "/block" n }
    next
  }
  open { print > file }
' README.md
for n in 1 2 3; do
  [[ -f $scratch/block$n ]] || fail "README.md: \"A session by hand\" has fewer than three blocks"
done
grep -q 8787 "$scratch/block1" || fail "the session block does not use port 8787"

# A free port, taken by the block's service a moment later. Another process
# may take it first; the block is then run again on another port.
for attempt in 1 2 3; do
  port=$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
  for n in 1 2 3; do sed "s/8787/$port/g" "$scratch/block$n" >"$scratch/run$n"; done
  status=0
  timeout 120 bash "$scratch/run1" >"$scratch/stdout" 2>"$scratch/stderr" </dev/null || status=$?
  grep -q EADDRINUSE "$scratch/stderr" || break
  echo "port $port was taken; again on another" >&2
done
if [[ $status -ne 0 ]]; then
  cat "$scratch/stderr" >&2
  fail "the session block exited with $status"
fi
if ! cmp -s "$scratch/run2" "$scratch/stdout"; then
  diff "$scratch/run2" "$scratch/stdout" >&2 || true
  fail "standard output differs from the README's output block"
fi
# The start-up lines, in the README's order, among what the shell printed.
grep -F -x -f "$scratch/run3" "$scratch/stderr" >"$scratch/startup" || true
if ! cmp -s "$scratch/run3" "$scratch/startup"; then
  cat "$scratch/stderr" >&2
  fail "standard error lacks the README's start-up lines"
fi
# The block's kill is a signal: the service may need a moment to go.
for _ in $(seq 100); do
  (: </dev/tcp/127.0.0.1/"$port") 2>/dev/null || break
  sleep 0.1
done
if (: </dev/tcp/127.0.0.1/"$port") 2>/dev/null; then
  fail "the stand-in service still listens on port $port 10 s after the block"
fi
echo "PASS: the README's session by hand gives the output it shows"
