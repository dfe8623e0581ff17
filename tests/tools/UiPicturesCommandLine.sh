#!/usr/bin/env bash
# uipictures: --help is no error, a file that is no font is refused before any picture is drawn,
# and the output folder is made when it is missing.
# Usage: UiPicturesCommandLine.sh PROGRAM [EMULATOR] (a cross build's program runs through its
# emulator).
set -uo pipefail
program="$1"
emulator="${2:-}"
if [ -n "$emulator" ]; then
  uipictures() { within 60 "$emulator" "$program" "$@"; }
else
  uipictures() { within 60 "$program" "$@"; }
fi
source "$(dirname "$0")/../support/ScriptChecks.sh"

output="$(uipictures --help 2>&1)"; status=$?
[ "$status" -eq 0 ] || fail "--help: status $status"
[[ "$output" == *"Usage: uipictures FONT OUTPUT_FOLDER"* ]] || fail "--help: no usage in: $output"

output="$(uipictures 2>&1)"; status=$?
[ "$status" -eq 2 ] || fail "no arguments: status $status, not 2"

printf 'this is a text file, not a font\n' > "$work/not-a-font.ttf"
mkdir "$work/out"
output="$(uipictures "$work/not-a-font.ttf" "$work/out" 2>&1)"; status=$?
[ "$status" -eq 1 ] || fail "a text file as font: status $status, not 1"
[[ "$output" == *"is not a font the canvas can load"* ]] || fail "a text file as font: $output"
[ -z "$(ls -A "$work/out")" ] || fail "a text file as font: pictures were written"

font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
if [ -f "$font" ]; then
  output="$(uipictures "$font" "$work/new/pictures" 2>&1)"; status=$?
  [ "$status" -eq 0 ] || fail "a folder to make: status $status: $output"
  [ -z "$output" ] || fail "a folder to make: said $output"
  count="$(ls "$work/new/pictures" 2>/dev/null | grep -c '^picture-.*\.png$')"
  [ "$count" -eq 15 ] || fail "a folder to make: $count pictures, not 15"
else
  echo "no DejaVu Sans at $font: the drawing case is not run"
fi
exit $((failures > 0))
