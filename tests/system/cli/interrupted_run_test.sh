#!/usr/bin/env bash
# Stopping picx midway, or racing a link into its way, must never leave a
# partial picture under a picture's name nor write through the link.
#
# picx stopped or misled at the worst moment, through a stand-in for a few
# C library functions (fs_faults.c): a signal while a large picture is being
# written, a file system without unnamed files, a link put in place of the
# output folder before or after it is made, or in place of Img with every
# number taken, a held folder removed. What must hold: no partial picture
# under a picture's name, no write through a link, nothing written elsewhere.
# Usage: interrupted_run_test.sh PICX FS_FAULTS.SO
source "$(dirname "$0")/../testlib.sh"
picx=$1 faults=$2

# One PNG of 2 MiB; written 4 KiB every 2 ms it takes about a second, long
# enough to be stopped in the middle.
{
  png_start $((2 << 20))
  head -c $((2 << 20)) /dev/zero | tr '\0' 'p'
  png_end
} > "$work/picture.png"
{ printf 'MZ header'; cat "$work/picture.png"; } > "$work/big.exe"
mkdir "$work/target"

# interrupt SIGNAL MODE: runs picx slowly, sends SIGNAL once 64 KiB of the
# picture are written, and checks what is left. MODE "unnamed" is the usual
# way, "named" a file system without unnamed files (a temporary name then).
interrupt() {
  local signal=$1 mode=$2 out="$work/out-$1-$2"
  test_case="$signal/$mode"
  mkdir "$out"
  rm -f "$work/mark"
  local extra=()
  if [[ $mode == named ]]; then extra=(PICX_FAULT_NO_TMPFILE=1); fi
  set -m  # a background job of a script ignores INT otherwise
  env LD_PRELOAD="$faults" PICX_FAULT_SLOW_WRITES="$work/mark" "${extra[@]}" "$picx" "$work/big.exe" "$out" > /dev/null 2>&1 &
  local pid=$!
  set +m
  wait_for '[[ -e $work/mark ]]' 10 || fail "the picture was never being written"
  kill -"$signal" "$pid"
  local status=0 expected=$((128 + $(kill -l "$signal")))
  wait "$pid" || status=$?
  [[ $status == "$expected" ]] || fail "exit status $status, expected $expected"
  local left=""
  if [[ -d $out/Img1 ]]; then left=$(ls -A "$out/Img1"); fi
  if [[ $signal == KILL && $mode == named ]]; then
    # Nothing can clean up after KILL: at most the temporary file is left,
    # under a name that is no picture's.
    [[ -z $left || $left =~ ^Img_2\.png\.[0-9]+(\.[0-9]+)?\.part$ ]] || fail "left: $left"
  else
    [[ -z $left ]] || fail "left: $left"
  fi
}
for signal in INT TERM HUP KILL; do
  for mode in unnamed named; do interrupt "$signal" "$mode"; done
done

# Without unnamed files a run writes whole pictures all the same, and leaves
# no temporary file.
mkdir "$work/named"
run_picx "a run without unnamed files" 0 env LD_PRELOAD="$faults" PICX_FAULT_NO_TMPFILE=1 "$picx" "$work/big.exe" "$work/named"
expect_tree "$work/named/Img1" Img_2.png
expect_same "$work/picture.png" "$work/named/Img1/Img_2.png"

# The file cut short by another program while a picture is written: the
# picture is never named, and the run ends with its reason, never a crash.
cp "$work/big.exe" "$work/cut.exe"
mkdir "$work/cut-out"
rm -f "$work/mark"
env LD_PRELOAD="$faults" PICX_FAULT_SLOW_WRITES="$work/mark" "$picx" "$work/cut.exe" "$work/cut-out" > "$work/cut.out" 2> "$work/cut.err" &
pid=$!
wait_for '[[ -e $work/mark ]]' 10 || fail "the picture was never being written"
truncate -s 4096 "$work/cut.exe"
status=0
wait "$pid" || status=$?
test_case="a file cut short under a picture"
[[ $status == 1 || $status == 3 ]] || fail "exit status $status: $(cat "$work/cut.err")"
expect_grep "\(the file was cut short while it was read\|the file changed while the picture was written\|cut short by another program\)" "$work/cut.err"
if [[ -d $work/cut-out/Img1 ]]; then expect_tree "$work/cut-out/Img1"; fi

