#!/usr/bin/env bash
# The live page in headless Chromium: boots the device with scripts/run.sh --live, then drives the
# page with puppeteer-core (live-page-test.mjs). Exit 77 (skipped) only when chromium cannot be
# installed. Arguments: the build folder, a work folder of this test's own.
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
root="$work/device"
out="$work/run-live.out"
rm -rf "$root"
DEVICE_ROOT= "$repo/scripts/run.sh" --live --time-scale 20 "$root" > "$out" 2>&1 &
live=$!
trap 'kill "$live" 2>/dev/null || true; wait "$live" 2>/dev/null || true' EXIT
address=""
for _ in $(seq 1 600); do
  address="$(grep -o 'http://127\.0\.0\.1:[0-9]*/[0-9a-f]*/' "$out" | head -n 1 || true)"
  [ -n "$address" ] && break
  kill -0 "$live" 2>/dev/null || { cat "$out"; exit 1; }
  sleep 0.1
done
if [ -z "$address" ]; then
  echo "scripts/run.sh --live printed no address:"; cat "$out"; exit 1
fi
NODE_PATH="$work/node_modules" timeout 180 node "$here/live-page-test.mjs" "$address" "$root" "$chromium" "$work/profile"
