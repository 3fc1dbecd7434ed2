#!/usr/bin/env bash
# Every C++ file the project tracks is as clang-format writes it, with the
# style in .clang-format and the clang-format release the project pins.
# Other releases lay out the same style differently, so with any other
# release (or none) the check is skipped, not failed.
#
# Usage: check_format.sh SOURCE_DIR
# Exit status: 0 clean, 1 a file differs, 77 skipped.
set -euo pipefail
pinned_major=14

cd "$1"
if ! command -v clang-format >/dev/null; then
  echo "SKIP: no clang-format (the project pins release $pinned_major)"
  exit 77
fi
major=$(clang-format --version | sed -n 's/.*clang-format version \([0-9]*\).*/\1/p')
if [[ $major != "$pinned_major" ]]; then
  echo "SKIP: clang-format $major here; the project pins release $pinned_major"
  exit 77
fi
mapfile -t files < <(git ls-files -- '*.cc' '*.h' 2>/dev/null || true)
if ((${#files[@]} == 0)); then
  # Not a git checkout (an unpacked source tree): every C++ file under it.
  mapfile -t files < <(find src tests fuzz bench -name '*.cc' -o -name '*.h' | grep -v node_modules)
fi
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "FAIL: run clang-format -i on the files above"
  exit 1
fi
echo "PASS: ${#files[@]} files as clang-format $major writes them"
