#!/usr/bin/env bash
# The main job: sets up and builds, then boots a simulated device twice.
#   Boot 1: a demonstration package (or your own) lies on the USB stick; the device finds it,
#           shows the file list, installs it when the scripted person confirms, and shuts down.
#   Boot 2: the same device with no package shows the waiting screen; the person presses the
#           power-off button.
# Afterwards it prints the result, the install log, the installed files and where the frames
# the panel showed were saved (one PNG per posted frame).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'USAGE'
Usage: scripts/run.sh [OPTIONS] [DEVICE_ROOT]

  DEVICE_ROOT          the folder that stands for the device's "/" (default: build/device);
                       it is made afresh
  --display-type N     the factory display code (default 1: 800x480 with side buttons)
  --rotation DEG       the panel's rotation from its screen-info file: 0, 90, 180 or 270
  --package FILE       install your own .ov1 package instead of the demonstration one
  --password TEXT      the password to type on the keypad, for a protected package
  --touch              confirm with touches on the panel instead of the front keys
  --time-scale N       device time runs N times faster than real time (default 20)
  -h, --help           this text

Environment: DEVICE_ROOT, DISPLAY_TYPE, ROTATION, PACKAGE, TIME_SCALE stand for the options.
USAGE
}

root="${DEVICE_ROOT:-build/device}"
display_type="${DISPLAY_TYPE:-1}"
rotation="${ROTATION:-0}"
package="${PACKAGE:-}"
password=""
use_touch=0
time_scale="${TIME_SCALE:-20}"
while [ $# -gt 0 ]; do
  case "$1" in
    --display-type) display_type="$2"; shift 2 ;;
    --rotation) rotation="$2"; shift 2 ;;
    --package) package="$2"; shift 2 ;;
    --password) password="$2"; shift 2 ;;
    --touch) use_touch=1; shift ;;
    --time-scale) time_scale="$2"; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "run.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) root="$1"; shift ;;
  esac
done
case "$rotation" in 0|90|180|270) ;; *) echo "run.sh: rotation must be 0, 90, 180 or 270" >&2; exit 2 ;; esac
if [ -n "$package" ] && [ ! -f "$package" ]; then echo "run.sh: no package $package" >&2; exit 2; fi

scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel

python3 - "$display_type" <<'PY' >/dev/null || { echo "run.sh: display type must be a number" >&2; exit 2; }
import sys; int(sys.argv[1])
PY
rm -rf "$root"
mkdir -p "$root"
export DEVICE_ROOT
DEVICE_ROOT="$(cd "$root" && pwd)"
export DEVICE_TIME_SCALE="$time_scale"
frames="$DEVICE_ROOT/.host/frames"

# The panel that belongs to the display type.
case "$display_type" in
  10) panel=1280x480 ;; 11) panel=1280x768 ;; 17) panel=1280x800 ;; 14) panel=640x516 ;; *) panel=800x480 ;;
esac
export DEVICE_DISPLAY_SIZE="$panel"

# A device fresh from the factory: identity, a flash with its base folder, the screen-info file.
build/bin/factory-data --root "$DEVICE_ROOT" reset "display-code=$display_type" >/dev/null
mkdir -p "$DEVICE_ROOT/fs/etfs/config/config0/BootLogo" "$DEVICE_ROOT/mnt/stick"
python3 - "$rotation" "$DEVICE_ROOT/fs/etfs/config/config0/BootLogo/screenInfo" <<'PY'
import struct, sys
open(sys.argv[2], "wb").write(struct.pack("<iii", int(sys.argv[1]), 0, 0))
PY

# The package on the stick.
if [ -z "$package" ]; then
  demo="build/demo"
  rm -rf "$demo"
  mkdir -p "$demo/app/app/bin" "$demo/config/config/current" "$demo/os/bin"
  printf '#!/bin/sh\necho "hello from the installed application"\n' > "$demo/app/app/bin/hello"
  printf 'volume=7\nbrightness=80\n' > "$demo/config/config/current/settings.txt"
  printf 'a demonstration operating-system file\n' > "$demo/os/bin/README"
  : > "$demo/begin"
  package="$demo/demo.ov1"
  build/bin/ov1pack create -o "$package" --family 1 \
    --file 1:1:0:"$demo/begin" \
    --folder 3:0x00010001:0:"$demo/os" \
    --folder 4:0x00020003:0:"$demo/app" \
    --folder 5:0x00010000:0:"$demo/config" \
    --file 12:1:0:"$demo/begin" >/dev/null
