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
  --display-type N     the factory display code (default 1: 800x480 with side buttons): 1, 2,
                       3, 12 or 16 (800x480), 10 (1280x480), 11 (1280x768) or 17 (1280x800);
                       the bootloader runs as an M2 device, which shows every other code
                       (13 to 15 among them) with no buttons at all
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
# Only display codes the M2 device gives a layout with buttons: start-up always sets the family to
# M2, which maps codes 13 to 15 (and codes without a layout) to the layout without buttons, where
# the person could never press anything.
case "$display_type" in
  1|2|3|10|11|12|16|17) ;;
  *) echo "run.sh: display type $display_type has no buttons on the M2 device the bootloader runs as;" \
       "use 1, 2, 3, 10, 11, 12, 16 or 17" >&2; exit 2 ;;
esac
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
  10) panel=1280x480 ;; 11) panel=1280x768 ;; 17) panel=1280x800 ;; *) panel=800x480 ;;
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
  # The configuration component replaces the whole configuration folder: it carries the panel's
  # screen-info file, so the rotation holds on the next boot.
  mkdir -p "$demo/config/config/config0/BootLogo"
  cp "$DEVICE_ROOT/fs/etfs/config/config0/BootLogo/screenInfo" "$demo/config/config/config0/BootLogo/screenInfo"
  printf 'a demonstration operating-system file\n' > "$demo/os/bin/README"
  : > "$demo/begin"
  # Firmware for the PIC microcontroller: an Intel HEX image of 1.5 KiB of application code.
  python3 - "$demo/pic.hex" <<'PY'
import sys
def record(kind, address, data):
    body = bytes([len(data), address >> 8, address & 0xFF, kind]) + data
    return ":" + body.hex().upper() + "%02X" % (-sum(body) & 0xFF) + "\r\n"
lines = [record(4, 0, b"\x00\x00")]
for address in range(0x2400, 0x2A00, 16):
    lines.append(record(0, address, bytes((address + i * 7) & 0xFF for i in range(16))))
lines.append(record(1, 0, b""))
open(sys.argv[1], "w", newline="").write("".join(lines))
PY
  # Firmware for the Bluetooth module: a DFU file whose body names build 1300.
  python3 - "$demo/bluetooth.dfu" <<'PY'
import struct, sys, zlib
info = b"demonstration firmware build 1300".ljust(57, b"\0")
body = b"CSR-dfu2" + bytes(8) + info + bytes((i * 7) & 0xFF for i in range(4000))
suffix = struct.pack("<HHHH", 0x0100, 0x0001, 0x0A12, 0x0100) + b"UFD" + bytes([16])
crc = ~zlib.crc32(body + suffix) & 0xFFFFFFFF
open(sys.argv[1], "wb").write(body + suffix + struct.pack("<I", crc))
PY
  package="$demo/demo.ov1"
  build/bin/ov1pack create -o "$package" --family 1 \
    --file 1:1:0:"$demo/begin" \
    --folder 3:0x00010001:0:"$demo/os" \
    --folder 4:0x00020003:0:"$demo/app" \
    --folder 5:0x00010000:0:"$demo/config" \
    --file 7:0x00010002:0:"$demo/pic.hex" \
    --file 6:1300:0:"$demo/bluetooth.dfu" \
    --file 12:1:0:"$demo/begin" >/dev/null
fi
cp "$package" "$DEVICE_ROOT/mnt/stick/$(basename "$package")"

# The person at the panel: select, confirm (and type the password when asked).
script="$DEVICE_ROOT/.host/person.txt"
mkdir -p "$(dirname "$script")"
# Buttons go by their layout number: the bootloader finds them on the display it shows (the
# front key, or a tap where no key stands for the button), and each press waits until the UI has
# taken the one before.
python3 - "$use_touch" "$password" > "$script" <<'PY'
import sys
touch, password = sys.argv[1] == "1", sys.argv[2]
def press(number):
    print("wait 1500")
    print(f"tap-button {number}" if touch else f"button {number}")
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
  # A boot that waits for input the person will not give ends itself after a minute of device
  # time ("Simulated device: stuck: ..."); the time-out only catches a boot that hangs otherwise.
  DEVICE_FRAMES_DIR="$frames/$name" DEVICE_INPUT_SCRIPT="$script_file" \
    timeout 600 build/bin/bootloader > "$DEVICE_ROOT/.host/$name.log" 2>&1 || status=$?
  grep -E '^Bootloader: |^Simulated device: |^bootloader: ' "$DEVICE_ROOT/.host/$name.log" | sed 's/^/  /'
  if [ "$status" -eq 124 ]; then
    echo "  the boot did not end within 600 s of real time"
  fi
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
for boot in boot-1 boot-2; do
  echo "  $frames/$boot: $(ls "$frames/$boot" | wc -l) PNG frames"
done
