#!/usr/bin/env bash
# A file of a batch cut short by another program while picx.exe reads it
# costs that file only: Windows runs a batch's files one after another in
# one process, and the page that vanished must neither end the batch (it
# did, with exit 3, the files after it never read) nor leave the run's state
# or its heap blocks behind.
#
# Three files, the middle one of 4096 pictures cut short once some of them
# are written: the first's and the last's pictures are all written, the cut
# one is named with its reason, the counts say so, exit 1, and every picture
# on the disk is whole. With RTLIB_HEAP_CHECK=1, every heap block is given
# back by the end.
# Environment: PICX_EXE.
source "$(dirname "$0")/../testlib.sh"
source "$source_root/scripts/wine-env.sh"
wine_env_start --no-display

mkdir -p "$work/in" "$work/out"
png_picture 'first' >"$work/in/a.bin"
png_picture 'spread' >"$work/in/picture.png"
cp "$work/in/picture.png" "$work/in/spread.bin"
truncate -s 16384 "$work/in/spread.bin"
for _ in $(seq 12); do cat "$work/in/spread.bin" "$work/in/spread.bin" >"$work/in/twice" && mv "$work/in/twice" "$work/in/spread.bin"; done
{ png_picture 'last'; png_picture 'last, second'; } >"$work/in/c.bin"
in_win=$(wine_path "$work/in")

RTLIB_HEAP_CHECK=1 wine_exec 120 "$PICX_EXE" "$in_win\\a.bin" "$in_win\\spread.bin" "$in_win\\c.bin" \
  "$(wine_path "$work/out")" >"$work/cut.out" 2>"$work/cut.err" &
pid=$!
wait_for '[[ -e $work/out/Img1/spread.bin/Img_100.png ]]' 60 || fail "the pictures were never being written"
truncate -s 4096 "$work/in/spread.bin"
status=0
wait "$pid" || status=$?
stderr=$work/cut.err
expect_status 1
expect_grep -x "picx: cannot read Z:.*\\\\in\\\\spread\\.bin: it was cut short by another program while it was read" "$stderr"
expect_grep -x "picx: 2 files read, 2 with pictures, 1 could not be read" "$stderr"
if grep -aq 'heap blocks live' "$stderr" && ! grep -aqx 'rtlib: 0 heap blocks live at the end of the program' "$stderr"; then
  fail "heap blocks were left: $(grep -a 'heap blocks live' "$stderr")"
fi
png_picture 'first' >"$work/want-a"
{ png_picture 'last'; } >"$work/want-c2"
png_picture 'last, second' >"$work/want-c3"
expect_same "$work/want-a" "$work/out/Img1/a.bin/Img_2.png" "the first file's picture"
expect_same "$work/want-c2" "$work/out/Img1/c.bin/Img_2.png" "the last file's first picture"
expect_same "$work/want-c3" "$work/out/Img1/c.bin/Img_3.png" "the last file's second picture"
odd=$(find "$work/out/Img1/spread.bin" -type f ! -exec cmp -s "$work/in/picture.png" {} \; -print | head -n 3)
[[ -z $odd ]] || fail "pictures that are not whole: $odd"

finish "a batch's middle file cut short under the run: that file named with its reason, the others' pictures all written, exit 1"
