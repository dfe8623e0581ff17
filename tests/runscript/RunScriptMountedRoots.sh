#!/usr/bin/env bash
# scripts/run.sh on device roots that are file systems of their own: an empty mount point serves as
# a device root, and a stick on a file system too full for the package ends the run with status 2
# and the reason, not with an abort. The file systems are small tmpfs mounts in a mount namespace
# of the test's own (unshare), so nothing is mounted for anyone else; where the machine allows no
# such namespace the test is skipped.
set -uo pipefail
source_dir="$1"
bin_dir="$2"

if [ "${RUN_SCRIPT_MOUNTS_INSIDE:-}" != 1 ]; then
  if ! unshare -rm true 2> /dev/null; then
    echo "skipped: this machine lets the test make no mount namespace of its own (unshare -rm), so it cannot mount the tmpfs device roots"
    exit 77
  fi
  RUN_SCRIPT_MOUNTS_INSIDE=1 exec unshare -rm bash "$0" "$@"
fi

source "$(dirname "$0")/../support/ScriptChecks.sh"
trap 'umount "$work/mounted" "$work/small" 2> /dev/null; rm -rf "$work"' EXIT

source "$(dirname "$0")/RunScriptSandbox.sh"

# A package of 2 MiB that does not compress.
mkdir -p "$work/large/app"
head -c 2097152 /dev/urandom > "$work/large/app/noise"
"$bin_dir/ov1pack" create -o "$work/caller/large.ov1" --folder 4:0x00020003:0:"$work/large" > /dev/null

# An empty mount point: made afresh (its contents, not the folder), then the run as on any folder.
mkdir -p "$work/mounted"
mount -t tmpfs -o size=64m tmpfs "$work/mounted" || fail "cannot mount a tmpfs in the test's namespace"
run "$run_sh" --no-frames --package plain.ov1 "$work/mounted"
[ "$status" -eq 0 ] || fail "empty mount point: status $status, not 0: $output"
[ -f "$work/mounted/.host/made-by-run.sh" ] || fail "empty mount point: no marker"
# Made afresh again, being the script's own now.
run "$run_sh" --no-frames --package plain.ov1 "$work/mounted"
[ "$status" -eq 0 ] || fail "mount point made afresh again: status $status, not 0: $output"

# A file system too small for the package: the stick copy fails with the reason and status 2.
mkdir -p "$work/small"
mount -t tmpfs -o size=1m tmpfs "$work/small" || fail "cannot mount a small tmpfs in the test's namespace"
run "$run_sh" --no-frames --package large.ov1 "$work/small"
[ "$status" -eq 2 ] || fail "full stick: status $status, not 2: $output"
[[ "$output" == *"cannot put the package large.ov1 on the stick"*"No space left on device"* ]] ||
  fail "full stick: no reason in: $output"
[[ "$output" != *"terminate called"* && "$output" != *"Aborted"* ]] || fail "full stick: an abort: $output"
exit $((failures > 0))
