#!/usr/bin/env bash
# The live page in headless Chromium: boots three devices with scripts/run.sh --live (the
# demonstration package; a password-protected package; two packages on one stick), then drives
# their pages with puppeteer-core (live-page-test.mjs), one after another in one browser. Exit 77
# (skipped) only when chromium cannot be installed. Arguments: the build folder, a work folder of
# this test's own.
set -euo pipefail
build="$1"
work="$2"
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../../.." && pwd)"
chromium=/usr/bin/chromium
if [ ! -x "$chromium" ]; then
  "$repo/scripts/setup.sh" >/dev/null 2>&1 || true
fi
if [ ! -x "$chromium" ]; then
  echo "live browser test skipped: chromium is not installed and scripts/setup.sh could not install it"
  exit 77
fi
mkdir -p "$work"
# puppeteer-core from npm, as locked; it downloads no browser.
if ! cmp -s "$here/package-lock.json" "$work/package-lock.json" || [ ! -d "$work/node_modules/puppeteer-core" ]; then
  cp "$here/package.json" "$here/package-lock.json" "$work/"
  (cd "$work" && npm ci --no-audit --no-fund --loglevel=error)
fi

# The packages: one protected by the password 12, and two that each install one file of their
# own name into /fs/etfs/os/bin/.
packages="$work/packages"
rm -rf "$packages"
mkdir -p "$packages/first/bin" "$packages/second/bin" "$packages/small/app" "$packages/large/bin"
: > "$packages/empty"
echo first > "$packages/first/bin/first.txt"
echo second > "$packages/second/bin/second.txt"
# A large package (an application, then an OS of 120 MiB that does not compress): its upload
# takes long enough to watch, and so does its install, which the stick is pulled from.
echo small > "$packages/small/app/small.txt"
head -c $((120 << 20)) /dev/urandom > "$packages/large/bin/large.bin"
# They are made, once the first device is up, with the ov1pack of the build scripts/run.sh boots
# (it builds into build/): each build folder signs with a development key of its own, so a package
# from another build folder (the sanitized one) would not open on that device.
make_packages() {
  local pack="$repo/build/bin/ov1pack"
  "$pack" create -o "$packages/locked.ov1" --password 12 --file 12:1:0:"$packages/empty" > /dev/null
  "$pack" create -o "$packages/first.ov1" --folder 3:1:0:"$packages/first" > /dev/null
  "$pack" create -o "$packages/second.ov1" --folder 3:1:0:"$packages/second" > /dev/null
  "$pack" create -o "$packages/large.ov1" --folder 4:1:0:"$packages/small" --folder 3:1:0:"$packages/large" > /dev/null
}

lives=()
stop_all() {
  for pid in "${lives[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${lives[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_all EXIT
# One device: NAME, then run.sh's options. Started one after another, as each builds first.
devices=()
start_device() {
  local name="$1"
  shift
  local root="$work/device-$name" out="$work/run-live-$name.out"
  rm -rf "$root"
  DEVICE_ROOT= "$repo/scripts/run.sh" --live --time-scale 20 "$@" "$root" > "$out" 2>&1 &
  local live=$!
  lives+=("$live")
  local address=""
  for _ in $(seq 1 600); do
    address="$(grep -o 'http://127\.0\.0\.1:[0-9]*/[0-9a-f]*/' "$out" | head -n 1 || true)"
    [ -n "$address" ] && break
    kill -0 "$live" 2>/dev/null || { echo "scripts/run.sh --live ($name) ended:"; cat "$out"; exit 1; }
    sleep 0.1
  done
  if [ -z "$address" ]; then
    echo "scripts/run.sh --live ($name) printed no address in 60 s:"; cat "$out"; exit 1
  fi
  devices+=("$name" "$address" "$root")
  # The live program's process (run.sh became it), for the scenario that ends it.
  echo "$live" > "$root.pid"
}
echo "$(date +%T) starting devices"
start_device install
make_packages
start_device password --package "$packages/locked.ov1"
start_device pair --package "$packages/first.ov1" --package "$packages/second.ov1"
start_device stick

echo "$(date +%T) devices up"
NODE_PATH="$work/node_modules" timeout 300 node "$here/live-page-test.mjs" "$chromium" "$work/profile" "$packages" "${devices[@]}"
