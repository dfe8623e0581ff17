#!/usr/bin/env bash
# uipictures: --help is no error, a file that is no font is refused before any picture is drawn,
# and the output folder is made when it is missing.
set -uo pipefail
program="$1"
source "$(dirname "$0")/../support/ScriptChecks.sh"

output="$("$program" --help 2>&1)"; status=$?
[ "$status" -eq 0 ] || fail "--help: status $status"
[[ "$output" == *"Usage: uipictures FONT OUTPUT_FOLDER"* ]] || fail "--help: no usage in: $output"

output="$("$program" 2>&1)"; status=$?
[ "$status" -eq 2 ] || fail "no arguments: status $status, not 2"

printf 'this is a text file, not a font\n' > "$work/not-a-font.ttf"
mkdir "$work/out"
output="$("$program" "$work/not-a-font.ttf" "$work/out" 2>&1)"; status=$?
[ "$status" -eq 1 ] || fail "a text file as font: status $status, not 1"
[[ "$output" == *"is not a font the canvas can load"* ]] || fail "a text file as font: $output"
[ -z "$(ls -A "$work/out")" ] || fail "a text file as font: pictures were written"

font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
if [ -f "$font" ]; then
  output="$("$program" "$font" "$work/new/pictures" 2>&1)"; status=$?
  [ "$status" -eq 0 ] || fail "a folder to make: status $status: $output"
  [ -z "$output" ] || fail "a folder to make: said $output"
  count="$(ls "$work/new/pictures" 2>/dev/null | grep -c '^picture-.*\.png$')"
  [ "$count" -eq 15 ] || fail "a folder to make: $count pictures, not 15"
else
  echo "no DejaVu Sans at $font: the drawing case is not run"
fi
exit $((failures > 0))
