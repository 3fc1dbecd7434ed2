#!/usr/bin/env bash
# Fails when a header of src/ declares, at namespace scope, a function, a
# variable, a type or an alias whose name nothing in src/ uses: a name is
# used when it stands in the code of src/ (comments left out) more often
# than it is declared and defined there. What only tests and benchmarks use
# belongs in tests/support. Members of classes are not looked at.
# Usage: check_unused_declarations.sh <src dir> [allowed list]
# The allowed list names, one a line with the reason after a "#", the few
# declarations that may stay unused for now.
set -euo pipefail
src=${1%/}
allowed=${2:-/dev/null}
if ! command -v ctags >/dev/null || ! ctags --version 2>/dev/null | grep -q 'Universal Ctags'; then
  echo "universal-ctags is not installed (scripts/install-deps.sh test installs it)"
  exit 77
fi
cxx=${CXX:-g++}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mapfile -t files < <(find "$src" -type f \( -name '*.h' -o -name '*.cc' -o -name '*.h.in' \) | sort)
# Every tag of every kind, one a line: name, kind, file, kind of its scope.
ctags -x --language-force=c++ --kinds-c++='*' --_xformat='%N %K %F %{scopeKind}' \
  "${files[@]}" 2>/dev/null >"$work/tags"
# How often each name stands in the code, comments left out.
for f in "${files[@]}"; do "$cxx" -fpreprocessed -dD -E -P -x c++ "$f" 2>/dev/null; done |
  grep -oE '[A-Za-z_][A-Za-z0-9_]*' | sort | uniq -c | awk '{print $2, $1}' >"$work/named"
awk '{print $1}' "$work/tags" | sort | uniq -c | awk '{print $2, $1}' >"$work/declared"
grep -v '^\s*#' "$allowed" | awk 'NF {print $1}' >"$work/allowed" || true
awk -v src="$src/" '
  FILENAME == ARGV[1] { named[$1] = $2; next }
  FILENAME == ARGV[2] { declared[$1] = $2; next }
  FILENAME == ARGV[3] { allowed[$1] = 1; next }
  $3 ~ /\.h(\.in)?$/ && ($4 == "namespace" || $4 == "-") &&
  $2 ~ /^(prototype|function|variable|externvar|class|struct|enum|typedef|union|alias)$/ &&
  $1 !~ /^__anon/ && !($1 in allowed) && named[$1] + 0 <= declared[$1] + 0 {
    file = $3; sub(src, "", file)
    print "src/" file ": " $2 " " $1 " is used nowhere in src/"
    failed = 1
  }
  END { exit failed }
' "$work/named" "$work/declared" "$work/allowed" "$work/tags"
