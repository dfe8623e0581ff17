#!/usr/bin/env bash
# Sets up, builds and runs the main job on a simulated device.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel

root="${1:-build/device}"
mkdir -p "$root"
export DEVICE_ROOT
DEVICE_ROOT="$(cd "$root" && pwd)"

if [ -x build/bin/bootloader ]; then
  # A power-on: the RAM folder and the device nodes of the last run do not survive it.
  rm -rf "$DEVICE_ROOT/tmp" "$DEVICE_ROOT/dev"
  echo "Booting the simulated device in $DEVICE_ROOT"
  log="$DEVICE_ROOT/.host/bootloader.log"
  mkdir -p "$(dirname "$log")"
  build/bin/bootloader | tee "$log"
  echo
  echo "Start-up timing:"
  grep -E '^Bootloader: .* at [0-9]+ milliseconds$' "$log" || echo "  (no timing lines)"
  echo "Commands run: $DEVICE_ROOT/.host/commands.log"
else
  echo "The bootloader program is not built yet: only the core services and the platform layer"
  echo "stand. Their tests run with scripts/test.sh."
fi
