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
  echo "Booting the simulated device in $DEVICE_ROOT"
  build/bin/bootloader
else
  echo "The bootloader program is not built yet: only the core services and the platform layer"
  echo "stand. Their tests run with scripts/test.sh."
fi
