#!/usr/bin/env bash
# A large file under Windows: its one picture is written whole from the
# window, and a file cut short by another program while its picture is being
# written ends the run with the runtime's reason, never a crash.
#
# A sparse file of 0.85 GB whose one PNG fills it: the window writes that
# picture whole and says where. A file cut short from outside while the
# console host writes its pictures: the pages that vanished are caught, the
# run ends with exit 3 (or 1, had the cut come while a picture was written)
# and a line that says so, and every picture left is whole.
# Environment: PICX_EXE, PICX_WINE_DRIVER, PICX_WEB_ADDRESS, PICX_PROGRAM_MAP.
source "$(dirname "$0")/../testlib.sh"
source "$(dirname "$0")/window_session.sh"

truncate -s 1G "$work/probe" 2>/dev/null || skip "cannot make a 1 GiB sparse file in /tmp"
if (($(du -k "$work/probe" | cut -f1) > 1024)) || (($(df -k --output=avail "$work" | tail -n 1) < 2 * 1048576)); then
  skip "/tmp holds no sparse files or has less than 2 GiB free"
fi
rm -f "$work/probe"

# FILE of SIZE bytes: one PNG whose text chunk fills all but its head (41
# bytes) and tail (the chunk's CRC and IEND, 16).
large_png() {
  local file=$1 size=$2
  png_start $((size - 41 - 16)) >"$file"
  truncate -s $((size - 16)) "$file"
  png_end >>"$file"
}

mkdir -p "$work/in" "$work/out" "$work/cut-out"
size=850000000
large_png "$work/in/large.bin" "$size"
in_win=$(wine_path "$work/in")

test_case="the window"
drive_trace=0
drive 110 click=Button "open=$in_win\\large.bin" "folder=$work_win\\out" box close
expect_seen "window class=- title=$title
click class=Button text=选择文件
open title=- owner=main types=EXE|DLL|*.*
folder title=- owner=main texts=保存文件
box caption=提示 text=图片资源已经提取到$work_win\\out\\Img1 buttons=OK owner=main
close
exit 0"
expect_tree "$work/out" Img1 Img1/Img_2.png
cmp -s "$work/in/large.bin" "$work/out/Img1/Img_2.png" || fail "the picture is not the file's bytes"
rm -rf "$work/out"

# 4096 pictures 16 KiB apart: the run takes seconds, and a cut once some are
# written leaves the rest of the view without pages.
test_case="cut short under the run"
png_picture 'spread' >"$work/in/picture.png"
cp "$work/in/picture.png" "$work/in/spread.bin"
truncate -s 16384 "$work/in/spread.bin"
for _ in $(seq 12); do cat "$work/in/spread.bin" "$work/in/spread.bin" >"$work/in/twice" && mv "$work/in/twice" "$work/in/spread.bin"; done
wine_exec 100 "$PICX_EXE" "$in_win\\spread.bin" "$work_win\\cut-out" >"$work/cut.out" 2>"$work/cut.err" &
pid=$!
wait_for '[[ -e $work/cut-out/Img1/Img_100.png ]]' 60 || fail "the pictures were never being written"
truncate -s 4096 "$work/in/spread.bin"
status=0
wait "$pid" || status=$?
[[ $status == 1 || $status == 3 ]] || fail "exit status $status: $(cat "$work/cut.err")"
expect_grep "\\(cut short\\|changed while\\)" "$work/cut.err"
odd=$(find "$work/cut-out" -type f ! -exec cmp -s "$work/in/picture.png" {} \; -print | head -n 3)
[[ -z $odd ]] || fail "pictures that are not whole: $odd"

finish "a 0.85 GB file: its picture written whole from the window; cut short under the console's run: the reason and exit $status, whole pictures only"
