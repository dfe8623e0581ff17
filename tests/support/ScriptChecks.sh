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

# within SECONDS COMMAND...: runs the command (a program, not a shell function) with a deadline of
# real time. One still running then is stopped: the status is 124 and the output's last line says
# what did not end, so that the check of the status fails there with it, not at ctest's time-out.
within() {
  local limit=$1 status
  shift
  timeout --kill-after=5 "$limit" "$@"
  status=$?
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "stopped at the deadline: did not end within $limit s of real time: $*"
    status=124
  fi
  return "$status"
}
