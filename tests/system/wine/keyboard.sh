#!/usr/bin/env bash
# picx's window must be usable without a mouse.
#
# picx's window with the keyboard only: the button has the focus first; Tab
# moves it to the edit box, then to the link, then back to the button, and
# Shift+Tab the other way; Enter on the edit box does nothing; Enter on the
# button starts the run, which goes on as after a click (the dialogs are the
# system's, answered by the driver); Space on the button starts it too; Esc
# closes nothing. (Enter and Space on the link: link_label.sh.)
# Environment: PICX_EXE, PICX_WINE_DRIVER, PICX_WEB_ADDRESS, PICX_PROGRAM_MAP.
source "$(dirname "$0")/../testlib.sh"
source "$(dirname "$0")/window_session.sh"

make_fixture "$work/in"
mkdir -p "$work/out"
drive 60 focus key=tab focus key=enter quiet key=tab focus key=tab focus key=shift+tab focus key=shift+tab \
  key=shift+tab focus key=enter "open=$work_win\\in\\fixture.bin" "folder=$work_win\\out" box edit \
  key=space open-cancel key=escape quiet close
expect_seen "window class=- title=$title
focus class=Button text=选择文件
key tab
focus class=Edit text=
key enter
quiet
key tab
focus class=Static text=澄屿团队软件：$short_address（点击进入）
key tab
focus class=Button text=选择文件
key shift+tab
focus class=Static text=澄屿团队软件：$short_address（点击进入）
key shift+tab
key shift+tab
focus class=Button text=选择文件
key enter
open title=- owner=main types=EXE|DLL|*.*
folder title=- owner=main texts=保存文件
box caption=提示 text=图片资源已经提取到$work_win\\out\\Img1 buttons=OK owner=main
edit text=$work_win\\in\\fixture.bin
key space
open title=- owner=main types=EXE|DLL|*.* cancel
key escape
quiet
close
exit 0"
expect_no_live_blocks
expect_handlers OnWindowEvent OnChooseFileClicked OnChooseFileClicked
[[ -f $work/out/Img1/Img_2.png && -f $work/out/Img1/Img_2.bmp ]] || fail "the run driven by the keyboard wrote no pictures"

finish "keyboard: Tab and Shift+Tab move the focus through button, edit box and link, Enter and Space on the button start the run, Esc closes nothing"
