#!/usr/bin/env bash
# scripts/run.sh on real boots of the simulated device, with the programs of this build: the
# install's result decides the exit status, several packages go on the stick and the one given
# first is installed, and a package that cannot be copied ends the run before the device root is
# made afresh. The script runs from a copy of the repository's scripts (and the UI's table of
# display types) whose build/bin is this build's; cmake and the package tools are stand-ins, so
# nothing is built or installed.
set -uo pipefail
source_dir="$1"
bin_dir="$2"
source "$(dirname "$0")/../support/ScriptChecks.sh"

source "$(dirname "$0")/RunScriptSandbox.sh"

"$bin_dir/ov1pack" create -o "$work/caller/locked.ov1" --password 4711 --file 12:1:0:"$work/empty" > /dev/null

# A wrong password: the device shows "Password Incorrect" and switches off; the run ends with 4
# and the result on its last line.
run "$run_sh" --no-frames --package locked.ov1 --password 1234 "$work/root-1"
[ "$status" -eq 4 ] || fail "wrong password: status $status, not 4: $output"
last="$(printf '%s\n' "$output" | tail -n 1)"
[[ "$last" == *"the install ended with result 309 \"Password Incorrect\""* ]] || fail "wrong password: last line: $last"

# The right one: success, status 0.
run "$run_sh" --no-frames --package locked.ov1 --password 4711 "$work/root-1"
[ "$status" -eq 0 ] || fail "right password: status $status: $output"
# (The script shows the install log of the first boot; the second one starts a new log.)
[[ "$output" == *"  Password accepted"* ]] || fail "right password: not accepted: $output"

# Two packages: both on the stick; the person goes down the list and back up to the first given.
run "$run_sh" --no-frames --package plain.ov1 --package locked.ov1 "$work/root-2"
[ "$status" -eq 0 ] || fail "two packages: status $status: $output"
[[ "$output" == *"the person moves down to its end and up to plain.ov1"* ]] || fail "two packages: $output"
ls "$work/root-2/mnt/stick/" | grep -q . || fail "two packages: nothing on the stick"
[[ "$output" == *"  Install package is not password protected"* ]] ||
  fail "two packages: the first given was not the one installed: $output"
run "$run_sh" --no-frames --package locked.ov1 --package plain.ov1 "$work/root-2"
[ "$status" -eq 3 ] || fail "two packages, the locked one first: status $status, not 3 (the keypad waits): $output"

# A copy that fails: status 2 with cp's reason, and the device root made before is left whole.
mkdir -p "$work/failing-cp"
cat > "$work/failing-cp/cp" <<CP
#!/bin/sh
case "\$*" in
  *plain.ov1*) echo "cp: error reading 'plain.ov1': Input/output error" >&2; exit 1 ;;
esac
exec /bin/cp "\$@"
CP
chmod +x "$work/failing-cp/cp"
before="$(cd "$work/root-2" && find . | sort | md5sum)"
run env PATH="$work/failing-cp:$PATH" "$run_sh" --no-frames --package plain.ov1 "$work/root-2"
[ "$status" -eq 2 ] || fail "failing copy: status $status, not 2: $output"
[[ "$output" == *"cannot copy the package $work/caller/plain.ov1: cp: error reading 'plain.ov1': Input/output error"* ]] ||
  fail "failing copy: no reason in: $output"
[ "$(cd "$work/root-2" && find . | sort | md5sum)" = "$before" ] || fail "failing copy: the device root changed"
[ ! -e "$work/calls" ] || fail "the set-up step ran apt-get"

# Names in the package made to forge lines: a newline and an indented "installed file", a result
# line, a terminal's escape sequence, a right-to-left override. The PIC's image is refused, so
# the install ends 0 "Error": the status and the last line say so, and every name is printed
# escaped, in the install log and in the list of installed files alike.
mkdir -p "$work/hostile/app"
: > "$work/hostile/app/x
  forged-line"
: > "$work/hostile/app/y
Bootloader: result 1 Success"
: > "$work/hostile/app/$(printf 'e\033[2Jz')"
: > "$work/hostile/app/$(printf 'bidi\342\200\256txt')"
printf 'not a HEX file\n' > "$work/pic.hex"
"$bin_dir/ov1pack" create -o "$work/caller/hostile.ov1" --file 1:1:0:"$work/empty" \
  --folder 4:0x00020003:0:"$work/hostile" --file 7:0x10002:0:"$work/pic.hex" --file 12:1:0:"$work/empty" \
  > /dev/null 2>&1 || fail "hostile names: ov1pack failed"
run "$run_sh" --no-frames --package hostile.ov1 "$work/root-4"
[ "$status" -eq 4 ] || fail "hostile names: status $status, not 4: $output"
last="$(printf '%s\n' "$output" | tail -n 1)"
[[ "$last" == *"the install ended with result 0 \"Error\""* ]] || fail "hostile names: last line: $last"
[[ "$output" == *"  /fs/etfs/app/x\\n  forged-line"* ]] || fail "hostile names: the installed file not escaped: $output"
[[ "$output" == *"Begin Write: app/y\\nBootloader: result 1 Success"* ]] || fail "hostile names: log not escaped: $output"
if printf '%s\n' "$output" | grep -qE '^ *(forged-line|Bootloader: result 1 Success)$'; then
  fail "hostile names: a name forged a line: $output"
fi
if printf '%s' "$output" | grep -q "$(printf '\033\|\342\200\256')"; then
  fail "hostile names: an escape sequence or an override reached the output"
fi

# A checkout with nothing built: the script compiles run-device from its sources before it checks
# anything (so without cmake), again only when a file it is compiled from is newer, here the UI's
# table of display types, which a header of the program includes.
fresh="$work/fresh"
mkdir -p "$fresh/scripts" "$fresh/tools" "$fresh/bootloader/ui" "$fresh/bootloader/install" "$fresh/platform"
cp "$source_dir/scripts/run.sh" "$fresh/scripts/"
cp -r "$source_dir/tools/run-device" "$fresh/tools/"
cp "$source_dir/bootloader/ui/DisplayLayouts.def" "$source_dir/bootloader/ui/KeypadKeys.h" \
  "$source_dir/bootloader/ui/ScreenButtons.h" "$fresh/bootloader/ui/"
cp "$source_dir/bootloader/install/InstallUserInterface.h" "$source_dir/bootloader/install/ProgressTarget.h" \
  "$fresh/bootloader/install/"
cp "$source_dir/platform/PrintableText.h" "$fresh/platform/"
expected_types="$("$bin_dir/run-device" check "$fresh" "$work" --list-display-types)"
run "$fresh/scripts/run.sh" --list-display-types
[ "$status" -eq 0 ] && [[ "$output" == *"compiling the host run's program"* ]] ||
  fail "nothing built: status $status, not compiled: $output"
[ -x "$fresh/build/bin/run-device" ] || fail "nothing built: no build/bin/run-device"
[[ "$output" == *"$expected_types" ]] || fail "nothing built: the display types: $output"
run "$fresh/scripts/run.sh" --password 12a "$work/root-3"
[ "$status" -eq 2 ] && [[ "$output" != *"compiling"* ]] || fail "compiled again, or no refusal: $status: $output"
touch -d '+1 minute' "$fresh/bootloader/ui/DisplayLayouts.def"
run "$fresh/scripts/run.sh" --list-display-types
[[ "$output" == *"compiling the host run's program"* ]] || fail "a newer table did not compile it again: $output"
exit $((failures > 0))
