# What the shell tests share, sourced at their top: a work folder of their own that goes when the
# script ends; fail, which says what failed and counts it (a script ends with
#   exit $((failures > 0))
# ); and listed, which tells whether a name is one of a list's entries.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# listed NAME ENTRY...: whether one of the entries is the name, or starts with it and a "|" (an
# allow-list entry "name|reason").
listed() {
  local name=$1 entry
  shift
  for entry in "$@"; do
    if [ "${entry%%|*}" = "$name" ]; then
      return 0
    fi
  done
  return 1
}
