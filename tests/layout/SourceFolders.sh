#!/usr/bin/env bash
# No folder's build compiles a source of another folder: what two folders share is a library of
# the one that holds it (tests/support for tests and fuzz targets), linked by both. A source named
# in a CMakeLists.txt is a plain name or a path below its own folder, never one that climbs out
# ("../") or starts from the top of the tree or another folder's variable.
# Usage: SourceFolders.sh <source top>
set -uo pipefail
top=$1
cd "$top" || exit 2

wrong=0
lists=0
while IFS= read -r -d '' list; do
  lists=$((lists + 1))
  # Words that name a C or C++ source and reach outside the list's folder.
  while IFS= read -r found; do
    echo "$list:${found%%:*}: compiles a source of another folder: ${found#*:}"
    wrong=$((wrong + 1))
  done < <(grep -noE '(\.\./|\$\{(CMAKE_SOURCE_DIR|CMAKE_BINARY_DIR|PROJECT_SOURCE_DIR|PROJECT_BINARY_DIR)\}/)[^ )"]*\.(cpp|cc|c)\b' "$list")
done < <(find . -path ./build -prune -o -path './build-*' -prune -o -name CMakeLists.txt -print0)

if [ "$lists" -eq 0 ]; then
  echo "no CMakeLists.txt found below $top"
  exit 1
fi
if [ "$wrong" -ne 0 ]; then
  exit 1
fi
echo "$lists build lists, each compiling its own folder's sources"
