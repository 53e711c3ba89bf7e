#!/usr/bin/env bash
# picx stopped or misled at the worst moment, through a stand-in for a few
# C library functions (fs_faults.c): a signal while a large picture is being
# written, a file system without unnamed files, a link put in place of the
# output folder before or after it is made, or in place of Img with every
# number taken. What must hold: no partial picture under a picture's name, no
# write through a link.
# Usage: interrupted_run_test.sh PICX FS_FAULTS.SO
set -uo pipefail
picx=$1 faults=$2
work=$(mktemp -d /tmp/picx-interrupted-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# One PNG of 2 MiB as the pass sees one; written 4 KiB every 2 ms it takes
# about a second, long enough to be stopped in the middle.
{
  printf '\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR'
  head -c $((2 << 20)) /dev/zero | tr '\0' 'p'
  printf 'IEND\xaeB`\x82'
} > "$work/picture.png"
{ printf 'MZ header'; cat "$work/picture.png"; } > "$work/big.exe"
mkdir "$work/target"

# Pictures (or anything else) in a folder, one name a line.
names() { ls -A "$1" 2>/dev/null; }

# interrupt SIGNAL MODE: runs picx slowly, sends SIGNAL once the picture is
# being written, and checks what is left. MODE "unnamed" is the usual way,
# "named" a file system without unnamed files (a temporary name then).
interrupt() {
  local signal=$1 mode=$2 out="$work/out-$1-$2"
  mkdir "$out"
  rm -f "$work/mark"
  local extra=()
  [[ $mode == named ]] && extra=(PICX_FAULT_NO_TMPFILE=1)
  set -m  # a background job of a script ignores INT otherwise
  env LD_PRELOAD="$faults" PICX_FAULT_SLOW_WRITES="$work/mark" "${extra[@]}" "$picx" "$work/big.exe" "$out" > /dev/null 2>&1 &
  local pid=$!
  set +m
  for _ in $(seq 1 500); do [[ -e $work/mark ]] && break; sleep 0.01; done
  [[ -e $work/mark ]] || fail "$signal/$mode: the picture was never being written"
  sleep 0.1
  kill -"$signal" "$pid"
  wait "$pid"
  local status=$? expected=$((128 + $(kill -l "$signal")))
  [[ $status == "$expected" ]] || fail "$signal/$mode: exit status $status, expected $expected"
  local left
  left=$(names "$out/Img1")
  if [[ $signal == KILL && $mode == named ]]; then
    # Nothing can clean up after KILL: at most the temporary file is left,
    # under a name that is no picture's.
    [[ -z $left || $left =~ ^Img_2\.png\.[0-9]+(\.[0-9]+)?\.part$ ]] || fail "$signal/$mode left: $left"
  else
    [[ -z $left ]] || fail "$signal/$mode left: $left"
  fi
}
for signal in INT TERM HUP KILL; do
  for mode in unnamed named; do interrupt "$signal" "$mode"; done
done

# Without unnamed files a run writes whole pictures all the same, and leaves
# no temporary file.
mkdir "$work/named"
LD_PRELOAD="$faults" PICX_FAULT_NO_TMPFILE=1 "$picx" "$work/big.exe" "$work/named" > /dev/null 2>&1 || fail "a run without unnamed files failed"
[[ $(names "$work/named/Img1") == Img_2.png ]] && cmp -s "$work/picture.png" "$work/named/Img1/Img_2.png" ||
  fail "without unnamed files: $(ls -l "$work/named/Img1")"

# A link raced into the folder's place, before mkdir or right after it (before
# the run holds the folder): refused with the message, nothing written
# through it. (A link put there later is never seen: the run writes through
# the folder it holds; the runtime's own tests show that.)
mkdir "$work/raced"
n=1
for when in BEFORE AFTER; do
  env LD_PRELOAD="$faults" "PICX_FAULT_LINK_${when}_MKDIR=$work/target" "$picx" "$work/big.exe" "$work/raced" > /dev/null 2> "$work/stderr"
  status=$?
  [[ $status == 1 ]] || fail "a link $when mkdir: exit status $status"
  grep -qx "picx: 无法创建文件夹：$work/raced/Img$n" "$work/stderr" || fail "a link $when mkdir: $(cat "$work/stderr")"
  n=$((n + 1))
done
# Every number taken (a file takes one as much as a folder) and Img itself a
# link: refused too.
mkdir "$work/taken"
for n in $(seq 1 10000); do : > "$work/taken/Img$n"; done
ln -s "$work/target" "$work/taken/Img"
"$picx" "$work/big.exe" "$work/taken" > /dev/null 2> "$work/stderr"
status=$?
[[ $status == 1 ]] || fail "Img a link, every number taken: exit status $status"
grep -qx "picx: 无法创建文件夹：$work/taken/Img" "$work/stderr" || fail "Img a link, every number taken: $(cat "$work/stderr")"
[[ -z $(names "$work/target") ]] || fail "written through a link: $(names "$work/target")"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "interrupted and misled runs: ok"
