#!/usr/bin/env bash
# Fails when a file under src/<layer>/ includes a header of another layer that
# the layer's library does not link in src/<layer>/CMakeLists.txt. The link
# lists are the picture of the layers; this keeps the includes true to it.
# Usage: check_layering.sh <source root>
set -euo pipefail
src="${1:?source root}/src"
status=0
for dir in "$src"/*/; do
  layer=$(basename "$dir")
  lists="$dir/CMakeLists.txt"
  [[ -f $lists ]] || { echo "src/$layer has no CMakeLists.txt"; status=1; continue; }
  # The layers named in target_link_libraries(vantelmor_<layer> ...), which may
  # run over several lines, and the layer itself.
  allowed=" $layer $(tr '\n' ' ' <"$lists" |
    grep -o "target_link_libraries( *vantelmor_$layer [^)]*)" |
    grep -o 'vantelmor_[a-z_]*' | sed 's/^vantelmor_//' | tr '\n' ' ') "
  while IFS=: read -r file line include; do
    used=${include%%/*}
    [[ -d $src/$used ]] || continue
    if [[ $allowed != *" $used "* ]]; then
      echo "${file#"$src/"}:$line: includes \"$include\" but vantelmor_$layer does not link vantelmor_$used"
      status=1
    fi
  done < <(grep -Ho -n '^#include "[^"]*"' "$dir"*.h "$dir"*.cc 2>/dev/null |
           sed 's/#include "\(.*\)"$/\1/')
done
exit $status
