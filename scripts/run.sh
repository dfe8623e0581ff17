#!/usr/bin/env bash
# The main job: checks what it is given, builds the programs it runs, then boots a simulated
# device twice.
#   Boot 1: a demonstration package (or your own) lies on the USB stick; the device finds it,
#           shows the file list, installs it when the scripted person confirms, and shuts down.
#   Boot 2: the same device with no package shows the waiting screen; the person presses the
#           power-off button.
# Afterwards it prints the result, the install log, the installed files and where the frames
# the panel showed were saved (one PNG per posted frame).
set -euo pipefail
# cd prints the folder it found through CDPATH, which would end up in the paths taken below.
unset CDPATH

# Paths the caller gives are taken from the caller's folder; the script itself works from the
# top of the repository.
caller="$PWD"
repo="$(cd "$(dirname "$0")/.." && pwd)"

# The display types come from the UI's own table, bootloader/ui/DisplayLayouts.def, read before
# anything is built. Offered are the types an M2 device shows with buttons (start-up always sets
# the family to M2); the table's other types with buttons are ones the M2 shows without any.
display_layouts="$repo/bootloader/ui/DisplayLayouts.def"
if [ ! -r "$display_layouts" ]; then
  echo "run.sh: cannot read the display types of $display_layouts" >&2
  exit 1
fi
offered_types=()
buttonless_types=()
declare -A panel_of=()
while read -r type width height buttons m2; do
  if [ "$buttons" = none ]; then
    continue
  elif [ "$m2" = yes ]; then
    offered_types+=("$type")
    panel_of[$type]="${width}x${height}"
  else
    buttonless_types+=("$type")
  fi
done < <(sed -nE 's/^DISPLAY_LAYOUT\( *([0-9]+), *([0-9]+), *([0-9]+), *([A-Za-z]+), *(yes|no) *\).*/\1 \2 \3 \4 \5/p' \
           "$display_layouts" | sort -n)

