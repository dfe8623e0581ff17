#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/, one per reader of outside input) with clang into
# build-fuzz/ and runs one target or all of them, each for the time given:
#
#   scripts/fuzz.sh [TARGET|all] [SECONDS]      default: all, 60 seconds each
#
# - Corpus: build-fuzz/corpus/<target>/, kept from run to run; the seeds are made afresh from the
#   tests' fixtures on every run (build-fuzz/seeds/<target>/) and read beside it.
# - Findings (crash, time-out, leak, out-of-memory inputs): build-fuzz/findings/<target>/, the
#   run's output in build-fuzz/fuzz-logs/<target>.log. The script ends with status 1 when any run
#   found something, and prints target, time, executions and findings of each run. Inputs slower
#   than 10 s are kept there too (slow-unit-*) and reported, but fail nothing: a time-out does.
# - FUZZ_JOBS targets run at once (default 4), each under nice; FUZZ_FLAGS adds libFuzzer flags
#   (e.g. FUZZ_FLAGS=-only_ascii=1).
#
# Reproduce a finding: build-fuzz/fuzz/fuzz_<target> build-fuzz/findings/<target>/<file>
# (FUZZ_VERBOSE=1 keeps the reader's standard output).
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:-all}
seconds=${2:-60}
build=build-fuzz
jobs=${FUZZ_JOBS:-4}
# The targets' scratch devices: in memory where the host has a tmpfs (the readers' file writes and
# syncs cost nothing there), else in the build folder. Each run's folder goes when it ends.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  scratch_base=/dev/shm/fuzz-scratch-$$
else
  scratch_base=$PWD/$build/scratch
fi
trap 'rm -rf "$scratch_base"' EXIT

if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "fuzz: SECONDS must be a whole number above 0, not \"$seconds\"" >&2
  exit 2
fi

scripts/setup.sh
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ=ON \
    -DBUILD_TESTING=OFF
fi
cmake --build "$build" --target fuzzers --parallel "${FUZZ_BUILD_JOBS:-4}"

rm -rf "$build/seeds"
mkdir -p "$scratch_base"
TMPDIR="$scratch_base" "$build/fuzz/fuzz_seeds" "$PWD/$build/seeds"

if [ "$target" = all ]; then
  targets=$(find "$build/fuzz" -maxdepth 1 -type f -name 'fuzz_*' ! -name fuzz_seeds -printf '%f\n' |
            sed 's/^fuzz_//' | sort)
elif [ -x "$build/fuzz/fuzz_$target" ] && [ "$target" != seeds ]; then
  targets=$target
else
  echo "fuzz: no target \"$target\"; the targets are:" >&2
  find "$build/fuzz" -maxdepth 1 -type f -name 'fuzz_*' ! -name fuzz_seeds -printf '  %f\n' | sed 's/fuzz_//' >&2
  exit 2
fi

# The largest input each target is given; others take libFuzzer's choice from their corpus.
max_len() {
  case "$1" in
    archive) echo 65536 ;;
    nm_frames) echo 24576 ;;
    package) echo 16384 ;;
    *) echo "" ;;
  esac
}

run_one() {
  local name=$1
  local corpus="$build/corpus/$name" findings="$build/findings/$name" scratch="$scratch_base/$name"
  local log="$build/fuzz-logs/$name.log"
  # A target the seed tool makes nothing for starts from an empty seed folder.
  mkdir -p "$corpus" "$findings" "$scratch" "$build/fuzz-logs" "$build/seeds/$name"
  local flags=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1
               -artifact_prefix="$findings/")
  [ -f "fuzz/dict/$name.dict" ] && flags+=(-dict="fuzz/dict/$name.dict")
  local length
  length=$(max_len "$name")
  [ -n "$length" ] && flags+=(-max_len="$length")
  local before slowBefore
  before=$(find "$findings" -type f ! -name 'slow-unit-*' | wc -l)
  slowBefore=$(find "$findings" -type f -name 'slow-unit-*' | wc -l)
  local status=0
  # shellcheck disable=SC2086
  TMPDIR="$scratch" nice "$build/fuzz/fuzz_$name" "${flags[@]}" ${FUZZ_FLAGS:-} "$corpus" "$build/seeds/$name" \
    >"$log" 2>&1 || status=$?
  rm -rf "$scratch"
  local found slow
  found=$(( $(find "$findings" -type f ! -name 'slow-unit-*' | wc -l) - before ))
  slow=$(( $(find "$findings" -type f -name 'slow-unit-*' | wc -l) - slowBefore ))
  local runs rate
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  printf '%-16s %6ss %12s execs %8s/s  %s finding(s)%s%s\n' "$name" "$seconds" "${runs:-?}" "${rate:-?}" "$found" \
    "$([ "$slow" -gt 0 ] && echo ", $slow slow input(s) kept")" "$([ "$status" -ne 0 ] && echo "  status $status, see $log")"
  [ "$status" -eq 0 ] && [ "$found" -eq 0 ]
}

echo "fuzz: $(echo "$targets" | wc -w) target(s), ${seconds} s each, $jobs at once"
failed=0
running=0
for name in $targets; do
  run_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done

if [ "$failed" -ne 0 ]; then
  echo "fuzz: findings in $build/findings/ (reproduce: $build/fuzz/fuzz_<target> <file>)"
  exit 1
fi
echo "fuzz: no findings"
