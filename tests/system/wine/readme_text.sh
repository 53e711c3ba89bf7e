#!/usr/bin/env bash
# The zip's README.txt must read right in Notepad on any code page: its
# Chinese (the window's texts) is what a user looks for on the screen.
#
# Wine's notepad.exe opens README.txt, the very file the zip holds, under the
# code pages 936 and 1252: the text it holds is the file's UTF-8, the Chinese
# included, not the file's bytes read in the code page. Notepad's own font is
# set to one of the GB2312 character set (Wine's default one holds no Chinese
# and links none; Windows links one to it). Saves what Notepad shows as
# readme-936.png and readme-1252.png in $PICX_SCREENSHOTS (default: the
# working directory).
# Environment: PICX_README, PICX_WINE_DRIVER.
source "$(dirname "$0")/../testlib.sh"
source "$source_root/scripts/wine-env.sh"
wine_env_start
screenshots=${PICX_SCREENSHOTS:-$PWD}

cp "$PICX_README" "$work/README.txt"
# The text as UTF-8 gives it, one line each: without the byte-order mark and
# the carriage returns.
expected=$(tail -c +4 "$work/README.txt" | tr -d '\r')
[[ $expected == *选择文件* ]] || die "README.txt names no 选择文件"
run wine_exec 30 reg add 'HKCU\Software\Microsoft\Notepad' /v lfCharSet /t REG_DWORD /d 134 /f
((status == 0)) || fail "Notepad's font could not be set: $(cat "$stdout" "$stderr")"
run wine_exec 30 reg add 'HKCU\Software\Microsoft\Notepad' /v lfFaceName /t REG_SZ /d "" /f

for locale_and_page in zh_CN.UTF-8:936 en_US.UTF-8:1252; do
  locale=${locale_and_page%:*} page=${locale_and_page#*:}
  test_case=$page
  PICX_WINE_LOCALE=$locale run wine_exec 40 "$PICX_WINE_DRIVER" --arg "$(wine_path "$work/README.txt")" \
    --step "shot=$(wine_path "$work/readme-$page.bmp")" --step inspect --step close 'C:\windows\notepad.exe'
  expect_grep -x 'exit 0' "$stdout"
  # The edit box's text: from "control class=Edit text=" to the line of its
  # rectangle, which follows the text's last line end.
  held=$(sed -n '/^probe control class=Edit text=/,/^probe  rect=/p' "$stdout" | sed -e 's/^probe //' \
    -e '1s/^control class=Edit text=//' -e '$d')
  [[ $held == "$expected" ]] ||
    fail "Notepad holds another text (< held, > README.txt):"$'\n'"$(diff <(echo "$held") <(echo "$expected") | grep '^[<>]' | head -n 20)"
  grep -q '^probe  rect=.* missing=0 ' "$stdout" || fail "Notepad's font lacks characters: $(grep '^probe  rect=' "$stdout")"
  if [[ -f $work/readme-$page.bmp ]]; then
    /usr/bin/convert "$work/readme-$page.bmp" -strip "$screenshots/readme-$page.png" || fail "the screenshot could not be converted"
  fi
done

finish "README.txt in Notepad under code pages 936 and 1252: the file's UTF-8 text, Chinese included; screenshots in $screenshots"
