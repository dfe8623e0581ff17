# What the shell tests share, sourced at their top: a work folder of their own that goes when the
# script ends, and fail, which says what failed and counts it; a script ends with
#   exit $((failures > 0))
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
