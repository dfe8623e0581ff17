#!/usr/bin/env bash
# The layers of the tree point down only. From the bottom:
#   platform/             our stand-in for the device's system (platform/simulation/ is the
#                         simulated device behind it)
#   CoreSystem/           the core services, with ProtoBuffer/ and SharedData/
#   radio/                the receiver driver, over the core services
#   bootloader/           the bootloader application
#   tools/                the host programs
# A source includes headers of its own layer and of the layers below it, never above; product code
# (every folder but tests/, fuzz/ and bench/) never includes tests/, fuzz/ or bench/. The simulated
# device is put in place of the hardware by the program's main alone, and by the tools that
# simulate a device: no other product source includes platform/simulation/ (allow-list below).
# Looked at: quoted and angle-bracket includes that name a header of the tree, in the tree's C and
# C++ sources, the templates the build configures sources from (*.cpp.in, ...) and the sources the
# build wrote below the build folder. The libraries and programs of the product folders' build
# lists link the same way: a target links only targets of its own layer and the layers below, and
# only the allow-listed ones link the simulated device.
# Usage: LayerDirection.sh <source top> <build top>
set -uo pipefail
top=$1
build=$2
cd "$top" || exit 2
source "$top/tests/support/ScriptChecks.sh"

# Fails for each allow-list entry ("name|reason") the tree no longer needs: a stale entry hides
# nothing, but says something that is no longer so. stale_entries LIST SEEN PREFIX VERB
stale_entries() {
  local -n list=$1 seen=$2
  local entry
  for entry in "${list[@]}"; do
    if [ -z "${seen[${entry%%|*}]:-}" ]; then
      fail "allow-list names $3${entry%%|*}, which $4 nothing of platform/simulation/"
    fi
  done
}

# layer|the layers its sources include and its targets link
layers=(
  "platform|platform"
  "simulation|simulation platform"
  "CoreSystem|CoreSystem platform"
  "radio|radio CoreSystem platform"
  "bootloader|bootloader radio CoreSystem platform"
  "tools|tools bootloader radio CoreSystem platform"
)

# Sources outside platform/simulation/ that include it: source|why
simulation_includers=(
  "bootloader/main.cpp|the program's main puts the simulated device in place of the hardware"
  "tools/live/LiveDevice.cpp|the live program boots the simulated device, feeds its touch screen and keys and takes its frames"
  "tools/live/UsbStick.cpp|the live program puts packages on the simulated device's USB stick"
  "tools/factory-data/FactoryDataCommand.cpp|the factory-data program writes the simulated device's factory data"
)
# Targets of the product folders that link the simulated device: target|why
simulation_linkers=(
  "bootloader|the program's main puts the simulated device in place of the hardware"
  "livedevice|the live program's device is the simulated one"
  "factorydatacommand|the factory-data program writes the simulated device's factory data"
)

