#!/usr/bin/env bash
# Holds the includes of src/ and tests/ to the layers that src/ declares with
# vantelmor_layer(), as the build writes them to the layers file: one line a
# layer, bottom-up, its name and then the layers it may use.
#
#   src/<layer>/     its own layer and the layers its declaration names
#   tests/<layer>/   its own layer and every layer below it (the layers it
#                    may use, theirs, and so on), and tests/support
#   tests/support/   any layer: it serves the tests of every layer
#   tests/e2e/       any layer: process tests, which check the built program
#                    against values the layers make
#
# A folder under src/ that is not a declared layer fails, as does a C++ file
# in a folder under tests/ that has no rule here. The allowed file lists the
# test files that may include a layer above their own, each with why; a line
# that allows what its file no longer includes fails too, so the list only
# shrinks.
#
# Usage: check_layering.sh <source root> <layers file> [<allowed file>]
set -euo pipefail
root=${1:?source root}
layers_file=${2:?layers file}
allowed_file=${3:-}
status=0
listed() {
  local words
  read -ra words <<<"$1"
  if ((${#words[@]} == 0)); then echo "none"; else echo "${words[*]}"; fi
}
fail() {
  echo "$*"
  status=1
}

declare -A uses below
order=()
while read -r layer used; do
  [[ -n $layer ]] || continue
  order+=("$layer")
  uses[$layer]=" $used "
  # The file is bottom-up, so the layers below each used layer are known.
  closure=" "
  for u in $used; do
    for v in $u ${below[$u]:-}; do
      [[ $closure == *" $v "* ]] || closure+="$v "
    done
  done
  below[$layer]=" "
  for v in "${order[@]}"; do
    [[ $closure != *" $v "* ]] || below[$layer]+="$v "
  done
done <"$layers_file"
((${#order[@]} > 0)) || {
  echo "$layers_file declares no layer"
  exit 1
}
all=" ${order[*]} "

declare -A allowed_why allowed_seen
if [[ -n $allowed_file ]]; then
  while read -r file layer why; do
    [[ -n $file && $file != \#* ]] || continue
    allowed_why["$file $layer"]=$why
  done <"$allowed_file"
fi

# Prints file:line:layer for every quoted include of a header of a layer.
layer_includes() {
  find "$@" -name node_modules -prune -o -type f \( -name '*.h' -o -name '*.cc' \) -print0 |
    xargs -0 -r grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]*/' |
    sed 's|^\([^:]*\):\([0-9]*\):[^"]*"\([^"/]*\)/.*|\1:\2:\3|' || true
}

for dir in "$root"/src/*/; do
  layer=$(basename "$dir")
  if [[ $all != *" $layer "* ]]; then
    fail "src/$layer is not a declared layer: declare it with vantelmor_layer() in src/$layer/CMakeLists.txt"
    continue
  fi
  may=" $layer${uses[$layer]}"
  while IFS=: read -r file line used; do
    [[ $all == *" $used "* && $may != *" $used "* ]] || continue
    fail "${file#"$root/"}:$line: includes a header of $used, which $layer does not use (it uses: $(listed "${uses[$layer]}"))"
  done < <(layer_includes "$dir")
done

for dir in "$root"/tests/*/; do
  folder=$(basename "$dir")
  if [[ $all == *" $folder "* ]]; then
    may=" $folder${below[$folder]}"
    rule="tests of $folder include only $folder and the layers below it ($(listed "${below[$folder]}"))"
  elif [[ $folder == support || $folder == e2e ]]; then
    may=$all
  else
    # Scripts and data only.
    if [[ -n $(find "$dir" -name node_modules -prune -o -type f \( -name '*.h' -o -name '*.cc' \) \
                 -print -quit) ]]; then
      fail "tests/$folder holds C++ files but has no layering rule (see tests/layering/check_layering.sh)"
    fi
    continue
  fi
  while IFS=: read -r file line used; do
    relative=${file#"$root/tests/"}
    [[ $all == *" $used "* && $may != *" $used "* ]] || continue
    if [[ -n ${allowed_why["$relative $used"]+set} ]]; then
      allowed_seen["$relative $used"]=1
      continue
    fi
    fail "tests/$relative:$line: includes a header of $used, but $rule"
  done < <(layer_includes "$dir")
done

for key in "${!allowed_why[@]}"; do
  [[ -n ${allowed_seen[$key]+set} ]] ||
    fail "$allowed_file: tests/${key% *} no longer includes ${key#* } against the layers; drop the line"
done
exit $status
