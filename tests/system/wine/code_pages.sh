#!/usr/bin/env bash
# picx's window must read right and write into the real folder whatever the
# system's code page and whatever characters the names hold.
#
# A whole run of picx's window under the system code pages 936 (GBK), 1252
# (Western) and 949 (Korean), each into a folder whose name holds Korean and
# emoji characters, from a file under such a name: the folder dialog's
# instruction and the message box's caption and text read back as the right
# Chinese, the message and the edit box name the real folder and file, and
# the pictures are written there. (Wine gives no UTF-8 system code page, so
# 65001 is not among them.)
# Environment: PICX_EXE, PICX_WINE_DRIVER, PICX_WEB_ADDRESS, PICX_PROGRAM_MAP.
source "$(dirname "$0")/../testlib.sh"
source "$(dirname "$0")/window_session.sh"
# (Each folder that the folder dialog selects has no sibling with such a name:
# Wine's folder dialog, expanding its tree along the path, at times fails to
# select anything past a folder whose children have such names.)

name='그림 폴더 🙂📁'
for locale_and_page in zh_CN.UTF-8:936 en_US.UTF-8:1252 ko_KR.UTF-8:949; do
  locale=${locale_and_page%:*} page=${locale_and_page#*:}
  test_case=$page
  in="$work/inputs/$page 입력 🙂" out="$work/outputs/$page/$name"
  make_fixture "$in"
  mkdir -p "$out"
  in_win=$(wine_path "$in") out_win=$(wine_path "$out")
  PICX_WINE_LOCALE=$locale drive 50 acp click=Button "open=$in_win\\fixture.bin" "folder=$out_win" box edit close
  expect_seen "window class=- title=$title
acp $page
click class=Button text=选择文件
open title=- owner=main types=EXE|DLL|*.*
folder title=- owner=main texts=保存文件
box caption=提示 text=图片资源已经提取到$out_win\\Img1 buttons=OK owner=main
edit text=$in_win\\fixture.bin
close
exit 0"
  expect_no_live_blocks
  expect_fixture_pictures "$out" "$in"
done

# A folder that the system takes but whose name, mapped, does not fit the
# program's 260-byte buffer: refused with the runtime's message, and the run
# ends without writing anything.
test_case="too long"
long_name=$(printf '긴%.0s' {1..60})
long="$work/long/$long_name/$long_name"
mkdir -p "$long"
long_win=$(wine_path "$long")
mapped=$((${#work_win} + 7 + 2 * 2 * 60))  # ASCII as it is, each Korean character in two bytes
PICX_WINE_LOCALE=en_US.UTF-8 drive 50 click=Button "open=$(wine_path "$work/inputs/1252 입력 🙂")\\fixture.bin" \
  "folder=$long_win" box quiet close
expect_seen "window class=- title=$title
click class=Button text=选择文件
open title=- owner=main types=EXE|DLL|*.*
folder title=- owner=main texts=保存文件
box caption=$title text=The folder path is too long: at most 259 bytes can be chosen, and \"$long_win\" takes $mapped in the program's code page. buttons=OK owner=main
quiet
close
exit 0"
expect_tree "$long"

# The console host with such names, and with a file path longer than
# MAX_PATH: the pictures land in the real folder, and the message (UTF-8, in
# a file) names it.
deep="$work/$(printf 'd%.0s' {1..150})/$(printf 'e%.0s' {1..150}) 🙂"
make_fixture "$deep"
console_run=0
for file in "$work/inputs/1252 입력 🙂/fixture.bin" "$deep/fixture.bin"; do
  test_case="console $((++console_run))"
  out="$work/console/$name $console_run"
  mkdir -p "$out"
  PICX_WINE_LOCALE=en_US.UTF-8 run wine_exec 30 "$PICX_EXE" "$(wine_path "$file")" "$(wine_path "$out")"
  expect_status 0
  expect_text "$stdout" "图片资源已经提取到$(wine_path "$out")\Img1"
  expect_same "$work/inputs/1252 입력 🙂/Img_2.png" "$out/Img1/Img_2.png" "the fixture's PNG and the one in $out/Img1"
done

finish "runs under code pages 936, 1252 and 949 into a Korean and emoji folder: Chinese texts right, pictures in the real folder; a mapped folder too long refused"
