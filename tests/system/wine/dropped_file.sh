#!/usr/bin/env bash
# A file dropped on picx.exe starts the run at once, as users expect of a
# drop; a single argument that names no file says so.
#
# picx.exe started with one file, as Explorer starts it for a file dropped on
# its icon: the window opens and the run starts at once, without the file
# dialog: the folder dialog asks for the folder, the pictures are written
# there, the message names it, and the edit box shows the file. One argument
# that names no file (a folder, a missing file) opens no window: a message box
# says why the file cannot be read, and picx ends with exit code 1.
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

for arg in "$in_win" "$in_win\\missing.bin"; do
  test_case=$arg
  drive_args=("$arg")
  drive_options=(--close)  # a window, which would be wrong, is closed at once
  drive 30
  reason='.+'
  [[ $arg == "$in_win" ]] && reason='it is a folder, not a file'
  [[ $seen =~ ^"box caption=$title text=picx: cannot read $arg: "$reason" buttons=OK"$'\n'"exit 1"$ ]] ||
    fail "the driver saw: $seen"
  expect_no_live_blocks
  expect_handlers
done

finish "a dropped file: the run starts at once, folder dialog, pictures, message; a folder or a missing file is said in a message box, exit 1"
