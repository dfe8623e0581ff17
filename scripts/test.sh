#!/usr/bin/env bash
# Sets up, builds into build/ and runs every test. Exits non-zero on any failure.
#   scripts/test.sh              the normal build, every test, then the benchmarks, with a short
#                                summary (the full logs in build/test-logs/; a failing step's or
#                                test's output is shown in full)
#   scripts/test.sh --sanitize   everything built into build-sanitize/ with AddressSanitizer and
#                                UndefinedBehaviorSanitizer, and with plain char unsigned as on
#                                the device, and every test run that way; no measurements
#                                (SANITIZE_BUILD_DIR names another folder)
#   scripts/test.sh --tsan       the tests of the code with threads of its own (the receiver
#                                driver and its RDS thread, the device root read while it is set,
#                                the live page's server taking power-ons at once, the gzip
#                                reader's members decoded on threads and its fill thread)
#                                built with ThreadSanitizer into build-tsan/ and run there
#   scripts/test.sh --arm32      everything cross-built for 32-bit ARM into build-arm32/ and
#                                every test run under qemu-arm (scripts/arm32.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=0
case "${1:-}" in
  "") ;;
  --sanitize) sanitize=1 ;;
  --tsan) sanitize=2 ;;
  --arm32) exec scripts/arm32.sh ;;
  -h|--help) echo "Usage: scripts/test.sh [--sanitize|--tsan|--arm32]"; exit 0 ;;
  *) echo "test.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
esac

scripts/setup.sh

if [ "$sanitize" -eq 0 ]; then
  # A short summary: one line per step and per test program; the steps' full output goes to
  # build/test-logs/ and is shown only for a step that fails (for tests: the failing tests').
  jobs="$(nproc)"
  logs="$PWD/build/test-logs"
  mkdir -p "$logs"
  step() {
    local name="$1" log="$logs/$1.log" started=$SECONDS
    shift
    if ! "$@" > "$log" 2>&1; then
      echo "test.sh: $name FAILED after $((SECONDS - started)) s; its output ($log):"
      cat "$log"
      exit 1
    fi
    echo "test.sh: $name ok ($((SECONDS - started)) s)"
  }
  step configure cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  step build cmake --build build --parallel "$jobs"

  started=$SECONDS
  rm -f "$logs/tests.xml"
  ctest_status=0
  ctest --test-dir build --parallel "$jobs" --timeout 600 --output-junit "$logs/tests.xml" \
    --test-output-size-failed 67108864 > "$logs/tests.log" 2>&1 || ctest_status=$?
  ctest --test-dir build --show-only=json-v1 > "$logs/tests.json" 2>/dev/null || true
  echo "test.sh: tests ($((SECONDS - started)) s, $jobs at once; full log $logs/tests.log):"
  if [ ! -s "$logs/tests.xml" ]; then
    echo "test.sh: ctest wrote no results; its output:"
    cat "$logs/tests.log"
    exit 1
  fi
  summary_status=0
  python3 scripts/test-summary.py tests "$logs/tests.xml" "$logs/tests.json" "$logs/tests.log" \
    > "$logs/tests.summary" ||
    summary_status=$?
  cat "$logs/tests.summary"
  if [ "$ctest_status" -ne 0 ] || [ "$summary_status" -ne 0 ]; then
    exit 1
  fi

  # The benchmarks measure against their targets; a missed target is reported, not a failure.
  started=$SECONDS
  bench_status=0
  scripts/bench.sh > "$logs/bench.log" 2>&1 || bench_status=$?
  echo "test.sh: benchmarks ($((SECONDS - started)) s; full log $logs/bench.log):"
  python3 scripts/test-summary.py bench "$logs/bench.log"
  if [ "$bench_status" -ne 0 ]; then
    echo "test.sh: a benchmark program failed; its output:"
    cat "$logs/bench.log"
    exit 1
  fi
  # The closing line, once more at the end.
  tail -n 1 "$logs/tests.summary"
  exit 0
fi

if [ "$sanitize" -eq 2 ]; then
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTSAN=ON
  cmake --build build-tsan --parallel --target radio_tests platform_tests live_tests archive_tests package_tests
  build-tsan/tests/radio_tests --gtest_brief=1
  build-tsan/tests/archive_tests --gtest_brief=1 --gtest_filter='GzipReaderTest.*:ArchiveDecoderTest.*:ArchiveExtractTest.*'
  build-tsan/tests/package_tests --gtest_brief=1 --gtest_filter='ParallelGzipTest.*'
  build-tsan/tests/platform_tests --gtest_brief=1 --gtest_filter='DeviceRootTest.*'
  build-tsan/tests/live_tests --gtest_brief=1 --gtest_filter='LiveServerTest.TwoPowerOnsAtOnceStartOneBoot'
  exit 0
fi

# Every sanitized program stops at its first finding, with a stack trace; leaks are reported
# when a program exits. The test discovery of the build runs the test programs too, so these
# hold for the build as well as for the tests. The programs the tests start (the bootloader,
# ov1pack) inherit them.
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/scripts/ubsan.supp"

folder="${SANITIZE_BUILD_DIR:-build-sanitize}"
started=$SECONDS
cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=ON -DUNSIGNED_CHAR=ON
cmake --build "$folder" --parallel
echo "test.sh: sanitized build took $((SECONDS - started)) s"

ctest --test-dir "$folder" --output-on-failure --parallel "$(nproc)" --timeout 1200
