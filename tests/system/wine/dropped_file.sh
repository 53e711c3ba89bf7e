#!/usr/bin/env bash
# A file dropped on picx.exe starts the run at once, as users expect of a
# drop; so do several files and a folder; a single argument that names
# nothing says so.
#
# picx.exe started with one file, as Explorer starts it for a file dropped on
# its icon: the window opens and the run starts at once, without the file
# dialog: the folder dialog asks for the folder, the pictures are written
# there, the message names it, and the edit box shows the file. Two files, or
# a folder, dropped on it (Explorer passes each as an argument, with no
# console): the folder is asked once, and one Img<n> holds what the console's
# INPUT... FOLDER writes for them, each file's pictures in a folder of its
# own; the one message counts the files. One argument that names nothing
# opens no window: an error box says in the window's words why the file
# cannot be read (原因：...), legible on code pages 936, 1252 and 949, and
# picx ends with exit code 1.
# Environment: PICX_EXE, PICX_WINE_DRIVER, PICX_WEB_ADDRESS, PICX_PROGRAM_MAP.
source "$(dirname "$0")/../testlib.sh"
source "$(dirname "$0")/window_session.sh"

in="$work/in/끌어 놓기 🙂"
make_fixture "$in"
mkdir -p "$work/out"
in_win=$(wine_path "$in")
drive_args=("$in_win\\fixture.bin")
drive 50 "folder=$work_win\\out" box edit close
expect_seen "window class=- title=$title
folder title=- owner=main texts=保存文件
box caption=提示 text=图片资源已经提取到$work_win\\out\\Img1 buttons=OK owner=main
edit text=$in_win\\fixture.bin
close
exit 0"
expect_no_live_blocks
expect_handlers OnWindowEvent OnChooseFileClicked
expect_fixture_pictures "$work/out" "$in"

# Two files of one name from two folders, and a file without pictures.
other="$work/other"
make_fixture "$other"
printf 'no pictures here' >"$other/empty.bin"
other_win=$(wine_path "$other")
drive_options=(--detached)
for inputs in "$in_win\\fixture.bin|$other_win\\fixture.bin|$other_win\\empty.bin" "$other_win"; do
  test_case="dropped: $inputs"
  IFS='|' read -ra drive_args <<<"$inputs"
  rm -rf "$work/out" "$work/console"
  mkdir -p "$work/out" "$work/console"
  drive 60 "folder=$work_win\\out" box close
  files=3 with=2
  [[ $inputs == "$other_win" ]] && files=4 with=3  # the folder holds the fixture's two pictures alone too
  expect_seen "window class=- title=$title
folder title=- owner=main texts=保存文件
box caption=提示 text=图片资源已经提取到$work_win\\out\\Img1
共读取 $files 个文件，其中 $with 个含有图片，共 4 张图片。 buttons=OK owner=main
close
exit 0"
  run wine_exec 30 "$PICX_EXE" "${drive_args[@]}" "$work_win\\console"
  expect_status 0
  expect_same "$work/console/Img1" "$work/out/Img1" "the window's batch and the console's"
done
drive_options=()
expect_tree "$work/out" Img1 Img1/other Img1/other/Img_2.bmp Img1/other/Img_2.bmp/Img_2.bmp Img1/other/Img_2.png \
  Img1/other/Img_2.png/Img_2.png Img1/other/fixture.bin Img1/other/fixture.bin/Img_2.bmp Img1/other/fixture.bin/Img_2.png

# The box is the window's, in its words, in a font that holds them on every
# code page; the console's line goes to standard error.
drive_args=("$in_win\\missing.bin")
drive_options=(--no-window)  # a window, which would be wrong, fails the session
for locale_and_page in zh_CN.UTF-8:936 en_US.UTF-8:1252 ko_KR.UTF-8:949; do
  test_case="a missing file, code page ${locale_and_page#*:}"
  PICX_WINE_LOCALE=${locale_and_page%:*} drive 30 wait inspect box
  probe=$(sed -n 's/^probe //p' <<<"$seen")
  seen=$(grep -v '^probe ' <<<"$seen")
  expect_seen "wait box
box caption=错误 text=无法读取文件：${drive_args[0]}
原因：找不到该文件或文件夹 buttons=OK owner=none
exit 1"
  grep -q "^dialog title=错误 " <<<"$probe" || fail "the probe saw no box: $probe"
  [[ $probe =~ " rect="[0-9,]+" font="[^$'\n']*" missing=0"($'\n'|$) && ! $probe =~ " missing="[1-9] ]] ||
    fail "the box's font lacks characters of its text: $probe"
  expect_grep -F "picx: cannot read ${drive_args[0]}: " "$stderr"
  expect_no_live_blocks
  expect_handlers
done
drive_options=()

finish "a dropped file: the run starts at once, folder dialog, pictures, message; two files and a folder: one batch as the console writes it, one message; a missing file is said in a Chinese error box on three code pages, exit 1"
