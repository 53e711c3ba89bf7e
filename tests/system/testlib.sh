# shellcheck shell=bash
# testlib.sh: what every system test of picx shares (cli/, wine/, dist/).
# A test is a bash script that opens with what it tests and why, then
#
#   source "$(dirname "$0")/../testlib.sh"
#
# and makes its checks with the helpers below; it ends with `finish SUMMARY`.
# Sourcing the library:
#   - puts the script in strict mode (set -Eeuo pipefail): a command that
#     fails where no check expects it ends the test as a failure, named with
#     the line of the script it happened on;
#   - makes $work, the test's own empty scratch folder, removed when the
#     script ends, however it ends (PICX_TEST_KEEP=1 keeps it and says where);
#   - counts failures, also those of subshells and pipelines: the test fails
#     when any check failed, whatever the script's last command was.
#
# Reporting
#   fail MESSAGE...   prints "FAIL script.sh:LINE [case]: MESSAGE" and counts
#                     a failure; the test goes on. LINE is the line of the
#                     test script that led to it, [case] the value of
#                     test_case when it is set.
#   test_case=LABEL   names the case that the next failures belong to.
#   die MESSAGE...    fail, and end the test now (for what the rest needs).
#   skip REASON       ends the test as skipped, exit 77 (CTest's
#                     SKIP_RETURN_CODE).
#   finish SUMMARY    ends the test: "N failure(s)" and exit 1, or SUMMARY and
#                     exit 0.
#   on_exit COMMAND   runs COMMAND (shell code) when the script ends, before
#                     $work goes; the last one registered runs first.
#
# Running
#   run COMMAND [ARGUMENT...]
#       Runs the command with standard input from /dev/null, its standard
#       output into the file $stdout and its standard error into $stderr
#       (both outside $work, so they never show in its tree), and sets
#       $status to its exit status. run itself never fails: check $status.
#   run_picx CASE STATUS COMMAND...
#       Sets test_case=CASE and runs the command (picx, or what starts it)
#       with RTLIB_HEAP_CHECK=1. The runtime's report that no heap block is
#       left is taken out of $stderr; any other heap report is a failure, and
#       so is an exit status other than STATUS.
#   wait_for CONDITION TIMEOUT
#       Polls for an event instead of sleeping a fixed time: evaluates
#       CONDITION (shell code; single-quote it, so that its variables are read
#       at each try) every 20 ms until it holds (status 0) or TIMEOUT whole
#       seconds have gone by (status 1).
#         wait_for '[[ -e $work/mark ]]' 5 || fail "no mark"   a file appears
#         wait_for '! kill -0 "$pid" 2>/dev/null' 10          a process ends
#
# Expectations: each one that does not hold is a failure that says what was
# found instead; none of them stops the test.
#   expect_status STATUS            $status (of the last run) is STATUS
#   expect_text FILE TEXT           FILE holds exactly TEXT (final line ends
#                                   aside); $stdout and $stderr are files too
#   expect_empty FILE               FILE is empty, or not there
#   expect_grep [OPTION...] PATTERN FILE
#                                   `grep -q` finds PATTERN in FILE, with
#                                   grep's own options (-x a whole line, -F
#                                   fixed text, -E extended, -a bytes)
#   expect_tree FOLDER [PATH...]    FOLDER holds exactly these files and
#                                   folders (paths below it, in any order;
#                                   none: FOLDER is empty)
#   expect_same A B [WHAT]          A and B hold the same bytes: two files,
#                                   or two folders of the same files
#   tree_of FOLDER                  prints the paths below FOLDER, sorted, one
#                                   a line (what expect_tree compares)
#
# Pictures: PNGs whose chunks chain, as the PNG rule takes them (the head
# mark, IHDR's 13 bytes and CRC, one tEXt chunk, the IEND chunk).
#   png_picture DATA                prints the picture with DATA (bytes) in
#                                   its tEXt chunk: 57 bytes more than DATA
#   png_start LENGTH / png_end      print its start (up to the tEXt chunk's
#                                   data of LENGTH bytes) and its end (the
#                                   chunk's CRC and IEND), for a picture
#                                   whose data another command writes
#
# Also set: test_name (the script's name without .sh) and source_root (the
# checkout). The Windows build's tests add scripts/wine-env.sh (a Wine prefix,
# a display, wine_exec) and, for picx's window, wine/window_session.sh; tests
# that extract a picx-sample file add sample_pictures.sh.
#
# Example:
#   run_picx "a missing file" 1 "$picx" "$work/missing.exe" "$work/out"
#   expect_empty "$stdout"
#   expect_grep -x "picx: cannot read $work/missing.exe: No such file or directory" "$stderr"
#   expect_tree "$work/out"
#   finish "a missing file: said, nothing made"
#
# Strict mode asks for care where a failure is expected: run a command whose
# status matters with `run`, not `cmd; status=$?` (the failure would end the
# test); `x=$(cmd)` ends it when cmd fails, so add `|| true` where that is
# fine; `((n++))` fails when n was 0 (write n=$((n + 1))).