# The file written to by another program while a picture is written: that
# picture is not named, and the reason is said.
cp "$work/big.exe" "$work/changed.exe"
mkdir "$work/changed-out"
rm -f "$work/mark"
env LD_PRELOAD="$faults" PICX_FAULT_SLOW_WRITES="$work/mark" "$picx" "$work/changed.exe" "$work/changed-out" > /dev/null 2> "$work/changed.err" &
pid=$!
wait_for '[[ -e $work/mark ]]' 10 || fail "the picture was never being written"
printf 'more' >> "$work/changed.exe"
status=0
wait "$pid" || status=$?
test_case="a file changed under a picture"
[[ $status == 1 ]] || fail "exit status $status: $(cat "$work/changed.err")"
expect_grep "^picx: cannot write $work/changed-out/Img1/Img_2.png: the file changed while the picture was written\$" "$work/changed.err"
expect_tree "$work/changed-out/Img1"

# The same while a later picture is written: the file's stamp is not read at
# every picture, but one written over more than 2 ms is always checked
# afresh, so the small picture before the change is named and the large one
# during it is not.
{ printf 'MZ header'; png_picture small; cat "$work/picture.png"; } > "$work/later.exe"
mkdir "$work/later-out"
rm -f "$work/mark"
env LD_PRELOAD="$faults" PICX_FAULT_SLOW_WRITES="$work/mark" "$picx" "$work/later.exe" "$work/later-out" > /dev/null 2> "$work/later.err" &
pid=$!
wait_for '[[ -e $work/mark ]]' 10 || fail "the picture was never being written"
printf 'more' >> "$work/later.exe"
status=0
wait "$pid" || status=$?
test_case="a file changed under a later picture"
[[ $status == 1 ]] || fail "exit status $status: $(cat "$work/later.err")"
expect_grep "^picx: cannot write $work/later-out/Img1/Img_3.png: the file changed while the picture was written\$" "$work/later.err"
expect_tree "$work/later-out/Img1" Img_2.png

# A link raced into the folder's place, before mkdir or right after it (before
# the run holds the folder): refused with the message, nothing written
# through it. (A link put there later is never seen: the run writes through
# the folder it holds; the runtime's own tests show that.)
mkdir "$work/raced"
n=1
for when in BEFORE AFTER; do
  run_picx "a link $when mkdir" 1 env LD_PRELOAD="$faults" "PICX_FAULT_LINK_${when}_MKDIR=$work/target" "$picx" "$work/big.exe" "$work/raced"
  expect_text "$stderr" "picx: 无法创建文件夹：$work/raced/Img$n
picx: cannot make the folder $work/raced/Img$n: it is a link or a file, not a folder"
  n=$((n + 1))
done
# Every number taken (a file takes one as much as a folder) and Img itself a
# link: refused too.
mkdir "$work/taken"
for n in $(seq 1 10000); do : > "$work/taken/Img$n"; done
ln -s "$work/target" "$work/taken/Img"
run_picx "Img a link, every number taken" 1 "$picx" "$work/big.exe" "$work/taken"
expect_text "$stderr" "picx: 无法创建文件夹：$work/taken/Img
picx: cannot make the folder $work/taken/Img: it is a link or a file, not a folder"
test_case="links"
expect_tree "$work/target"

# A folder the run holds removed under it, in a tar whose members take turns
# between a/x and b/x: the pictures meant for a/x after that are said as not
# written (they go nowhere else, and a/x is not made again), and b/x gets
# all of its own.
python3 - "$work/turns.tar" <<'PY'
import io, sys, tarfile
with tarfile.open(sys.argv[1], "w", format=tarfile.USTAR_FORMAT) as t:
    for i in (1, 2, 3):
        for top in ("a", "b"):
            data = ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="1"/>' % i).encode()
            info = tarfile.TarInfo("%s/x/%s%d.svg" % (top, top, i))
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
PY
run_picx "a held folder removed under the run" 1 env LD_PRELOAD="$faults" PICX_FAULT_REMOVE_AFTER_LINK=a1.svg "$picx" \
  "$work/turns.tar" "$work/removed"
expect_tree "$work/removed/Img1" a b b/x b/x/b1.svg b/x/b2.svg b/x/b3.svg
expect_grep -x "picx: 有2个图片未能写入：$work/removed/Img1" "$stderr"

finish "interrupted and misled runs: ok"
