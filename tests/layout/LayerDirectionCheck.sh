#!/usr/bin/env bash
# The layer-direction check itself: on a scratch copy of the tree's product folders it passes, and
# each fault planted into a fresh copy fails it with its own line: an include that points up, a
# link that points up, and an allow-list entry (of includes, of links) that the tree no longer
# needs.
# Usage: LayerDirectionCheck.sh <source top>
set -uo pipefail
top=$1
source "$top/tests/support/ScriptChecks.sh"
check="$top/tests/layout/LayerDirection.sh"

# A fresh scratch tree: the product folders' sources and build lists, the shared shell helpers,
# and a build folder holding one source the build wrote.
fresh_tree() {
  rm -rf "$work/tree" "$work/build"
  mkdir -p "$work/tree/tests/support" "$work/tree/fuzz" "$work/tree/bench" "$work/build/CoreSystem"
  (cd "$top" && find CoreSystem bootloader platform radio tools -type f \
     \( -name '*.cpp' -o -name '*.h' -o -name '*.cc' -o -name '*.c' -o -name '*.hpp' -o -name '*.in' \
        -o -name CMakeLists.txt \) -print0 | xargs -0 cp --parents -t "$work/tree")
  cp "$top/tests/support/ScriptChecks.sh" "$work/tree/tests/support/"
  printf '#include "platform/DeviceFiles.h"\n' > "$work/build/CoreSystem/Written.cpp"
}

# run_check NAME EXPECTED_STATUS TEXT...: runs the check on the scratch tree; its status must be
# the one expected, and each text must be in what it said.
run_check() {
  local name=$1 expected=$2 output status text
  shift 2
  output="$(timeout 120 bash "$check" "$work/tree" "$work/build" 2>&1)"; status=$?
  if [ "$status" -eq 124 ]; then
    fail "$name: the check did not end within 120 s"
    return
  fi
  if [ "$status" -ne "$expected" ]; then
    fail "$name: status $status, not $expected: $output"
    return
  fi
  for text in "$@"; do
    [[ "$output" == *"$text"* ]] || fail "$name: no line with \"$text\" in: $output"
  done
}

fresh_tree
run_check "the tree as it is" 0 "each pointing down"

# CoreSystem/ reaching up into radio/.
fresh_tree
radio_header="$(cd "$work/tree" && ls radio/*.h | head -n 1)"
printf '#include "%s"\n' "$radio_header" >> "$work/tree/CoreSystem/CRC32.cpp"
run_check "an upward include" 1 "CoreSystem/CRC32.cpp:" "includes \"$radio_header\": CoreSystem reaches only CoreSystem platform"

# The core services library linking the receiver driver's.
fresh_tree
radio_target="$(sed -n 's/^[[:space:]]*add_library(\([A-Za-z0-9_]*\).*/\1/p' "$work/tree/radio/CMakeLists.txt" | head -n 1)"
printf 'target_link_libraries(coresystem PRIVATE %s)\n' "$radio_target" >> "$work/tree/CoreSystem/CMakeLists.txt"
run_check "an upward link" 1 "CoreSystem/CMakeLists.txt: coresystem links $radio_target (radio): CoreSystem reaches only CoreSystem platform"

# An allow-listed includer of the simulated device that no longer includes it.
fresh_tree
sed -i '/#include "platform\/simulation\//d' "$work/tree/tools/factory-data/FactoryDataCommand.cpp"
run_check "a stale include entry" 1 \
  "allow-list names tools/factory-data/FactoryDataCommand.cpp, which includes nothing of platform/simulation/"

# An allow-listed linker of the simulated device that no longer links it.
fresh_tree
sed -i 's/\(target_link_libraries(factorydatacommand[^)]*\)\bsimulation\b/\1/' "$work/tree/tools/factory-data/CMakeLists.txt"
run_check "a stale link entry" 1 "allow-list names the target factorydatacommand, which links nothing of platform/simulation/"

exit $((failures > 0))