# "1, 2 or 3" of the words given.
or_list() {
  if [ $# -eq 0 ]; then return; fi
  local text="$1"; shift
  while [ $# -gt 1 ]; do text+=", $1"; shift; done
  if [ $# -eq 1 ]; then text+=" or $1"; fi
  printf '%s' "$text"
}

# Consecutive numbers as a range: "13 to 15"; "4 and 7" when they are not.
range_list() {
  if [ $# -eq 0 ]; then return; fi
  local first="$1" last="$1" number text=""
  shift
  for number in "$@" ""; do
    if [ -n "$number" ] && [ "$number" -eq $((last + 1)) ]; then
      last=$number
      continue
    fi
    if [ -n "$text" ]; then text+=" and "; fi
    if [ "$first" = "$last" ]; then text+="$first"; else text+="$first to $last"; fi
    first=$number last=$number
  done
  printf '%s' "$text"
}

# The offered types grouped by panel, in the order of the table: "1 or 2 (800x480), 10 (1280x480)".
offered_by_panel() {
  local panels=() groups=() panel type
  for type in "${offered_types[@]}"; do
    panel="${panel_of[$type]}"
    if [[ " ${panels[*]} " != *" $panel "* ]]; then panels+=("$panel"); fi
  done
  for panel in "${panels[@]}"; do
    local members=()
    for type in "${offered_types[@]}"; do
      if [ "${panel_of[$type]}" = "$panel" ]; then members+=("$type"); fi
    done
    groups+=("$(or_list "${members[@]}") ($panel)")
  done
  or_list "${groups[@]}"
}

# The file in ".host/" of a device root that says this script made it: only such a folder (or a
# missing or empty one) is ever made afresh.
marker_name="made-by-run.sh"

usage() {
  cat <<'USAGE'
Usage: scripts/run.sh [OPTIONS] [DEVICE_ROOT]

  DEVICE_ROOT          the folder that stands for the device's "/" (default: build/device of this
                       repository); it is made afresh when it is missing, empty or a device root
                       this script made (it leaves a marker in its .host/ folder); any other
                       folder is refused
USAGE
  local about="the factory display code (default 1: 800x480 with side buttons): $(offered_by_panel);"
  about+=" the bootloader runs as an M2 device, which shows every other code"
  about+=" ($(range_list "${buttonless_types[@]}") among them) with no buttons at all"
  fold -s -w 72 <<<"$about" | sed -e 's/ *$//' -e '1s/^/  --display-type N     /' -e '2,$s/^/                       /'
  cat <<'USAGE'
  --list-display-types the display types offered, one "TYPE WIDTHxHEIGHT" (its panel) a line
  --rotation DEG       the panel's rotation from its screen-info file: 0, 90, 180 or 270
  --package FILE       install your own package instead of the demonstration one; given more
                       than once, every package goes on the stick, and the person moves down
                       the file list to its end and back up to the first package given, which
                       is installed (so the list's up and down buttons are tried)
  --password DIGITS    the password to type on the keypad, for a protected package
  --touch              confirm with touches on the panel instead of the front keys
  --time-scale N       device time runs N times faster than real time: 1 or more (default 20;
                       1 is real time; device time cannot run slower than real time)
  --no-frames          save no PNG frames of what the panel showed
  --live               no scripted person: boot the device once and show it live in a browser
                       page on 127.0.0.1 (the printed address carries its token); you touch the
                       panel and press its keys there, until Ctrl-C
  -h, --help           this text

Relative paths are taken from the folder you run the script in. Environment: DEVICE_ROOT,
DISPLAY_TYPE, ROTATION, PACKAGE, TIME_SCALE stand for the options.

Before it builds or makes anything, the script refuses these (exit status 2; nothing is built,
made or deleted):
  - an option without its value, an unknown option, or more than one device root;
  - a display type that is not one of the numbers above (the person could press no button);
  - a rotation other than 0, 90, 180 or 270;
  - a time scale that is not a number of 1 or more;
  - a password that is not 1 to 16 digits: the device's keypad types only the digits 0 to 9,
    16 at most;
  - a package that is not there, or whose name does not end in ".ov1" (the device lists only
    those), or that lies inside the device root (which is made afresh), also when it is a
    symbolic link to a file there; two packages of the same name;
  - a device root that is not a folder, or is a symbolic link, or holds files but is no device
    root this script made: nothing in it is deleted; give a new or empty folder instead.

The packages are copied aside after the build and before the device root is made afresh; a
copy that fails ends the run with status 2 and its reason, and nothing is deleted.

Exit status: 0 both boots ended with the device switched off and the install succeeded; 1 a
build step or a boot failed (the step's log is shown); 2 refused, as above; 3 a boot was stuck:
the device waited for input the script does not give, and the script says which screen waited
and why; 4 the install's result was not success (a wrong password, a package the device
refuses, a component that failed): the last line gives the result code and its text, so a
script or CI job can test a package with scripts/run.sh --package FILE.
USAGE
}

# A refusal: nothing is made or deleted, and before the build step nothing is built either.
refuse() {
  echo "run.sh: $*" >&2
  if [ "$building" -eq 0 ]; then
    echo "run.sh: nothing was built, made or deleted; see scripts/run.sh --help" >&2
  else
    echo "run.sh: nothing was made or deleted; see scripts/run.sh --help" >&2
  fi
  exit 2
}

# A path as the caller means it, absolute, with the folders that are there written plainly.
from_caller() {
  local path="$1"
  case "$path" in
    /*) ;;
    *) path="$caller/$path" ;;
  esac
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    (cd "$path" && pwd)
  elif [ -d "$(dirname "$path")" ] && [ "$(basename "$path")" != .. ]; then
    printf '%s/%s\n' "$(cd "$(dirname "$path")" && pwd | sed 's|/$||')" "$(basename "$path")"
  else
    printf '%s\n' "$path"
  fi
}

building=0
root="${DEVICE_ROOT:-}"
display_type="${DISPLAY_TYPE:-1}"
rotation="${ROTATION:-0}"
packages=()
if [ -n "${PACKAGE:-}" ]; then packages+=("$PACKAGE"); fi
package_given=0
password=""
has_password=0
use_touch=0
save_frames=1
time_scale="${TIME_SCALE:-20}"
root_given=0
live=0
while [ $# -gt 0 ]; do
  case "$1" in
    --display-type|--rotation|--package|--password|--time-scale)
      if [ $# -lt 2 ] || [ -z "$2" ] || [[ "$2" == --* ]] || [ "$2" = -h ]; then
        refuse "$1 needs a value"
      fi
      case "$1" in
        --display-type) display_type="$2" ;;
        --rotation) rotation="$2" ;;
        --package)
          # The options replace what the environment gave.
          if [ "$package_given" -eq 0 ]; then packages=(); package_given=1; fi
          packages+=("$2") ;;
        --password) password="$2"; has_password=1 ;;
        --time-scale) time_scale="$2" ;;
      esac
      shift 2 ;;
    --touch) use_touch=1; shift ;;
    --no-frames) save_frames=0; shift ;;
    --live) live=1; shift ;;
    -h|--help) usage; exit 0 ;;
    --list-display-types)
      for type in "${offered_types[@]}"; do echo "$type ${panel_of[$type]}"; done
      exit 0 ;;
    -*) refuse "unknown option $1" ;;
    *)
      if [ "$root_given" -eq 1 ]; then refuse "more than one device root given: $root and $1"; fi
      root="$1"; root_given=1; shift ;;
  esac
done

# ---- What it is given, checked before anything is built or made --------------------------------
if ! [[ "$display_type" =~ ^[0-9]+$ ]]; then
  refuse "the display type must be a number: use $(or_list "${offered_types[@]}"), not \"$display_type\""
fi
# Only display codes the M2 device gives a layout with buttons: it shows the others with the
# layout without buttons, where the person could never press anything.
if [ -z "${panel_of[$display_type]+offered}" ]; then
  refuse "display type $display_type has no buttons on the M2 device the bootloader runs as;" \
    "use $(or_list "${offered_types[@]}")"
fi
case "$rotation" in
  0|90|180|270) ;;
  *) refuse "the rotation must be 0, 90, 180 or 270, not \"$rotation\"" ;;
esac
# Device time runs at the scale only above 1 (platform/Clock.cpp): a slower clock is refused,
# not run in real time.
if ! [[ "$time_scale" =~ ^([0-9]+\.?[0-9]*|\.[0-9]+)$ ]] || ! awk -v n="$time_scale" 'BEGIN { exit !(n >= 1) }'; then
  refuse "the time scale must be a number of 1 or more, not \"$time_scale\" (1 is real time;" \
    "device time cannot run slower)"
fi
if [ "$has_password" -eq 1 ]; then
  if ! [[ "$password" =~ ^[0-9]*$ ]]; then
    refuse "the password may hold only the digits 0 to 9: the device's keypad types nothing else"
  fi
  if [ "${#password}" -gt 16 ]; then
    refuse "the password has ${#password} digits; the device's keypad types 16 at most"
  fi
fi

root="${root:-$repo/build/device}"
[ "$root" = / ] || root="${root%/}"
root="$(from_caller "$root")"

names=" "
for i in "${!packages[@]}"; do
  package="$(from_caller "${packages[$i]}")"
  packages[$i]="$package"
  case "$package" in
    *.ov1) ;;
    *) refuse "the package $package does not end in \".ov1\": the device lists only packages named so" ;;
  esac
  if [ ! -f "$package" ] || [ ! -r "$package" ]; then refuse "no package $package (not a readable file)"; fi
  name="$(basename "$package")"
  case "$names" in
    *" $name "*) refuse "two packages are named $name: the stick holds one file of a name" ;;
  esac
  names="$names$name "
done

# Whether the device root may be made afresh: missing, an empty folder, or one this script made.
check_root() {
  if [ -L "$root" ]; then
    refuse "the device root $root is a symbolic link; give the folder itself"
  fi
  if [ ! -e "$root" ]; then
    return 0
  fi
  if [ ! -d "$root" ]; then
    refuse "the device root $root is not a folder"
  fi
  if [ ! -r "$root" ] || [ ! -x "$root" ]; then
    refuse "cannot read the device root $root"
  fi
  if [ -f "$root/.host/$marker_name" ]; then
    return 0
  fi
  # Earlier versions of this script left no marker, but always their person's two input scripts
  # beside the factory data.
  if [ -f "$root/.host/person.txt" ] && [ -f "$root/.host/person-idle.txt" ] && [ -f "$root/.host/factory-data.txt" ]; then
    return 0
  fi
  if [ -n "$(ls -A "$root")" ]; then
    refuse "the device root $root holds files and is no device root this script made" \
      "(none has .host/$marker_name); it is made afresh, so give a new or empty folder"
  fi
}
check_root

# Whether the path lies inside the device root (which is made afresh), as the links resolve.
inside_root() {
  local real_root
  [ -d "$root" ] || return 1
  real_root="$(cd "$root" && pwd -P)"
  case "$(cd "$1" && pwd -P)/" in
    "${real_root%/}"/*) return 0 ;;
  esac
  return 1
}
for package in "${packages[@]}"; do
  # The file itself, with every link on the way resolved.
  real_package="$(readlink -f -- "$package")"
  if inside_root "$(dirname "$real_package")"; then
    if [ "$real_package" = "$package" ]; then
      refuse "the package $package lies inside the device root $root, which is made afresh"
    fi
    refuse "the package $package is a link to $real_package, which lies inside the device root $root," \
      "which is made afresh"
  fi
done
if inside_root "$repo"; then
  refuse "the device root $root holds this repository"
fi

# ---- Build only the programs it runs ------------------------------------------------------------
building=1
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

# ---- A device fresh from the factory ------------------------------------------------------------
# The folder is checked again: it may have changed while the programs were built.
check_root
# The packages are copied aside first: a copy that fails leaves the device root as it was.
staging="$(mktemp -d "${TMPDIR:-/tmp}/run-sh-packages.XXXXXX")"
trap 'rm -rf "$staging"' EXIT
for package in "${packages[@]}"; do
  if ! copy_error="$(cp -- "$package" "$staging/$(basename "$package")" 2>&1)"; then
    echo "run.sh: cannot copy the package $package: ${copy_error:-cp failed}" >&2
    echo "run.sh: nothing was made or deleted" >&2
    exit 2
  fi
done
rm -rf -- "$root"
mkdir -p "$root/.host"
printf 'A simulated device root made by scripts/run.sh, which makes it afresh on its next run.\n' \
  > "$root/.host/$marker_name"
export DEVICE_ROOT
DEVICE_ROOT="$(cd "$root" && pwd)"
export DEVICE_TIME_SCALE="$time_scale"
frames="$DEVICE_ROOT/.host/frames"

# The panel that belongs to the display type.
panel="${panel_of[$display_type]}"
export DEVICE_DISPLAY_SIZE="$panel"

# Identity, a flash with its base folder, the screen-info file.
build/bin/factory-data --root "$DEVICE_ROOT" reset "display-code=$display_type" >/dev/null
mkdir -p "$DEVICE_ROOT/fs/etfs/config/config0/BootLogo" "$DEVICE_ROOT/mnt/stick"
python3 - "$rotation" "$DEVICE_ROOT/fs/etfs/config/config0/BootLogo/screenInfo" <<'PY'
import struct, sys
open(sys.argv[2], "wb").write(struct.pack("<iii", int(sys.argv[1]), 0, 0))
PY

# The packages on the stick.
if [ "${#packages[@]}" -eq 0 ]; then
  # The demonstration package is made inside the device root, so nothing outside it is touched.
  demo="$DEVICE_ROOT/.host/demo"
  mkdir -p "$demo/app/app/bin" "$demo/config/config/current" "$demo/os/bin"
  printf '#!/bin/sh\necho "hello from the installed application"\n' > "$demo/app/app/bin/hello"
  printf 'volume=7\nbrightness=80\n' > "$demo/config/config/current/settings.txt"
  # The configuration component replaces the whole configuration folder: it carries the panel's
  # screen-info file, so the rotation holds on the next boot.
  mkdir -p "$demo/config/config/config0/BootLogo"
  cp "$DEVICE_ROOT/fs/etfs/config/config0/BootLogo/screenInfo" "$demo/config/config/config0/BootLogo/screenInfo"
  printf 'a demonstration operating-system file\n' > "$demo/os/bin/README"
  : > "$demo/begin"
  # Firmware for the PIC microcontroller (an Intel HEX image of 1.5 KiB of application code) and
  # for the Bluetooth module (a DFU file whose body names build 1300).
  build/bin/demo-firmware pic /.host/demo/pic.hex
  build/bin/demo-firmware dfu /.host/demo/bluetooth.dfu
  build/bin/ov1pack create -o "$demo/demo.ov1" \
    --file 1:1:0:"$demo/begin" \
    --folder 3:0x00010001:0:"$demo/os" \
    --folder 4:0x00020003:0:"$demo/app" \
    --folder 5:0x00010000:0:"$demo/config" \
    --file 7:0x00010002:0:"$demo/pic.hex" \
    --file 6:1300:0:"$demo/bluetooth.dfu" \
    --file 12:1:0:"$demo/begin" >/dev/null
  cp "$demo/demo.ov1" "$staging/demo.ov1"
  packages=("$demo/demo.ov1")
fi
mv "$staging"/*.ov1 "$DEVICE_ROOT/mnt/stick/"
chosen="$(basename "${packages[0]}")"

# ---- --live: the person at a browser page instead of the script -------------------------------
# The same device boots with no input script; build/bin/device-live serves its page on 127.0.0.1
# (the address it prints carries the page's token) and runs until interrupted.
if [ "$live" -eq 1 ]; then
  live_log="$DEVICE_ROOT/.host/live-build.log"
  echo "run.sh: building device-live"
  if ! cmake --build build --parallel --target device-live > "$live_log" 2>&1; then
    echo "run.sh: building device-live failed; the log ($live_log):" >&2
    sed 's/^/  /' "$live_log" >&2
    exit 1
  fi
  live_frames=()
  if [ "$save_frames" -eq 1 ]; then live_frames=(--frames "$frames"); fi
  exec build/bin/device-live --bootloader build/bin/bootloader --display-type "$display_type" \
    --rotation "$rotation" --panel "$panel" "${live_frames[@]}"
fi

# The person at the panel: select, confirm (and type the password when asked).
script="$DEVICE_ROOT/.host/person.txt"
# Buttons go by their layout number: the bootloader finds them on the display it shows (the
# front key, or a tap where no key stands for the button), and each press waits until the UI has
# taken the one before.
python3 - "$use_touch" "$has_password" "$password" "$DEVICE_ROOT/mnt/stick" "$chosen" > "$script" <<'PY'
import os, sys
touch, has_password, password = sys.argv[1] == "1", sys.argv[2] == "1", sys.argv[3]
# The file list shows the stick's names with ".ov1" in the order the folder lists them, as the
# device reads it; the selection starts at the first.
listed = [name for name in os.listdir(sys.argv[4]) if ".ov1" in name]
chosen = listed.index(sys.argv[5])
def press(number):
    print("wait 1500")
    print(f"tap-button {number}" if touch else f"button {number}")
print("wait 8000")  # the device comes up first
if len(listed) > 1:
    # Down to the list's end (button 4), then up to the package chosen (button 3).
    for _ in range(len(listed) - 1):
        press(4)
    for _ in range(len(listed) - 1 - chosen):
        press(3)
    print(f"run.sh: the file list shows {', '.join(listed)}; the person moves down to its end and up"
          f" to {sys.argv[5]}", file=sys.stderr)
press(2)          # the file list: play
press(3)          # confirm: install
if has_password:
    # The keypad: keys 1..9, 0 then Enter; button 4 moves on, button 2 takes the key.
    order = "1234567890"
    selected = 0
    print("wait 3000")
    for digit in password:
        target = order.index(digit)
        while selected != target:
            press(4); selected = (selected + 1) % 11
        press(2)
    while selected != 10:
        press(4); selected = (selected + 1) % 11
    press(2)
PY

# Which screen waited, and why, when a boot was stuck (the device waited for input the script
# does not give). The install log says how far an install came.
explain_stuck() {
  local name="$1" log="$DEVICE_ROOT/mnt/stick/install.log"
  if [ "$name" = boot-2 ]; then
    echo "  the waiting screen waited: the script presses its power-off button (button 1), and the" \
      "device did not take it"
  elif grep -q 'password protected' "$log" 2>/dev/null && ! grep -qE 'Password (accepted|rejected)' "$log"; then
    if [ "$has_password" -eq 0 ]; then
      echo "  the keypad waited for a password the script does not give: the package is password" \
        "protected; give its password with --password DIGITS"
    else
      echo "  the keypad waited for a password: it did not take all the keys the script pressed" \
        "(the digits of --password, then Enter)"
    fi
  elif [ -s "$log" ]; then
    echo "  the install screen waited after the install log's last line:" \
      "\"$(tail -n 1 "$log" | tr -d '\r')\""
  else
    echo "  the file list or its confirm screen waited: no install started; the script presses play" \
      "(button 2) on the file list, then install (button 3) on the confirm screen"
  fi
}

run_boot() {
  local name="$1" script_file="$2"
  echo
  echo "=== $name (device root $DEVICE_ROOT)"
  rm -rf "${DEVICE_ROOT:?}/tmp" "${DEVICE_ROOT:?}/dev"
  local frames_env=()
  if [ "$save_frames" -eq 1 ]; then
    mkdir -p "$frames/$name"
    frames_env=("DEVICE_FRAMES_DIR=$frames/$name")
  fi
  local status=0
  # A boot that waits for input the person will not give ends itself after a minute of device
  # time ("Simulated device: stuck: ..."); the time-out only catches a boot that hangs otherwise.
  env "${frames_env[@]}" DEVICE_INPUT_SCRIPT="$script_file" \
    timeout 600 build/bin/bootloader > "$DEVICE_ROOT/.host/$name.log" 2>&1 || status=$?
  grep -E '^Bootloader: |^Simulated device: |^bootloader: ' "$DEVICE_ROOT/.host/$name.log" | sed 's/^/  /'
  if [ "$status" -eq 124 ]; then
    echo "  the boot did not end within 600 s of real time"
  fi
  if [ "$status" -eq 3 ]; then
    explain_stuck "$name"
  fi
  if [ "$status" -ne 0 ]; then
    echo "  the bootloader ended with status $status; its output: $DEVICE_ROOT/.host/$name.log"
    [ "$status" -eq 3 ] && exit 3
    exit 1
  fi
}

run_boot boot-1 "$script"
# The install's result, as the bootloader printed it ("Bootloader: result 1 Success").
result_line="$(grep -m 1 '^Bootloader: result ' "$DEVICE_ROOT/.host/boot-1.log" || true)"

echo
echo "=== Install log (on the stick)"
sed 's/\r$//; s/^/  /' "$DEVICE_ROOT/mnt/stick/install.log" 2>/dev/null || echo "  (none)"
echo
echo "=== Installed files"
(cd "$DEVICE_ROOT/fs/etfs" && find . -type f ! -name 'bootCount.bin*' | sort | sed 's|^\./|  /fs/etfs/|')

if [ -f "$DEVICE_ROOT/.host/pic-flash.bin" ]; then
  echo
  echo "=== PIC flash ($DEVICE_ROOT/.host/pic-flash.bin)"
  python3 - "$DEVICE_ROOT/.host/pic-flash.bin" <<'PY'
import sys
flash = open(sys.argv[1], "rb").read()
used = [i for i in range(0x2400, len(flash)) if flash[i] != 0xFF]
if used:
    print("  application bytes programmed from 0x%04X to 0x%04X" % (used[0], used[-1]))
else:
    print("  application flash erased")
PY
fi

if [ -f "$DEVICE_ROOT/.host/bluetooth-firmware.bin" ]; then
  echo
  echo "=== Bluetooth module firmware ($DEVICE_ROOT/.host/bluetooth-firmware.bin)"
  echo "  $(wc -c < "$DEVICE_ROOT/.host/bluetooth-firmware.bin") bytes downloaded"
fi

# Boot 2: nothing on the stick; the person presses the power-off button on the waiting screen.
rm -f "$DEVICE_ROOT/mnt/stick/"*.ov1
idle="$DEVICE_ROOT/.host/person-idle.txt"
if [ "$use_touch" -eq 1 ]; then press=tap-button; else press=button; fi
printf 'wait 6000\n%s 1\n' "$press" > "$idle"  # button 1: power off
run_boot boot-2 "$idle"

echo
echo "=== Frames the panel showed"
if [ "$save_frames" -eq 1 ]; then
  for boot in boot-1 boot-2; do
    echo "  $frames/$boot: $(ls "$frames/$boot" | wc -l) PNG frames"
  done
else
  echo "  none saved (--no-frames)"
fi

# Last, the install's result: anything but success ends the run with status 4.
result_code="$(printf '%s\n' "$result_line" | awk '{ print $3 }')"
result_text="$(printf '%s\n' "$result_line" | cut -d' ' -f4-)"
if [ -z "$result_line" ]; then
  echo "run.sh: the install gave no result (no \"Bootloader: result\" line in $DEVICE_ROOT/.host/boot-1.log)"
  exit 4
fi
if [ "$result_code" != 1 ]; then
  echo "run.sh: the install ended with result $result_code \"$result_text\", not 1 \"Success\" (exit status 4)"
  exit 4
fi
