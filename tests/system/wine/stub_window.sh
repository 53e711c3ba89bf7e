#!/usr/bin/env bash
# The window follows a stub as the console does: a stub DLL in a Windows
# tree's System32, chosen in the open-file dialog, gets the pictures of its
# SystemResources .mun written (the very files the Linux build writes for the
# .mun itself), and the message box says how many came from resource files.
# Environment: PICX_EXE, PICX_WINE_DRIVER, PICX_WEB_ADDRESS, PICX_PROGRAM_MAP,
# PICX_LINUX (the Linux build's picx), PICX_STUB (the stub fixture DLL),
# PICX_FIXTURE (the fixture DLL with pictures).
source "$(dirname "$0")/../testlib.sh"
source "$(dirname "$0")/window_session.sh"

win=$work/tree/Windows
mkdir -p "$win/System32" "$win/SystemResources" "$work/out"
cp "$PICX_STUB" "$win/System32/stub.dll"
cp "$PICX_FIXTURE" "$win/SystemResources/stub.dll.mun"
"$PICX_LINUX" --formats resources "$PICX_FIXTURE" "$work/linux" > /dev/null 2>&1 || die "the Linux build failed"
count=$(find "$work/linux/Img1" -type f | wc -l)
((count > 0)) || die "the fixture gave no pictures"

test_case="a stub chosen in the window"
drive 60 click=Button "open=$work_win\\tree\\Windows\\System32\\stub.dll" "folder=$work_win\\out" box close
# The box's lines joined with |, from its caption to its buttons.
box=$(awk '/^box caption=/ { on = 1 } on { print } on && /buttons=/ { exit }' <<<"$seen" | paste -sd '|')
want="box caption=提示 text=图片资源已经提取到$work_win\\out\\Img1|其中 $count 张图片来自资源文件。 buttons=OK owner=main"
[[ $box == "$want" ]] || fail "the box reads: $box (expected: $want)"
expect_same "$work/linux/Img1" "$work/out/Img1" "the window's pictures of the stub and the Linux build's of its .mun"
expect_no_live_blocks

finish "the window on a stub: its .mun's pictures written, the message counts them"
