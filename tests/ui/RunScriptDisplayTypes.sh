#!/usr/bin/env bash
# scripts/run.sh offers only the display codes it lists (--list-display-types, read from the UI's
# own table; UIDisplayTypesTest checks the list against the UI and the M2 device): every other code
# is refused at once, before anything is built or a device root is made, and the refusal and the
# usage text name the offered codes.
set -uo pipefail
source_dir="$1"
source "$(dirname "$0")/../support/ScriptChecks.sh"

listing="$(within 20 "$source_dir/scripts/run.sh" --list-display-types)" || { echo "FAIL: --list-display-types: $listing"; exit 1; }
offered=()
declare -A panel_of=()
while read -r type panel; do
  offered+=("$type")
  panel_of[$type]=$panel
done <<<"$listing"
if [ "${#offered[@]}" -eq 0 ]; then
  echo "FAIL: no display type offered"
  exit 1
fi

# The numbers of a text, one per line.
numbers() { grep -oE '[0-9]+' <<<"$1"; }

expect_refused() {
  local what="$1"; shift
  local output status
  output="$(within 20 "$@" 2>&1)"
  status=$?
  # The refusal ends with the offered codes: "use 1, 2 or 3".
  local named="${output##*use }"
  named="${named%%[!0-9, or]*}"
  if [ "$status" -ne 2 ] || [ "$(numbers "$named")" != "$(printf '%s\n' "${offered[@]}")" ] || [ -e "$work/root" ]; then
    echo "FAIL: $what: status $status, output: $output"
    failures=$((failures + 1))
  fi
}

refused=()
for code in $(seq 0 40) 99 0001 abc; do
  if [ -z "${panel_of[$code]+offered}" ]; then
    refused+=("$code")
    expect_refused "--display-type $code" "$source_dir/scripts/run.sh" --display-type "$code" "$work/root"
  fi
done
expect_refused "DISPLAY_TYPE=${refused[0]}" env DISPLAY_TYPE="${refused[0]}" "$source_dir/scripts/run.sh" "$work/root"

# The usage text names every offered code with its panel, and the codes the M2 shows without
# buttons (however its lines are wrapped).
help="$(within 20 "$source_dir/scripts/run.sh" --help | tr -s ' \n' '  ')"
for code in "${offered[@]}"; do
  if ! grep -qE "(^|[ ,])$code[ ,].*\\(${panel_of[$code]}\\)" <<<"$help"; then
    echo "FAIL: the usage text does not offer display type $code (${panel_of[$code]})"
    failures=$((failures + 1))
  fi
done
if [[ "$help" != *" among them) with no buttons"* ]]; then
  echo "FAIL: the usage text does not name the refused codes"
  failures=$((failures + 1))
fi
exit $((failures > 0))
