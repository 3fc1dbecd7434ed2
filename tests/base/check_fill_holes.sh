#!/usr/bin/env bash
# A fill whose holes and arguments differ, and a text table whose rows are
# missing, out of order or holed otherwise than they say, must not compile;
# the matching ones must. Usage: check_fill_holes.sh <c++ compiler> <source dir>
set -u
cxx=$1
src=$2
probe=$src/tests/base/fill_holes_probe.cc
status=0
for n in 0 1 2 3 4 5 6 7 8 9 10; do
  if "$cxx" -std=c++20 -fsyntax-only -I "$src/src" -DPROBE=$n "$probe" 2>/dev/null; then
    compiled=yes
  else
    compiled=no
  fi
  expected=no
  [ "$n" = 0 ] && expected=yes
  if [ "$compiled" != "$expected" ]; then
    echo "probe $n: compiled=$compiled, expected $expected"
    status=1
  fi
done
exit $status
