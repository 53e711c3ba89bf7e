# Sourced by the command-line tests: a scratch folder $work (taken away at the
# end), fail to count a failure, and run to run picx with the heap check.
work=$(mktemp -d "/tmp/picx-${1:-cli}-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run NAME STATUS COMMAND...: standard output in $work/out, error in $work/err.
run() {
  local name=$1 status=$2 got=0
  shift 2
  RTLIB_HEAP_CHECK=1 "$@" > "$work/out" 2> "$work/err" < /dev/null || got=$?
  [[ $got == "$status" ]] || fail "$name: exit status $got, expected $status: $(cat "$work/err")"
  sed -i '/^rtlib: 0 heap blocks live at the end of the program$/d' "$work/err"
  ! grep -q 'heap blocks live' "$work/err" || fail "$name: $(grep 'heap blocks' "$work/err")"
}
