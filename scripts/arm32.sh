#!/usr/bin/env bash
# The 32-bit ARM (armhf) run, as scripts/test.sh --arm32 starts it: installs what it needs
# (scripts/setup-arm32.sh), cross-builds the tree into build-arm32/ with the ABI of Debian's armhf
# libraries (64-bit file offsets, 32-bit time_t) and runs every test under qemu-arm. Then two
# small builds of the code that must be right at the other widths too, which pass no off_t or
# time_t to those libraries: with 32-bit off_t, the device's default (build-arm32/off32/: the
# shared-data tests, the simulated physical memory's and the package tool's), and with 64-bit
# time_t (build-arm32/time64/: the shared lock's). Every test skipped under the emulator is
# listed with its reason. Exits non-zero on any failure.
#   ARM32_BUILD_DIR   another folder instead of build-arm32
#   ARM32_JOBS        build and test jobs (default: every core)
set -euo pipefail
cd "$(dirname "$0")/.."

folder="${ARM32_BUILD_DIR:-build-arm32}"
jobs="${ARM32_JOBS:-$(nproc)}"
started=$SECONDS

scripts/setup-arm32.sh "$folder"

# The tests skipped in the last ctest run of FOLDER, each with the reason it printed.
print_skipped() {
  awk '/^\[ RUN      \] /{test=$4} /: Skipped$/{getline reason; print "arm32: skipped " test ": " reason}
       /^[0-9]+\/[0-9]+ Testing: /{whole=$3} /^skipped: /{print "arm32: skipped " whole ": " substr($0, 10)}' \
    "$1/Testing/Temporary/LastTest.log"
}

# configure FOLDER OFF_T_BITS TIME_BITS [CMAKE OPTIONS...]
configure() {
  local where="$1" off="$2" time="$3"
  shift 3
  mkdir -p "$where"
  cmake -S . -B "$where" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/armhf-toolchain.cmake" -DARMHF_EXTRA_ROOT="$PWD/$folder/debs" \
    -DARMHF_OFF_T_BITS="$off" -DARMHF_TIME_BITS="$time" "$@" >"$where/configure.log" ||
    { cat "$where/configure.log"; return 1; }
}

# The whole tree with 64-bit file offsets: every test, under the emulator.
configure "$folder" 64 32
cmake --build "$folder" --parallel "$jobs"
echo "arm32: build took $((SECONDS - started)) s"
ctest --test-dir "$folder" --output-on-failure --parallel "$jobs" --timeout 1200
print_skipped "$folder"

# The shared-data tests again with 32-bit off_t, and the tests of the other code whose sizes
# and offsets pass through off_t: the simulated physical memory's registers above 2 GiB and the
# package tool's tar headers.
# Their device roots on a tmpfs: under qemu on a 64-bit kernel, readdir without 64-bit file
# offsets fails with EOVERFLOW on ext4's directory offsets (a 32-bit kernel gives small ones).
off32="$folder/off32"
roots="/dev/shm/arm32-off32-roots-$(printf '%s' "$PWD" | md5sum | cut -c1-12)"
trap 'rm -rf "$roots"' EXIT
configure "$off32" 32 32 -DTEST_ROOTS_DIR="$roots"
targets="$(sed -n 's/^add_device_test(\([a-z_]*\).*/\1/p' tests/shareddata/CMakeLists.txt) platform_tests package_tests"
# shellcheck disable=SC2086
cmake --build "$off32" --parallel "$jobs" --target $targets
ctest --test-dir "$off32" --output-on-failure --parallel "$jobs" --timeout 1200 -L '^shareddata$'
print_skipped "$off32"
ctest --test-dir "$off32" --output-on-failure --parallel "$jobs" --timeout 1200 \
  -R '^(PhysicalMemoryTest|PackageBuilderCli)\.'
print_skipped "$off32"

# The shared lock's tests with 64-bit time_t, whose timed waits hand the kernel a timespec.
time64="$folder/time64"
configure "$time64" 64 64
cmake --build "$time64" --parallel "$jobs" --target platform_tests
ctest --test-dir "$time64" --output-on-failure --parallel "$jobs" --timeout 1200 -R '^SharedLockTest\.'
print_skipped "$time64"

echo "arm32: build and tests took $((SECONDS - started)) s"