set -Eeuo pipefail

test_name=$(basename "$0" .sh)
# shellcheck disable=SC2034  # for the scripts that source this file
source_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
testlib__started=$EPOCHSECONDS  # the start of the test's time (scripts/wine-env.sh)
testlib__root=$(mktemp -d "/tmp/picx-$test_name-XXXXXX")
work=$testlib__root/work
stdout=$testlib__root/stdout
stderr=$testlib__root/stderr
testlib__failures=$testlib__root/failures
mkdir "$work"
: >"$testlib__failures"
status=0
test_case=
testlib__on_exit=()

# FILE:LINE of the test script's innermost frame (the script is the bottom
# of the call stack; a library's own lines say less).
testlib__where() {
  local script=${BASH_SOURCE[-1]} i
  for ((i = 1; i < ${#BASH_SOURCE[@]}; i++)); do
    if [[ ${BASH_SOURCE[i]} == "$script" ]]; then
      printf '%s:%s' "${script##*/}" "${BASH_LINENO[i - 1]}"
      return
    fi
  done
  printf '%s' "${script##*/}"
}

testlib__count() { wc -l <"$testlib__failures" | tr -d ' '; }

fail() {
  echo "FAIL $(testlib__where)${test_case:+ [$test_case]}: $*"
  echo >>"$testlib__failures"
}

die() {
  fail "$@"
  exit 1
}

skip() {
  echo "SKIP: $*"
  exit 77
}

finish() {
  local failures
  failures=$(testlib__count)
  if ((failures)); then
    echo "$failures failure(s)"
    exit 1
  fi
  echo "$1"
  exit 0
}

on_exit() { testlib__on_exit=("$1" "${testlib__on_exit[@]}"); }

# A command that failed outside any check (strict mode ends the script next).
# Said once, by the test's own shell: a subshell's failure shows there as the
# failure of the line that started it.
testlib__error() {
  [[ $BASHPID == "$$" ]] || return 0
  echo "FAIL $(testlib__where)${test_case:+ [$test_case]}: \`$2\` failed (status $1)"
  echo >>"$testlib__failures"
}

testlib__end() {
  local code=$? command
  trap - EXIT INT TERM ERR
  set +e
  for command in "${testlib__on_exit[@]}"; do eval "$command"; done
  if ((code == 0)) && (($(testlib__count))); then
    echo "$(testlib__count) failure(s)"
    code=1
  fi
  if [[ ${PICX_TEST_KEEP:-} == 1 ]]; then
    echo "testlib: kept $testlib__root" >&2
  else
    rm -rf "$testlib__root"
  fi
  exit "$code"
}

trap 'testlib__error $? "$BASH_COMMAND"' ERR
trap testlib__end EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# How a failure names a file: run's two by the stream, others by the path.
testlib__named() {
  case $1 in
    "$stdout") echo "standard output" ;;
    "$stderr") echo "standard error" ;;
    *) echo "$1" ;;
  esac
}

