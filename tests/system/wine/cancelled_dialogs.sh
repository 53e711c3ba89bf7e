#!/usr/bin/env bash
# A user who cancels one of the window's dialogs must find nothing changed:
# nothing shown, nothing made, the edit box as it was.
#
# Cancelling picx's dialogs, in one session of its window: a file chosen and
# the folder dialog cancelled leaves that file in the edit box and shows
# nothing more; a second click with the file dialog cancelled leaves the edit
# box as it was and shows nothing. Neither creates anything anywhere in the
# scratch folder, and picx still ends with exit code 0 and no heap block left.
# Environment: PICX_EXE, PICX_WINE_DRIVER, PICX_WEB_ADDRESS, PICX_PROGRAM_MAP.
source "$(dirname "$0")/../testlib.sh"
source "$(dirname "$0")/window_session.sh"

make_fixture "$work/in"
mkdir -p "$work/out"
before=$(tree_of "$work")
drive 50 click=Button "open=$work_win\\in\\fixture.bin" folder-cancel quiet edit \
  click=Button open-cancel quiet edit close
expect_seen "window class=- title=$title
click class=Button text=选择文件
open title=- owner=main types=EXE|DLL|*.*
folder title=- owner=main texts=保存文件 cancel
quiet
edit text=$work_win\\in\\fixture.bin
click class=Button text=选择文件
open title=- owner=main types=EXE|DLL|*.* cancel
quiet
edit text=$work_win\\in\\fixture.bin
close
exit 0"
expect_no_live_blocks
expect_handlers OnWindowEvent OnChooseFileClicked OnChooseFileClicked

after=$(tree_of "$work")
[[ $after == "$before" ]] || fail "something was created:"$'\n'"$(diff <(echo "$before") <(echo "$after") | grep '^>')"

finish "cancelled dialogs: the edit box keeps the chosen file, nothing shown or created; exit 0"
