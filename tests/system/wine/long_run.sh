#!/usr/bin/env bash
# A long run in the window: the user sees how far it has come and can stop
# it, and nothing but whole pictures is ever left behind.
#
# A file of 4096 small PNG pictures back to back. The test makes the run
# last as long as it needs, whatever the machine's speed: the driver holds
# the program (every thread stopped, its clock going on) once its first
# picture is there, and keys and the close box given meanwhile wait in its
# queue. Held over a second, the run's title then names the kind looked for,
# the share done and the pictures so far. Esc asks 是否停止提取？; No goes
# on, and the run writes every picture. The close box asks the same; Yes
# stops after the picture written last: the message says how many were
# written, the folder holds exactly that many, each whole, and the title is
# the window's own again. A run killed while it writes (as from the task
# manager) leaves whole pictures only.
# Environment: PICX_EXE, PICX_WINE_DRIVER, PICX_WEB_ADDRESS, PICX_PROGRAM_MAP.
source "$(dirname "$0")/../testlib.sh"
source "$(dirname "$0")/window_session.sh"

count=4096
mkdir -p "$work/in"
png_picture 'dense' >"$work/in/picture.png"
cp "$work/in/picture.png" "$work/in/dense.bin"
for _ in $(seq 12); do cat "$work/in/dense.bin" "$work/in/dense.bin" >"$work/in/twice" && mv "$work/in/twice" "$work/in/dense.bin"; done
in_win=$(wine_path "$work/in")
drive_trace=0  # a trace line for each of the run's commands would take minutes

# Every file in FOLDER is the fixture's picture, and there are COUNT of them,
# named for the marks before them: Img_2.png to Img_<COUNT + 1>.png.
expect_whole_pictures() {
  local folder=$1 want=$2 names
  names=$(find "$folder" -type f -printf '%f\n' | sort -V)
  [[ $names == "$(seq -f 'Img_%g.png' 2 "$((want + 1))")" ]] ||
    fail "the folder holds $(wc -l <<<"$names") files, not Img_2.png to Img_$((want + 1)).png: $(head -n 3 <<<"$names" | tr '\n' ' ')..."
  find "$folder" -type f ! -size "$(stat -c %s "$work/in/picture.png")c" | grep -q . &&
    fail "pictures of another size: $(find "$folder" -type f ! -size "$(stat -c %s "$work/in/picture.png")c" | head -n 3)"
  local odd
  odd=$(find "$folder" -type f ! -exec cmp -s "$work/in/picture.png" {} \; -print | head -n 3)
  [[ -z $odd ]] || fail "pictures that differ from the fixture's: $odd"
}

# Esc waits while the run is held over a second; the question comes once it
# goes on, and after No the run, held again half way, shows its progress.
test_case="Esc, then No"
mkdir -p "$work/on"
drive 110 click=Button "open=$in_win\\dense.bin" "folder=$work_win\\on" "hold=$work_win\\on\\Img1\\Img_2.png" \
  key=escape release=1200 box=No "hold=$work_win\\on\\Img1\\Img_2048.png" title=正在查找 release box close
expect_seen "window class=- title=$title
click class=Button text=选择文件
open title=- owner=main types=EXE|DLL|*.*
folder title=- owner=main texts=保存文件
found Img_2.png
hold
key escape
release
box caption=$title text=是否停止提取？ buttons=Yes,No owner=main
found Img_2048.png
hold
title holds 正在查找
release
box caption=提示 text=图片资源已经提取到$work_win\\on\\Img1 buttons=OK owner=main
close
exit 0"
expect_whole_pictures "$work/on/Img1" "$count"

test_case="the close box, then Yes"
mkdir -p "$work/stopped"
drive 110 click=Button "open=$in_win\\dense.bin" "folder=$work_win\\stopped" "hold=$work_win\\stopped\\Img1\\Img_2.png" \
  close release=1200 box=Yes box inspect close
written=$(sed -nE 's/^已停止提取：共写入 ([0-9]+) 张图片。 buttons=OK owner=main$/\1/p' <<<"$seen")
[[ $written =~ ^[0-9]+$ ]] || fail "no count of the pictures written: $seen"
grep -qxF "box caption=$title text=是否停止提取？ buttons=Yes,No owner=main" <<<"$seen" || fail "no question: $seen"
grep -qxF "box caption=提示 text=图片资源已经提取到$work_win\\stopped\\Img1" <<<"$seen" || fail "no message: $seen"
grep -q "^probe window title=$title rect=" <<<"$seen" || fail "the title is not the window's own again: $(grep '^probe window' <<<"$seen")"
if [[ $written =~ ^[0-9]+$ ]]; then
  ((written < count)) || fail "the run was not stopped: $written pictures"
  expect_whole_pictures "$work/stopped/Img1" "$written"
fi
expect_no_live_blocks

test_case="killed while it writes"
mkdir -p "$work/killed"
drive 110 click=Button "open=$in_win\\dense.bin" "folder=$work_win\\killed" "kill-at=$work_win\\killed\\Img1\\Img_1001.png"
[[ $(tail -n 1 <<<"$seen") == "exit 9" ]] || fail "the run was not killed: $seen"
left=$(find "$work/killed/Img1" -type f | wc -l)
((left >= 999 && left < count)) || fail "$left pictures after the kill"
expect_whole_pictures "$work/killed/Img1" "$left"
[[ $(ls -A "$work/killed") == Img1 ]] || fail "the kill left more than Img1: $(ls -A "$work/killed")"

finish "a long window run: progress in the title, Esc and No go on, the close box and Yes stop with the count said and whole pictures only; a kill leaves whole pictures"
