#!/usr/bin/env bash
# scripts/run.sh offers only the display codes that give the M2 device a layout with buttons:
# every other code is refused at once, before anything is built or a device root is made.
set -uo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

expect_refused() {
  local what="$1"; shift
  local output status
  output="$("$@" 2>&1)"
  status=$?
  if [ "$status" -ne 2 ] || [[ "$output" != *"use 1, 2, 3, 10, 11, 12, 16 or 17"* ]] || [ -e "$work/root" ]; then
    echo "FAIL: $what: status $status, output: $output"
    failures=$((failures + 1))
  fi
}

for code in 0 4 9 13 14 15 18 99 abc; do
  expect_refused "--display-type $code" "$source_dir/scripts/run.sh" --display-type "$code" "$work/root"
done
expect_refused "DISPLAY_TYPE=14" env DISPLAY_TYPE=14 "$source_dir/scripts/run.sh" "$work/root"

help="$("$source_dir/scripts/run.sh" --help)"
if [[ "$help" != *"(13 to 15 among them) with no buttons"* ]]; then
  echo "FAIL: the usage text does not name the refused codes"
  failures=$((failures + 1))
fi
exit $((failures > 0))
