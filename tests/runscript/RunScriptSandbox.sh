# What the run-script tests that boot this build's programs share, sourced after ScriptChecks.sh
# with source_dir (the repository) and bin_dir (the build's programs) set: scripts/run.sh runs
# from a copy of the repository's scripts (and the UI's table of display types) whose build/bin
# is this build's; cmake and the package tools are stand-ins, so nothing is built or installed
# (apt-get only notes in $work/calls that it was called, and fails). It leaves run_sh, the
# package caller/plain.ov1 (an empty file of type 12) and run, which runs the script from the
# caller's folder and sets status and output.

mkdir -p "$work/repo/scripts" "$work/repo/bootloader/ui" "$work/repo/build" "$work/bin" "$work/caller"
cp "$source_dir/scripts/run.sh" "$source_dir/scripts/setup.sh" "$work/repo/scripts/"
# The display types the script offers come from the UI's table.
cp "$source_dir/bootloader/ui/DisplayLayouts.def" "$work/repo/bootloader/ui/"
ln -s "$bin_dir" "$work/repo/build/bin"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/cmake"
# Every package the set-up step asks about is installed.
printf '#!/bin/sh\nfor a; do case "$a" in -*) ;; *) echo "$a installed" ;; esac; done\n' > "$work/bin/dpkg-query"
printf '#!/bin/sh\necho apt-get >> "%s/calls"\nexit 99\n' "$work" > "$work/bin/apt-get"
chmod +x "$work/bin/"*
export PATH="$work/bin:$PATH"
unset DEVICE_ROOT DISPLAY_TYPE ROTATION PACKAGE TIME_SCALE
run_sh="$work/repo/scripts/run.sh"

: > "$work/empty"
"$bin_dir/ov1pack" create -o "$work/caller/plain.ov1" --file 12:1:0:"$work/empty" > /dev/null

run() {
  output="$(cd "$work/caller" && within 100 "$@" 2>&1)"
  status=$?
}