# < found, > expected, the lines that differ.
testlib__diff() { diff <(printf '%s\n' "$1") <(printf '%s\n' "$2") | grep '^[<>]' | sed 's/^/    /' || true; }

run() {
  status=0
  "$@" </dev/null >"$stdout" 2>"$stderr" || status=$?
}

run_picx() {
  test_case=$1
  local want=$2
  shift 2
  RTLIB_HEAP_CHECK=1 run "$@"
  sed -i '/^rtlib: 0 heap blocks live at the end of the program$/d' "$stderr"
  if grep -aq 'heap blocks live' "$stderr"; then
    fail "heap blocks were left: $(grep -a 'heap blocks live' "$stderr")"
  fi
  expect_status "$want"
}

wait_for() {
  # (Names of their own: CONDITION sees the caller's variables.)
  local wait_for__condition=$1
  local wait_for__deadline=$((${EPOCHREALTIME/[.,]/} + $2 * 1000000))
  until eval "$wait_for__condition"; do
    ((${EPOCHREALTIME/[.,]/} < wait_for__deadline)) || return 1
    sleep 0.02
  done
}

expect_status() {
  [[ $status == "$1" ]] ||
    fail "exit status $status, expected $1; standard error: $(head -c 2000 "$stderr")"
}

expect_text() {
  local file=$1 want=$2 got
  got=$(cat -- "$file" 2>/dev/null || true)
  [[ $got == "$want" ]] && return
  if [[ $got$want == *$'\n'* ]]; then
    fail "$(testlib__named "$file") differs (< found, > expected):"$'\n'"$(testlib__diff "$got" "$want")"
  else
    fail "$(testlib__named "$file") was: $got (expected: $want)"
  fi
}

expect_empty() {
  [[ ! -s $1 ]] || fail "$(testlib__named "$1") is not empty: $(head -c 2000 "$1")"
}

expect_grep() {
  local file=${!#} pattern=${*: -2:1}
  grep -q "$@" ||
    fail "no line of $(testlib__named "$file") matches '$pattern'; it holds: $(head -c 2000 "$file" 2>&1)"
}

tree_of() { (cd "$1" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort); }

expect_tree() {
  local folder=$1 got want
  shift
  [[ -d $folder ]] || { fail "there is no folder $folder"; return 0; }
  got=$(tree_of "$folder")
  want=$(printf '%s\n' "$@" | LC_ALL=C sort)
  [[ $got == "$want" ]] || fail "$folder holds (< found, > expected):"$'\n'"$(testlib__diff "$got" "$want")"
}

expect_same() {
  local a=$1 b=$2 what=${3:-"$1 and $2"} why
  if [[ -d $a && -d $b ]]; then
    why=$(diff -r --no-dereference "$a" "$b" 2>&1 | head -n 20) || fail "$what differ:"$'\n'"$why"
  else
    why=$(cmp -- "$a" "$b" 2>&1) || fail "$what differ: $why"
  fi
}

testlib__be32() {
  local n=$1
  printf "\\x$(printf %02x $((n >> 24 & 255)))\\x$(printf %02x $((n >> 16 & 255)))\\x$(printf %02x $((n >> 8 & 255)))\\x$(printf %02x $((n & 255)))"
}

png_start() {
  printf '\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00\x00\x90\x77\x53\xde'
  testlib__be32 "$1"
  printf 'tEXt'
}

png_end() { printf '\x12\x34\x56\x78\x00\x00\x00\x00IEND\xaeB`\x82'; }

png_picture() {
  local LC_ALL=C
  png_start "${#1}"
  printf '%s' "$1"
  png_end
}
