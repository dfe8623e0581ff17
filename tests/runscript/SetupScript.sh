#!/usr/bin/env bash
# scripts/setup.sh reads dpkg's state of each package exactly: a package on hold is installed,
# one that is removed or half-installed is not, and apt-get is run only for what is missing.
# dpkg-query and apt-get are stand-ins: dpkg-query answers from a table of package states.
set -uo pipefail
setup_sh="$1/scripts/setup.sh"
source "$(dirname "$0")/../support/ScriptChecks.sh"

mkdir -p "$work/bin"
# dpkg-query -W -f FORMAT PACKAGE...: each package's line from the table "name want eflag status",
# with ${Package}, ${Status} and ${db:Status-Status} filled in; a package not in it is unknown.
cat > "$work/bin/dpkg-query" <<PY
#!/usr/bin/env python3
import sys
args, fmt = [], ""
items = iter(sys.argv[1:])
for a in items:
    if a == "-f":
        fmt = next(items)
    elif a.startswith("-f=") or a.startswith("--showformat="):
        fmt = a.split("=", 1)[1]
    else:
        args.append(a)
table = dict((l.split()[0], l.split()[1:]) for l in open("$work/state") if l.strip())
status = 0
for name in (a for a in args if not a.startswith("-")):
    if name not in table:
        print(f"dpkg-query: no packages found matching {name}", file=sys.stderr)
        status = 1
        continue
    want, eflag, state = table[name]
    line = fmt.replace("\${Package}", name).replace("\${db:Status-Status}", state)
    line = line.replace("\${Status}", f"{want} {eflag} {state}").replace("\\\\n", "\n")
    sys.stdout.write(line)
sys.exit(status)
PY
printf '#!/bin/sh\necho "apt-get $*" >> "%s/calls"\n' "$work" > "$work/bin/apt-get"
# apt-cache policy: no candidate for any package, so the optional ones stay out of these cases.
printf '#!/bin/sh\necho "$2:"; echo "  Installed: (none)"; echo "  Candidate: (none)"\n' > "$work/bin/apt-cache"
chmod +x "$work/bin/"*
export PATH="$work/bin:$PATH"
needed="$(sed -n '/^packages=(/,/^)/p' "$setup_sh" | grep -v '[()]' | tr -s ' \n' '\n' | grep .)"

# Writes the state table: every needed package installed, then the given lines in place of theirs.
states() {
  : > "$work/state"
  for p in $needed; do
    printf '%s install ok installed\n' "$p" >> "$work/state"
  done
  local line
  for line in "$@"; do
    local name="${line%% *}"
    sed -i "/^$name /d" "$work/state"
    [ "${line#* }" = unknown ] || printf '%s\n' "$line" >> "$work/state"
  done
}

check() {
  local what="$1" expected_install="$2"
  rm -f "$work/calls"
  output="$(within 30 bash "$setup_sh" 2>&1)"
  status=$?
  [ "$status" -eq 0 ] || fail "$what: status $status: $output"
  if [ -z "$expected_install" ]; then
    [ ! -e "$work/calls" ] || fail "$what: ran $(tr '\n' ';' < "$work/calls")"
    [ -z "$output" ] || fail "$what: said $output"
  else
    grep -qx "apt-get install -y -qq --no-install-recommends $expected_install" "$work/calls" 2>/dev/null ||
      fail "$what: did not install exactly \"$expected_install\": $(cat "$work/calls" 2>/dev/null)"
    [[ "$output" == *"not installed: $expected_install"* ]] || fail "$what: does not say what it installs: $output"
  fi
}

states
check "everything installed" ""
states "cmake hold ok installed" "clang hold ok installed"
check "two packages on hold" ""
states "libgtest-dev deinstall ok config-files" "libagg-dev install ok half-installed" "cmake hold ok installed"
check "one removed, one half-installed" "libgtest-dev libagg-dev"
states "libisal-dev unknown"
check "one dpkg never saw" "libisal-dev"
exit $((failures > 0))
