#!/usr/bin/env bash
# The main job: checks what it is given, builds the programs it runs, then boots a simulated
# device twice.
#   Boot 1: a demonstration package (or your own) lies on the USB stick; the device finds it,
#           shows the file list, installs it when the scripted person confirms, and shuts down.
#   Boot 2: the same device with no package shows the waiting screen; the person presses the
#           power-off button.
# Afterwards it prints the result, the install log, the installed files and where the frames
# the panel showed were saved (one PNG per posted frame). scripts/run.sh --help tells the options.
#
# The work is done by the host run's program, tools/run-device, which reads the UI's own tables;
# this script builds and hands over:
#   1. run-device check: the options, the packages and the device root are checked before
#      anything else is built or made (run-device is compiled on its own for it, without the
#      build, when it is missing or older than its sources);
#   2. the build of the programs the run starts;
#   3. run-device run: the device root made afresh, the boots and what they showed.
# RUN_DEVICE names a run-device program to use instead (the tests give their build's).
set -euo pipefail
# cd prints the folder it found through CDPATH, which would end up in the paths taken below.
unset CDPATH

# Paths the caller gives are taken from the caller's folder; the script itself works from the
# top of the repository.
caller="$PWD"
repo="$(cd "$(dirname "$0")/.." && pwd)"

# ---- The host run's program --------------------------------------------------------------------
program="${RUN_DEVICE:-$repo/build/bin/run-device}"
sources="$repo/tools/run-device"

# The files the program is compiled from: its sources and the tree's headers they include, and
# those the headers include in turn.
program_files() {
  local files=("$sources"/*.cpp "$sources"/*.h) seen=" " file header
  while [ "${#files[@]}" -gt 0 ]; do
    file="${files[0]}"
    files=("${files[@]:1}")
    case "$seen" in *" $file "*) continue ;; esac
    seen+="$file "
    echo "$file"
    for header in $(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file" 2>/dev/null); do
      if [ -f "$repo/$header" ]; then files+=("$repo/$header"); fi
    done
  done
}

# Whether the program is missing or older than a file it is compiled from; a program without its
# sources beside it is taken as it is.
stale() {
  [ -x "$program" ] || return 0
  [ -d "$sources" ] || return 1
  local file
  while read -r file; do
    if [ "$file" -nt "$program" ]; then return 0; fi
  done < <(program_files)
  return 1
}

# The checks come before the build, so the program is compiled here with the host's compiler
# (a fresh machine gets it from the set-up step first).
compile_program() {
  local compiler="${CXX:-c++}" log
  if [ ! -d "$sources" ]; then
    echo "run.sh: no $program and no sources to compile it from ($sources)" >&2
    exit 1
  fi
  if ! command -v "$compiler" > /dev/null; then
    echo "run.sh: checking the packages the build needs (scripts/setup.sh)"
    "$repo/scripts/setup.sh"
  fi
  echo "run.sh: compiling the host run's program (tools/run-device)" >&2
  mkdir -p "$(dirname "$program")"
  log="$(mktemp "${TMPDIR:-/tmp}/run-sh-compile.XXXXXX")"
  if ! "$compiler" -std=c++17 -Wall -Wextra -I"$repo" -o "$program.$$" \
      "$sources"/*.cpp > "$log" 2>&1; then
    echo "run.sh: compiling tools/run-device failed; the log ($log):" >&2
    sed 's/^/  /' "$log" >&2
    exit 1
  fi
  rm -f "$log"
  mv -f "$program.$$" "$program"
}

if [ -z "${RUN_DEVICE:-}" ] && stale; then compile_program; fi

# ---- 1. What it is given, checked before anything is built or made -----------------------------
status=0
"$program" check "$repo" "$caller" "$@" || status=$?
case "$status" in
  0) ;;
  100) exit 0 ;;  # it printed what was asked (--help, --list-display-types)
  *) exit "$status" ;;
esac

# ---- 2. Build only the programs it runs --------------------------------------------------------
cd "$repo"
# One line per step; the steps' output goes to a build log, shown when a step fails.
build_log="$(mktemp "${TMPDIR:-/tmp}/run-sh-build.XXXXXX")"
step() {
  local what="$1"
  shift
  echo "run.sh: $what"
  if ! "$@" >> "$build_log" 2>&1; then
    echo "run.sh: $what failed; the log ($build_log):" >&2
    sed 's/^/  /' "$build_log" >&2
    exit 1
  fi
}
step "checking the packages the build needs (scripts/setup.sh)" scripts/setup.sh
step "configuring build/" cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
step "building bootloader, factory-data, ov1pack and demo-firmware" \
  cmake --build build --parallel --target bootloader factory-data ov1pack demo-firmware
rm -f "$build_log"

# ---- 3. The run -----------------------------------------------------------------------------------
exec "$program" run "$repo" "$caller" "$@"
