#!/usr/bin/env bash
# picx's main window must look as its form describes it, on every code page.
#
# picx's main window as the form describes it, read back from inside the
# process through the Windows API (window_probe.cpp): the window's place,
# outer size, title and default background; the four drawn units with their
# texts, places, fonts, colours and line counts; no control for the common
# dialog; an empty edit box. The controls without a font of their own ask for
# the system's message font in the GB2312 character set, and every control's
# font holds its text's characters, so that no code page shows them as
# boxes. Under code pages 1252 (Western, whose UI font has no Chinese and
# links none) and 949 the window is the very picture it is under 936, title
# included, active and behind a message box. Then the window closes as from
# its title bar and picx ends with exit code 0 and no heap block left. Saves
# a screenshot of the window as PNG to $PICX_SCREENSHOT (default
# main-window.png in the working directory; docs/main-window.png is one).
# Environment: PICX_EXE, PICX_WINE_DRIVER, PICX_WEB_ADDRESS, PICX_PROGRAM_MAP[, PICX_SCREENSHOT].
source "$(dirname "$0")/../testlib.sh"
source "$(dirname "$0")/window_session.sh"
screenshot=${PICX_SCREENSHOT:-$PWD/main-window.png}

# check_window LOCALE PAGE: the window when Windows programs run under
# LOCALE, with screenshots as $work/PAGE.bmp (in front, active) and
# $work/PAGE-behind.bmp (behind the message box of a run, inactive).
check_window() {
  test_case=$2
  local page=$2
  mkdir -p "$work/out$page"
  PICX_WINE_LOCALE=$1 drive 40 "shot=$work_win\\$page.bmp" inspect click=Button "open=$work_win\\in\\fixture.bin" \
    "folder=$work_win\\out$page" wait "shot-behind=$work_win\\$page-behind.bmp" box close
  local report
  report=$(sed -n '/^click /q; s/^probe //p' <<<"$seen")
  seen=$(grep -v '^probe ' <<<"$seen")
  expect_seen "window class=- title=$title
shot 427x177
click class=Button text=选择文件
open title=- owner=main types=EXE|DLL|*.*
folder title=- owner=main texts=保存文件
wait box
shot-behind 427x177
box caption=提示 text=图片资源已经提取到$work_win\\out$page\\Img1 buttons=OK owner=main
close
exit 0"
  expect_no_live_blocks
  expect_handlers OnWindowEvent OnChooseFileClicked

  # The system's own colours and message font, as the probe found them.
  local system face message_font
  system=$(grep '^system ' <<<"$report" || true)
  face=$(sed -nE 's/.* face=([^ ]*).*/\1/p' <<<"$system")
  message_font=$(sed -nE 's/.* message_font=(.*)$/\1/p' <<<"$system")
  [[ -n $face && -n $message_font ]] || fail "the probe reported no system line: $system"

  # Keyboard focus and activation follow the desktop, not the form.
  local window
  window=$(grep '^window ' <<<"$report" | sed -E 's/ active=[^ ]* focus=[^ ]*$//' || true)
  [[ $window == "window title=$title rect=50,50,427,177 background=$face" ]] || fail "the window: $window"

  # One control per drawn unit, in any order; the common dialog has none. The
  # red label's own font asks for 黑体, which a system without it maps to a
  # face of its own (the screenshots tell whether that face looks right).
  local controls expected program_font=${message_font%,*},134
  controls=$(grep '^control ' <<<"$report" | sed -E 's/ font=[^,]*,-12,400,134 / font=-,-12,400,134 /' | sort || true)
  expected=$(sort <<LIST
control class=Static text=本软件能方便的提取EXE DLL等文件里的图片。（注意，请不要选择快捷方式） rect=32,16,352,32 font=-,-12,400,134 missing=0 tabstop=no notify=no wraps=yes colour=0x0000ff background=$face lines=2
control class=Static text=澄屿团队软件：$short_address（点击进入） rect=56,112,296,24 font=$program_font missing=0 tabstop=yes notify=yes wraps=no colour=0xff0000 background=$face lines=1
control class=Edit text= rect=64,64,240,24 font=$program_font missing=0 tabstop=yes
control class=Button text=选择文件 rect=320,61,80,24 font=$program_font missing=0 tabstop=yes
LIST
  )
  if [[ $controls != "$expected" ]]; then
    fail "the controls differ (< found, > expected):"
    diff <(echo "$controls") <(echo "$expected") | grep '^[<>]' | sed 's/^/    /' || true
  fi
}

make_fixture "$work/in"
# Under a Chinese locale (ANSI code page 936, the form's own), an English one
# (1252) and a Korean one (949).
check_window zh_CN.UTF-8 936
check_window en_US.UTF-8 1252
check_window ko_KR.UTF-8 949

# Every pixel as under 936: what the code page changes, such as the font that
# a face the system lacks maps to, must not show.
for page in 1252 949; do
  for shot in "$page" "$page-behind"; do
    test_case=$shot
    [[ -f $work/$shot.bmp && -f $work/${shot/$page/936}.bmp ]] || { fail "no screenshot"; continue; }
    differ=$(pixels_differing "$work/$shot.bmp" "$work/${shot/$page/936}.bmp")
    [[ $differ == 0 ]] || fail "the window differs from code page 936's in $differ pixels"
  done
done

# The screenshot, as PNG.
if [[ -f $work/936.bmp ]]; then
  mkdir -p "$(dirname "$screenshot")"
  picture_tool convert "$work/936.bmp" -strip "$screenshot" || fail "the screenshot could not be converted to PNG"
fi

finish "main window under code pages 936, 1252 and 949: place, title, units, fonts that hold their texts and colours as the form says, the same picture on every page; closed, exit 0; screenshot $screenshot"
