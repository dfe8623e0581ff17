#!/usr/bin/env bash
# Every quoted include in the tree's C and C++ files names a header by its path from the top of
# the tree ("CoreSystem/Utilities.h", "tests/support/Eventually.h"), never by its path from the
# including file's folder, so a header reads the same wherever it is included and moving a file
# shows every use. Headers the build writes (the protocol classes) are named from the build
# folder's top the same way. Angle-bracket includes are the system's and are not looked at.
# Usage: IncludeStyle.sh <source top> <build top>
set -uo pipefail
top=$1
build=$2
cd "$top" || exit 2

wrong=0
checked=0
# One grep over every file ("file:line:text" per include), not one per file: quick on a busy machine.
while IFS= read -r found; do
  file=${found%%:*}
  rest=${found#*:}
  line=${rest%%:*}
  header=${rest#*:}
  header=${header#*\"}
  header=${header%%\"*}
  checked=$((checked + 1))
  if [ ! -f "$top/$header" ] && [ ! -f "$build/$header" ]; then
    echo "$file:$line: \"$header\" is not a path from the top of the tree"
    wrong=$((wrong + 1))
  fi
done < <(find CoreSystem bootloader platform radio tools tests fuzz bench \
           -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.cc' -o -name '*.c' \) -print0 |
         xargs -0 grep -nHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"')

if [ "$checked" -eq 0 ]; then
  echo "no includes found below $top"
  exit 1
fi
if [ "$wrong" -ne 0 ]; then
  echo "$wrong of $checked includes do not name their header from the top of the tree"
  exit 1
fi
echo "$checked includes, each from the top of the tree"
