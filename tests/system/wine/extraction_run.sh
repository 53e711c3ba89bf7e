#!/usr/bin/env bash
# The window's main path end to end, from a user's click to the pictures on
# the disk: what picx is for.
#
# One whole run of picx's window, driven as a user would: a mouse click on
# "选择文件", the real open-file dialog (owned by the main window, with the
# filter's three types) answered with a fixture file, the shell's folder
# dialog (owned by the main window, titled "保存文件") answered with a folder,
# then the message box, owned by the main window, naming the new Img1 folder.
# The edit box then shows the chosen file; the folder holds exactly the
# pictures of the fixture, the same files that the console host (picx.exe
# FILE FOLDER) writes for it; the folder dialog's item list has been released;
# and picx ends with exit code 0 and no heap block left once the window is
# closed. A DLL's resource table gives the window the same icons, cursors and
# bitmaps as the console.
# Environment: PICX_EXE, PICX_WINE_DRIVER, PICX_WEB_ADDRESS, PICX_PROGRAM_MAP.
source "$(dirname "$0")/../testlib.sh"
source "$(dirname "$0")/window_session.sh"

make_fixture "$work/in"
mkdir -p "$work/out" "$work/console"
drive 50 click=Button "open=$work_win\\in\\fixture.bin" "folder=$work_win\\out" box edit close
expect_seen "window class=- title=$title
click class=Button text=选择文件
open title=- owner=main types=EXE|DLL|*.*
folder title=- owner=main texts=保存文件
box caption=提示 text=图片资源已经提取到$work_win\\out\\Img1 buttons=OK owner=main
edit text=$work_win\\in\\fixture.bin
close
exit 0"
expect_no_live_blocks
expect_handlers OnWindowEvent OnChooseFileClicked
expect_grep -x 'rtlib: released 1 item list of the folder dialog' "$stderr"

expect_fixture_pictures "$work/out" "$work/in"

# The console host with the same file and a folder of its own.
test_case="the console host"
run wine_exec 30 "$PICX_EXE" "$work_win\\in\\fixture.bin" "$work_win\\console"
expect_status 0
expect_same "$work/console/Img1" "$work/out/Img1" "the console host's files and the window's"

# Wine's own user32.dll, whose resource table holds icons, cursors and bitmaps.
test_case="a DLL's resources"
dll=$(find /usr/lib/*/wine/i386-windows /usr/lib/wine/i386-windows -name user32.dll 2>/dev/null | head -n 1 || true)
[[ -n $dll ]] || die "Wine's i386 user32.dll is not installed"
cp "$dll" "$work/in/user32.dll"
mkdir -p "$work/dll-window" "$work/dll-console"
drive_trace=0
drive 60 click=Button "open=$work_win\\in\\user32.dll" "folder=$work_win\\dll-window" box close
expect_grep -xF "box caption=提示 text=图片资源已经提取到$work_win\\dll-window\\Img1 buttons=OK owner=main" "$stdout"
run wine_exec 30 "$PICX_EXE" "$work_win\\in\\user32.dll" "$work_win\\dll-console"
expect_status 0
for kind in Icon Cursor Bitmap; do
  compgen -G "$work/dll-window/Img1/${kind}_*" >/dev/null || fail "the window wrote no ${kind}_ file"
done
expect_same "$work/dll-console/Img1" "$work/dll-window/Img1" "the console host's files and the window's"

finish "extraction run through the window: dialogs answered, Img1 with the fixture's two pictures, as the console host writes them; a DLL's icons, cursors and bitmaps as the console's; exit 0"
