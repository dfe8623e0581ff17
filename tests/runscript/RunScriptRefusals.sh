#!/usr/bin/env bash
# scripts/run.sh refuses what it cannot use before it builds or makes anything, and never deletes
# a folder it did not make. The programs a build would run (cmake, and the package tools the
# set-up step asks) are stand-ins here that only note they were called and fail, so no case
# builds anything and each ends in a moment.
set -uo pipefail
run_sh="$1/scripts/run.sh"
# The checks are run-device's; the script would otherwise compile it first.
export RUN_DEVICE="$2"
source "$(dirname "$0")/../support/ScriptChecks.sh"

mkdir -p "$work/bin" "$work/caller"
for program in cmake ninja dpkg-query apt-get sudo; do
  printf '#!/bin/sh\necho %s >> "%s/calls"\nexit 99\n' "$program" "$work" > "$work/bin/$program"
  chmod +x "$work/bin/$program"
done
export PATH="$work/bin:$PATH"
unset DEVICE_ROOT DISPLAY_TYPE ROTATION PACKAGE TIME_SCALE

# A folder of someone else's: it must come through every case as it was.
mkdir -p "$work/foreign/notes"
printf 'keep me\n' > "$work/foreign/notes/todo.txt"
printf 'x' > "$work/foreign/a.ov1"
fingerprint() { (cd "$1" && find . -print0 | sort -z | xargs -0 ls -ld --time-style=+%s | awk '{print $1, $5, $6, $7}'; \
  find . -type f -print0 | sort -z | xargs -0 cat | md5sum); }
foreign_before="$(fingerprint "$work/foreign")"

printf 'x' > "$work/caller/mine.ov1"
printf 'x' > "$work/caller/mine.zip"
printf 'x' > "$work/caller/plain-file"
mkdir -p "$work/marked/.host/frames" "$work/empty"
printf 'made\n' > "$work/marked/.host/made-by-run.sh"
printf 'x' > "$work/marked/inside.ov1"
# One an earlier version of the script made, before the marker: its input scripts and factory data.
mkdir -p "$work/earlier/.host" "$work/half/.host"
touch "$work/earlier/.host/person.txt" "$work/earlier/.host/person-idle.txt" "$work/earlier/.host/factory-data.txt"
touch "$work/half/.host/person.txt" "$work/half/.host/factory-data.txt"

# Runs the script from the caller's folder; sets status and output.
run() {
  output="$(cd "$work/caller" && within 30 "$@" 2>&1)"
  status=$?
}

# A refusal: status 2, the message, nothing called, no device root made.
refused() {
  local message="$1"; shift
  rm -f "$work/calls"
  run "$@"
  if [ "$status" -ne 2 ]; then fail "$*: status $status, not 2: $output"; fi
  if [[ "$output" != *"$message"* ]]; then fail "$*: no \"$message\" in: $output"; fi
  if [[ "$output" != *"nothing was built, made or deleted"* ]]; then fail "$*: does not say nothing was done: $output"; fi
  if [ -e "$work/calls" ]; then fail "$*: called $(tr '\n' ' ' < "$work/calls")before refusing"; fi
  if [ -e "$work/caller/new-root" ]; then fail "$*: made the device root"; rm -rf "$work/caller/new-root"; fi
}

# Taken: the checks pass and the script goes on to its first build step (which the stand-ins
# fail, and whose log it then shows); no device root is made or touched before the build.
taken() {
  rm -f "$work/calls"
  run "$@"
  if [ "$status" -ne 1 ]; then fail "$*: status $status, not 1: $output"; fi
  if [ ! -e "$work/calls" ]; then fail "$*: never reached the build: $output"; fi
  if [[ "$output" != *"failed; the log"* ]]; then fail "$*: the failed step's log is not shown: $output"; fi
  if [ -e "$work/caller/new-root" ]; then fail "$*: made the device root before building"; fi
}

refused "the password may hold only the digits 0 to 9" "$run_sh" --password abc new-root
refused "the password may hold only the digits 0 to 9" "$run_sh" --password 12a new-root
refused "the password has 17 digits; the device's keypad types 16 at most" \
  "$run_sh" --password 12345678901234567 new-root
