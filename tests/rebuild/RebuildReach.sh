#!/usr/bin/env bash
# RebuildReach.sh BUILD_DIR NINJA HEADER MOST: how many objects of the build include HEADER (by
# Ninja's dependency log of the last build, the objects a change to it rebuilds); fails when more
# than MOST do, and lists where they are.
set -uo pipefail
build_dir="$1" ninja="$2" header="$3" most="$4"

deps="$("$ninja" -C "$build_dir" -t deps 2>/dev/null)" || { echo "FAIL: $ninja -t deps failed in $build_dir"; exit 1; }
objects="$(awk -v header="/$header" '
  /^[^ ].*: #deps/ { object = $1; sub(":$", "", object) }
  /^    / && substr($1, length($1) - length(header) + 1) == header { print object }' <<<"$deps" | sort -u)"
count="$(grep -c . <<<"$objects")"
if [ "$count" -eq 0 ]; then
  echo "FAIL: no object of $build_dir includes $header: the dependency log is empty or the name is wrong"
  exit 1
fi
echo "$count objects include $header (at most $most)"
if [ "$count" -gt "$most" ]; then
  echo "FAIL: a change to $header rebuilds $count objects, more than $most; by folder:"
  sed 's|/CMakeFiles/.*||' <<<"$objects" | sort | uniq -c | sort -rn
  exit 1
fi
