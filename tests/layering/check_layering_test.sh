#!/usr/bin/env bash
# The layering check itself, on small trees: each case is one file (or two)
# in a tree whose layers are base < net < http < server, where server uses
# http and base but not net directly. The check must pass or fail as the case
# says, and a failure must name the offending file (or its folder, where the
# folder is what is wrong).
# Usage: check_layering_test.sh <check_layering.sh>
set -euo pipefail
check=${1:?check_layering.sh}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# expect | file | its text | allowed-file line (optional)
cases=(
  'pass|src/http/client.cc|#include "net/socket.h"'
  'pass|src/base/text.h|#include "base/result.h"'
  'fail|src/net/socket.cc|#include "http/client.h"'
  'fail|src/net/socket.h|  #  include "http/client.h"'
  'fail|src/server/loop.cc|#include "net/socket.h"'
  'fail|src/extra/thing.cc|#include "base/result.h"'
  'pass|tests/server/loop_test.cc|#include "net/socket.h"'
  'pass|tests/net/socket_test.cc|#include "support/helper.h"'
  'fail|tests/net/socket_test.cc|#include "http/client.h"'
  'fail|tests/base/text_test.cc|#include "net/socket.h"'
  'pass|tests/support/helper.h|#include "server/loop.h"'
  'pass|tests/e2e/process_test.cc|#include "server/loop.h"'
  'fail|tests/other/thing_test.cc|#include "base/result.h"'
  'pass|tests/net/socket_test.cc|#include "http/client.h"|net/socket_test.cc http its texts are made there'
  'fail|tests/net/socket_test.cc|#include "net/socket.h"|net/socket_test.cc http its texts are made there'
)

failures=0
for case in "${cases[@]}"; do
  IFS='|' read -r expect file text allowed <<<"$case"
  tree="$work/tree"
  rm -rf "$tree"
  mkdir -p "$tree"/src/{base,net,http,server} "$tree/tests/readme" "$(dirname "$tree/$file")"
  printf 'base\nnet base\nhttp net base\nserver http base\n' >"$tree/layers.txt"
  printf '%s\n' "$text" >"$tree/$file"
  echo 'echo scripts alone need no rule' >"$tree/tests/readme/run_test.sh"
  printf '%s\n' "$allowed" >"$tree/allowed.txt"
  if output=$(bash "$check" "$tree" "$tree/layers.txt" "$tree/allowed.txt" 2>&1); then
    got=pass
  else
    got=fail
  fi
  if [[ $got != "$expect" ]]; then
    echo "FAIL: $file with '$text'${allowed:+ (allowed: $allowed)}: expected $expect, got $got"
    echo "$output" | sed 's/^/  /'
    failures=$((failures + 1))
  elif [[ $got == fail && $output != *"$file"* && $output != *"${file%/*} "* ]]; then
    echo "FAIL: $file with '$text': the failure does not name the file"
    echo "$output" | sed 's/^/  /'
    failures=$((failures + 1))
  fi
done
echo "${#cases[@]} cases, $failures failed"
((failures == 0))
