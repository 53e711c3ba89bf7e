#!/usr/bin/env bash
# picx's main window must look as its form describes it, on every code page.
#
# picx's main window as the form describes it, read back from inside the
# process through the Windows API (window_probe.cpp): the window's place,
# outer size, title and default background; the four drawn units with their
# texts, places, fonts, colours and line counts; no control for the common
# dialog; an empty edit box; all of it the same whatever the system's ANSI
# code page. Then the window closes as from its title bar and picx ends with
# exit code 0 and no heap block left. Saves a screenshot of the window as PNG
# to $PICX_SCREENSHOT (default main-window.png in the working directory;
# docs/main-window.png is one).
# Environment: PICX_EXE, PICX_WINE_DRIVER, PICX_WEB_ADDRESS, PICX_PROGRAM_MAP[, PICX_SCREENSHOT].
source "$(dirname "$0")/../testlib.sh"
source "$(dirname "$0")/window_session.sh"
screenshot=${PICX_SCREENSHOT:-$PWD/main-window.png}

# check_window LOCALE [STEP REPORTED]: the window when Windows programs run
# under LOCALE; a step taken before the inspection, with the line the driver
# reports for it.
check_window() {
  test_case=$1
  local steps=("${@:2:1}") step_line=${3:-}
  PICX_WINE_LOCALE=$test_case drive 40 "${steps[@]}" inspect close
  local report
  report=$(sed -n 's/^probe //p' <<<"$seen")
  seen=$(grep -v '^probe ' <<<"$seen")
  expect_seen "window class=- title=$title
${step_line:+$step_line
}close
exit 0"
  expect_no_live_blocks
  expect_handlers OnWindowEvent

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

  # One control per drawn unit, in any order; the common dialog has none.
  local controls expected
  controls=$(grep '^control ' <<<"$report" | sort || true)
  expected=$(sort <<LIST
control class=Static text=本软件能方便的提取EXE DLL等文件里的图片。（注意，请不要选择快捷方式） rect=32,16,352,32 font=黑体,-12,400,134 tabstop=no notify=no wraps=yes colour=0x0000ff background=$face lines=2
control class=Static text=澄屿团队软件：$short_address（点击进入） rect=56,112,296,24 font=$message_font tabstop=no notify=yes wraps=no colour=0xff0000 background=$face lines=1
control class=Edit text= rect=64,64,240,24 font=$message_font tabstop=yes
control class=Button text=选择文件 rect=320,61,80,24 font=$message_font tabstop=yes
LIST
  )
  if [[ $controls != "$expected" ]]; then
    fail "the controls differ (< found, > expected):"
    diff <(echo "$controls") <(echo "$expected") | grep '^[<>]' | sed 's/^/    /' || true
  fi
}

# Under a Chinese locale (ANSI code page 936, the form's own), with the
# screenshot first, while the window is still the active one; then under an
# English one (code page 1252), where the form's texts must read the same.
check_window zh_CN.UTF-8 "shot=$work_win\\window.bmp" "shot 427x177"
check_window en_US.UTF-8

# The screenshot, as PNG.
convert_tool=/usr/bin/convert
[[ -x $convert_tool ]] || convert_tool=convert
if [[ -f $work/window.bmp ]]; then
  mkdir -p "$(dirname "$screenshot")"
  "$convert_tool" "$work/window.bmp" -strip "$screenshot" || fail "the screenshot could not be converted to PNG"
fi

finish "main window under code pages 936 and 1252: place, title, units, fonts and colours as the form says; closed, exit 0; screenshot $screenshot"