refused "--password needs a value" "$run_sh" new-root --password
refused "--password needs a value" "$run_sh" --password --touch new-root
refused "--password needs a value" "$run_sh" --password "" new-root
refused "--package needs a value" "$run_sh" --package
refused "does not end in \".ov1\"" "$run_sh" --package mine.zip new-root
refused "does not end in \".ov1\"" "$run_sh" --package mine.OV1 new-root
refused "no package $work/caller/missing.ov1" "$run_sh" --package missing.ov1 new-root
mkdir "$work/caller/folder.ov1"
refused "no package $work/caller/folder.ov1 (not a readable file)" "$run_sh" --package folder.ov1 new-root
refused "the time scale must be a number of 1 or more, not \"0\"" "$run_sh" --time-scale 0 new-root
refused "the time scale must be a number of 1 or more, not \"0.00\"" "$run_sh" --time-scale 0.00 new-root
refused "the time scale must be a number of 1 or more, not \"-5\"" "$run_sh" --time-scale -5 new-root
refused "the time scale must be a number of 1 or more, not \"fast\"" "$run_sh" --time-scale fast new-root
refused "the time scale must be a number of 1 or more, not \"20x\"" env TIME_SCALE=20x "$run_sh" new-root
refused "--time-scale needs a value" "$run_sh" new-root --time-scale
# Device time never runs slower than real time: a scale below 1 is refused, not run in real time.
refused "the time scale must be a number of 1 or more, not \"0.5\"" "$run_sh" --time-scale 0.5 new-root
refused "the time scale must be a number of 1 or more, not \"0.999\"" env TIME_SCALE=0.999 "$run_sh" new-root
refused "--display-type needs a value" "$run_sh" --display-type --touch new-root
refused "the display type must be a number" "$run_sh" --display-type one new-root
refused "the rotation must be 0, 90, 180 or 270, not \"45\"" "$run_sh" --rotation 45 new-root
refused "unknown option --frames" "$run_sh" --frames new-root
refused "more than one device root given" "$run_sh" new-root other-root
refused "the device root $work/foreign holds files and is no device root this script made" "$run_sh" ../foreign
refused "the device root $work/foreign holds files" "$run_sh" "$work/foreign"
refused "the device root $work/foreign holds files" env DEVICE_ROOT=../foreign "$run_sh"
refused "the device root $work/foreign holds files" "$run_sh" --package ../foreign/a.ov1 ../foreign
refused "the device root $work/half holds files" "$run_sh" ../half
refused "the device root $work/caller/plain-file is not a folder" "$run_sh" plain-file
ln -s "$work/empty" "$work/caller/link-root"
refused "is a symbolic link" "$run_sh" link-root
refused "lies inside the device root $work/marked" "$run_sh" --package ../marked/inside.ov1 ../marked
# A link outside the root to a package inside it: the package would be deleted with the root.
ln -s "$work/marked/inside.ov1" "$work/caller/link.ov1"
refused "the package $work/caller/link.ov1 is a link to $work/marked/inside.ov1, which lies inside the device root" \
  "$run_sh" --package link.ov1 ../marked
ln -s "$work/marked" "$work/caller/marked-link"
refused "is a link to $work/marked/inside.ov1, which lies inside the device root" \
  "$run_sh" --package marked-link/inside.ov1 ../marked
mkdir -p "$work/caller/other"
printf 'y' > "$work/caller/other/mine.ov1"
refused "two packages are named mine.ov1" "$run_sh" --package mine.ov1 --package other/mine.ov1 new-root
refused "no package $work/caller/missing.ov1" "$run_sh" --package mine.ov1 --package missing.ov1 new-root
# A copy of the script inside a device root it made: that root holds the repository.
mkdir -p "$work/marked/repo/scripts" "$work/marked/repo/bootloader/ui"
cp "$run_sh" "$work/marked/repo/scripts/run.sh"
cp "$1/bootloader/ui/DisplayLayouts.def" "$work/marked/repo/bootloader/ui/"
refused "the device root $work/marked holds this repository" "$work/marked/repo/scripts/run.sh" ../marked
rm -rf "$work/marked/repo"

if [ "$(fingerprint "$work/foreign")" != "$foreign_before" ]; then
  fail "the foreign folder changed"
fi

ln -s "$work/caller/other/mine.ov1" "$work/caller/link-to-mine.ov1"
marked_before="$(fingerprint "$work/marked")"
# (Each of these runs the set-up step's package checks against the stand-ins: a few of them only.)
taken "$run_sh" new-root
taken "$run_sh" --package mine.ov1 --password 0123456789012345 --time-scale 1 ../marked
taken "$run_sh" --package mine.ov1 --package link-to-mine.ov1 --time-scale 1.5 new-root
taken env PACKAGE=mine.ov1 TIME_SCALE=2.5 "$run_sh" --no-frames --touch ../empty
taken "$run_sh" ../earlier
if [ -n "$(ls -A "$work/empty")" ]; then fail "the empty folder was filled before the build"; fi
if [ "$(fingerprint "$work/marked")" != "$marked_before" ]; then fail "the marked device root changed before the build"; fi

help="$("$run_sh" --help)"
for text in "refuses these (exit status 2; nothing is built" "1 to 16 digits" "does not end in \".ov1\"" \
  "a number of 1 or more" "an option without its value" "4 the install's result was not success" "holds files but is no device" "--no-frames" \
  "3 a boot was stuck"; do
  if [[ "$help" != *"$text"* ]]; then fail "the usage text does not say \"$text\""; fi
done
exit $((failures > 0))