# Sets layer to the layer of a path from the top of the tree: a product layer, "other" for tests/,
# fuzz/ and bench/, or "" for a path outside the tree's folders. No subshell: it runs per include.
layer_of() {
  case $1 in
    platform/simulation/*) layer=simulation ;;
    platform/*) layer=platform ;;
    CoreSystem/*) layer=CoreSystem ;;
    radio/*) layer=radio ;;
    bootloader/*) layer=bootloader ;;
    tools/*) layer=tools ;;
    tests/*|fuzz/*|bench/*) layer=other ;;
    *) layer= ;;
  esac
}

declare -A reaches=()
for entry in "${layers[@]}"; do
  reaches[${entry%%|*}]=" ${entry#*|} "
done

# Sets why to the reason one layer may not reach another (by include or by link), or to nothing
# when it may. A listed source or target reaches platform/simulation/.
refusal() {
  local from=$1 to=$2 listed_here=$3
  why=
  if [ "$from" = other ]; then
    return
  fi
  if [ "$to" = other ]; then
    why="product code never reaches tests/, fuzz/ or bench/"
  elif [ "$to" = simulation ] && [ "$from" != simulation ]; then
    if [ "$listed_here" != yes ]; then
      why="only the program's main and the tools that simulate a device reach platform/simulation/"
    fi
  elif [[ ${reaches[$from]} != *" $to "* ]]; then
    why="$from reaches only${reaches[$from]% }"
  fi
}

# -- Includes --
include_line='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]'
# Prints "file:line:#include ..." for every include; a source the build wrote is named
# "@build/<path below the build folder>".
includes() {
  find CoreSystem bootloader platform radio tools tests fuzz bench -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.cc' -o -name '*.c' -o -name '*.hpp' \
       -o -name '*.cpp.in' -o -name '*.h.in' -o -name '*.cc.in' -o -name '*.c.in' \) -print0 |
    xargs -0 grep -nHE "$include_line"
  if [ "${#built[@]}" -gt 0 ]; then
    (cd "$build" && printf '%s\0' "${built[@]}" | xargs -0 grep -nHE "$include_line") | sed 's|^|@build/|'
  fi
}
built=()
while IFS= read -r -d '' file; do
  built+=("${file#./}")
done < <(cd "$build" 2>/dev/null &&
         find CoreSystem bootloader platform radio tools -name CMakeFiles -prune -o -type f \
           \( -name '*.cpp' -o -name '*.h' -o -name '*.cc' -o -name '*.c' -o -name '*.hpp' \) -print0 2>/dev/null)
if [ "${#built[@]}" -eq 0 ]; then
  fail "no sources the build wrote found below $build (configure and build first)"
fi

checked=0
declare -A simulation_seen=()
while IFS= read -r found; do
  file=${found%%:*}
  rest=${found#*:}
  line=${rest%%:*}
  header=${rest#*:}
  header=${header#*include}
  header=${header#"${header%%[\"<]*}"}
  header=${header:1}
  header=${header%%[\">]*}
  relative=${file#@build/}
  layer_of "$relative"
  from=$layer
  layer_of "$header"
  to=$layer
  if [ -z "$to" ]; then
    continue  # a system or library header
  fi
  checked=$((checked + 1))
  listed_here=no
  if [ "$to" = simulation ] && listed "$relative" "${simulation_includers[@]}"; then
    listed_here=yes
    simulation_seen[$relative]=1
  fi
  refusal "$from" "$to" "$listed_here"
  if [ -n "$why" ]; then
    fail "${file/#@build\//$build/}:$line: includes \"$header\": $why"
  fi
done < <(includes)

if [ "$checked" -eq 0 ]; then
  fail "no includes of the tree's headers found below $top"
fi
stale_entries simulation_includers simulation_seen "" "includes"

# -- Links --
# Reads build lists and prints "list<TAB>kind<TAB>target<TAB>item" for each item of their
# add_library, add_executable and target_link_libraries commands; comments and quoted text are
# dropped (no target is named in quotes).
commands() {
  awk '
    FNR == 1 { if (text != "") flush(); list = FILENAME; text = "" }
    {
      out = ""; quoted = 0
      for (i = 1; i <= length($0); i++) {
        c = substr($0, i, 1)
        if (quoted && c == "\\") { out = out c substr($0, i + 1, 1); i++; continue }
        if (c == "\"") { quoted = !quoted; out = out " "; continue }
        if (!quoted && c == "#") break
        out = out (quoted ? " " : c)
      }
      text = text " " out
    }
    END { if (text != "") flush() }
    function flush(   rest, start, body, n, words, kind, i) {
      rest = text
      while (match(rest, /(add_library|add_executable|target_link_libraries)[[:space:]]*\([^)]*\)/)) {
        body = substr(rest, RSTART, RLENGTH)
        rest = substr(rest, RSTART + RLENGTH)
        kind = body; sub(/[[:space:]]*\(.*/, "", kind)
        sub(/^[^(]*\(/, "", body); sub(/\)$/, "", body)
        n = split(body, words, /[[:space:]]+/)
        start = words[1] == "" ? 2 : 1
        for (i = start + 1; i <= n; i++) {
          if (words[i] != "") print list "\t" kind "\t" words[start] "\t" words[i]
        }
        if (n <= start) print list "\t" kind "\t" words[start] "\t"
      }
      text = ""
    }' "$@"
}

lists=()
while IFS= read -r -d '' list; do
  lists+=("$list")
done < <(find CoreSystem bootloader platform radio tools tests fuzz bench -name CMakeLists.txt -print0)
declare -A target_folder=()
links=()
while IFS=$'\t' read -r list kind target item; do
  if [ "$kind" = target_link_libraries ]; then
    links+=("$list"$'\t'"$target"$'\t'"$item")
  else
    target_folder[$target]=${list%/CMakeLists.txt}/
  fi
done < <(commands "${lists[@]}")

linked=0
declare -A simulation_linked=()
for link in "${links[@]}"; do
  IFS=$'\t' read -r list target item <<<"$link"
  if [ -z "${target_folder[$item]:-}" ]; then
    continue  # a library from outside, a keyword or a variable
  fi
  layer_of "${list%/CMakeLists.txt}/"
  from=$layer
  layer_of "${target_folder[$item]}"
  to=$layer
  linked=$((linked + 1))
  listed_here=no
  if [ "$to" = simulation ] && listed "$target" "${simulation_linkers[@]}"; then
    listed_here=yes
    simulation_linked[$target]=1
  fi
  refusal "$from" "$to" "$listed_here"
  if [ -n "$why" ]; then
    fail "$list: $target links $item (${target_folder[$item]%/}): $why"
  fi
done
if [ "$linked" -eq 0 ]; then
  fail "no links between the tree's own targets found in its build lists"
fi
stale_entries simulation_linkers simulation_linked "the target " "links"

if [ "$failures" -eq 0 ]; then
  echo "$checked includes (in ${#built[@]} sources the build wrote too) and $linked links, each pointing down"
fi
exit $((failures > 0))
