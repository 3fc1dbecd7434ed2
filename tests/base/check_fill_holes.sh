#!/usr/bin/env bash
# A fill whose holes and arguments differ, a text whose holes are not what it
# says, and a text table whose rows are missing or out of order must not
# compile, each with the diagnostic that names why; the matching ones must
# compile. Usage: check_fill_holes.sh <c++ compiler> <source dir>
set -u
# The compilers' messages in plain ASCII, whatever the caller's locale.
export LC_ALL=C
cxx=$1
src=$2
probe=$src/tests/base/fill_holes_probe.cc
# What the compiler's output must hold for each case that must not compile
# (an extended regular expression): the function a failed check reaches,
# the static_assert's words, or the constraint that is not met.
expected=(
  ""
  "text_holes_differ_from_its_count"
  "text_holes_differ_from_its_count"
  "text_holes_differ_from_its_count"
  "runtime[^ ]* is not (usable|allowed) in a constant expression"
  "fill_argument"
  "text_holes_differ_from_its_count"
  "text_holes_differ_from_its_count"
  "row_out_of_enum_order"
  "one row per value of its enum"
  "sizeof ?\.\.\. ?\(Args( \.\.\.)?\) == [^ ]+.*evaluated to .?false"
  "sizeof ?\.\.\. ?\(Args( \.\.\.)?\) == [^ ]+.*evaluated to .?false"
)
status=0
for n in "${!expected[@]}"; do
  if output=$("$cxx" -std=c++20 -fsyntax-only -I "$src/src" -DPROBE="$n" "$probe" 2>&1); then
    compiled=yes
  else
    compiled=no
  fi
  if [ "$n" = 0 ]; then
    if [ "$compiled" != yes ]; then
      echo "probe 0 must compile:"
      printf '%s\n' "$output" | head -20
      status=1
    fi
  elif [ "$compiled" = yes ]; then
    echo "probe $n compiled; it must fail with: ${expected[$n]}"
    status=1
  elif ! printf '%s\n' "$output" | grep -Eq -- "${expected[$n]}"; then
    echo "probe $n failed without the diagnostic it must name (${expected[$n]}):"
    printf '%s\n' "$output" | head -20
    status=1
  fi
done
exit $status
