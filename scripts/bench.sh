#!/usr/bin/env bash
# Runs every benchmark of the build and prints what each measured against its target.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
for bench in build/bin/*_bench; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  if ! "$bench" --benchmark_min_time=0.2 --benchmark_color=false > "build/$(basename "$bench").txt" 2>&1; then
    echo "   failed; see build/$(basename "$bench").txt"
    status=1
    continue
  fi
  # The figures with their targets, what a run could not measure, and the lines that give a figure's
  # parts; not the table of verdicts a benchmark ends with (its rows start with "|").
  sed 's/\x1b\[[0-9;]*m//g' "build/$(basename "$bench").txt" |
    grep -E 'ratio [0-9]|Peak memory|\(target|not measured|not counted|^Medians|^Floor|^System calls' |
    grep -v '^|' | sed 's/^/   /' || true
done
exit $status
