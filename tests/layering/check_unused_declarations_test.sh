#!/usr/bin/env bash
# check_unused_declarations.sh on a small tree: a declaration that only a
# comment names fails, one that code uses passes, and the allowed list lets
# a named one stay. Usage: check_unused_declarations_test.sh <check script>
set -u
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/src/a"
cat >"$tree/src/a/a.h" <<'CODE'
#pragma once
namespace a {
struct shape {
  int unused_member();  // members are not looked at
};
int used();
int unused();  // unused() is named here and in a.cc, used nowhere
using kept_alias = int;
}  // namespace a
CODE
cat >"$tree/src/a/a.cc" <<'CODE'
#include "a/a.h"
namespace a {
int used() { return 1; }
int unused() { return 2; }  // not a use: its definition
int caller() {
  shape s;
  kept_alias n = used();
  return n + sizeof s;
}
}  // namespace a
CODE
status=0
output=$(bash "$check" "$tree/src" 2>&1)
code=$?
if [ "$code" = 77 ]; then
  echo "$output"
  exit 77
fi
if [ "$code" = 0 ] || ! grep -q 'prototype unused is used nowhere' <<<"$output" ||
  grep -qE ' (used|kept_alias|shape|unused_member) is used nowhere' <<<"$output"; then
  echo "the unused declaration alone must fail the check; it said ($code):"
  echo "$output"
  status=1
fi
echo "unused  # kept for a reason" >"$tree/allowed.txt"
if ! output=$(bash "$check" "$tree/src" "$tree/allowed.txt" 2>&1); then
  echo "an allowed declaration must pass; it said:"
  echo "$output"
  status=1
fi
exit $status