fi
cp "$package" "$DEVICE_ROOT/mnt/stick/$(basename "$package")"

# The person at the panel: select, confirm (and type the password when asked).
script="$DEVICE_ROOT/.host/person.txt"
mkdir -p "$(dirname "$script")"
python3 - "$display_type" "$rotation" "$use_touch" "$password" > "$script" <<'PY'
import sys
display, rotation, touch, password = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3] == "1", sys.argv[4]
# Layout buttons: (x, y, key) for buttons 1..5.
side = [(0, 20, 32), (740, 20, 8192), (740, 255, 1024), (740, 160, 2048), (0, 255, 4)]
layouts = {1: side, 13: side, 15: side,
           2: [(0, 20, 64), (740, 65, 4096), (740, 280, 1024), (740, 175, 2048), (0, 280, 4)],
           3: [(70, 20, 1), (370, 20, 4), (520, 20, 8), (670, 20, 16), (220, 20, 2)],
           16: [(70, 20, 1), (370, 20, 4), (520, 20, 8), (670, 20, 16), (220, 20, 2)],
           12: [(30, 20, 1), (375, 20, 8), (587, 20, 32), (710, 20, 64), (252, 20, 4)],
           14: [(70, 20, 32), (490, 20, 8192), (520, 255, 1024), (520, 160, 2048), (70, 255, 4)]}
for wide in (10, 11, 17):
    layouts[wide] = [(0, 20, 64), (1220, 65, 4096), (1220, 280, 1024), (1220, 175, 2048), (0, 280, 0)]
buttons = layouts.get(display, layouts[1])
def press(number):
    x, y, key = buttons[number - 1]
    print("wait 1500")
    print(f"tap {x + 30} {y + 30}" if touch or key == 0 else f"key {key}")
print("wait 8000")  # the device comes up first
press(2)          # the file list: play
press(3)          # confirm: install
if password:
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

run_boot() {
  local name="$1" script_file="$2"
  echo
  echo "=== $name (device root $DEVICE_ROOT)"
  rm -rf "$DEVICE_ROOT/tmp" "$DEVICE_ROOT/dev"
  mkdir -p "$frames/$name"
  local status=0
  DEVICE_FRAMES_DIR="$frames/$name" DEVICE_INPUT_SCRIPT="$script_file" \
    timeout 600 build/bin/bootloader > "$DEVICE_ROOT/.host/$name.log" 2>&1 || status=$?
  grep -E '^Bootloader: |^Simulated device: ' "$DEVICE_ROOT/.host/$name.log" | sed 's/^/  /'
  if [ "$status" -ne 0 ]; then
    echo "  the bootloader ended with status $status; its output: $DEVICE_ROOT/.host/$name.log"
    return 1
  fi
}

run_boot boot-1 "$script"

echo
echo "=== Install log (on the stick)"
sed 's/\r$//; s/^/  /' "$DEVICE_ROOT/mnt/stick/install.log" 2>/dev/null || echo "  (none)"
echo
echo "=== Installed files"
(cd "$DEVICE_ROOT/fs/etfs" && find . -type f ! -name 'bootCount.bin*' | sort | sed 's|^\./|  /fs/etfs/|')

# Boot 2: nothing on the stick; the person presses the power-off button on the waiting screen.
rm -f "$DEVICE_ROOT/mnt/stick/"*.ov1
idle="$DEVICE_ROOT/.host/person-idle.txt"
python3 - "$display_type" "$use_touch" > "$idle" <<'PY'
import sys
display, touch = int(sys.argv[1]), sys.argv[2] == "1"
first = {2: (0, 20, 64), 3: (70, 20, 1), 16: (70, 20, 1), 12: (30, 20, 1), 10: (0, 20, 64), 11: (0, 20, 64),
         17: (0, 20, 64), 14: (70, 20, 32)}.get(display, (0, 20, 32))
print("wait 6000")
print(f"tap {first[0] + 30} {first[1] + 30}" if touch else f"key {first[2]}")
PY
run_boot boot-2 "$idle"

echo
echo "=== Frames the panel showed"
for boot in boot-1 boot-2; do
  echo "  $frames/$boot: $(ls "$frames/$boot" | wc -l) PNG frames"
done
