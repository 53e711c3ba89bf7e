#!/usr/bin/env bash
# picx's window must read right and write into the real folder whatever the
# system's code page and whatever characters the names hold.
#
# A whole run of picx's window under the system code pages 936 (GBK), 1252
# (Western) and 949 (Korean), each into a folder whose name holds Korean and
# emoji characters, from a file under such a name: the folder dialog's
# instruction and the message box's caption and text read back as the right
# Chinese, the message and the edit box name the real folder and file, and
# the pictures are written there. The instruction and the box's text are in
# fonts that hold their characters (the system's own under 1252 holds no
# Chinese), and the box's caption and text look under 1252 and 949 as they do
# under 936. (Wine gives no UTF-8 system code page, so 65001 is not among
# them.)
# Environment: PICX_EXE, PICX_WINE_DRIVER, PICX_WEB_ADDRESS, PICX_PROGRAM_MAP.
source "$(dirname "$0")/../testlib.sh"
source "$(dirname "$0")/window_session.sh"
# (Each folder that the folder dialog selects has no sibling with such a name:
# Wine's folder dialog, expanding its tree along the path, at times fails to
# select anything past a folder whose children have such names.)

# The same file and folder under every code page, so that the message box
# says the same: each run's Img1 goes once it is checked.
name='그림 폴더 🙂📁'
in="$work/inputs/입력 🙂" out="$work/outputs/$name"
make_fixture "$in"
mkdir -p "$out"
in_win=$(wine_path "$in") out_win=$(wine_path "$out")
probe=()  # the probe's lines under each code page
for locale_and_page in zh_CN.UTF-8:936 en_US.UTF-8:1252 ko_KR.UTF-8:949; do
  locale=${locale_and_page%:*} page=${locale_and_page#*:}
  test_case=$page
  PICX_WINE_LOCALE=$locale drive 50 acp click=Button "open=$in_win\\fixture.bin" wait inspect "folder=$out_win" \
    "shot-dialog=$work_win\\box-$page.bmp" inspect box edit close
  probe[page]=$(sed -n 's/^probe //p' <<<"$seen")
  seen=$(grep -v '^probe ' <<<"$seen" | sed -E 's/^shot-dialog [0-9]+x[0-9]+$/shot-dialog/')
  expect_seen "window class=- title=$title
acp $page
click class=Button text=选择文件
open title=- owner=main types=EXE|DLL|*.*
wait folder
folder title=- owner=main texts=保存文件
shot-dialog
box caption=提示 text=图片资源已经提取到$out_win\\Img1 buttons=OK owner=main
edit text=$in_win\\fixture.bin
close
exit 0"
  expect_no_live_blocks
  expect_fixture_pictures "$out" "$in"
  rm -rf "$out/Img1"
  # The folder dialog's instruction, then the message box's text.
  for text in "保存文件" "图片资源已经提取到$out_win\\Img1"; do
    line=$(grep -F -e "dialog-text text=$text rect=" <<<"${probe[page]}" || true)
    [[ -n $line ]] || { fail "no dialog shows \"$text\": ${probe[page]}"; continue; }
    [[ $line == *" missing=0" ]] || fail "the font of \"$text\" lacks characters of it: $line"
  done
done

# The message box's caption and text, as drawn: under 1252 and 949 the very
# pixels that 936 shows.
for page in 936 1252 949; do
  [[ -f $work/box-$page.bmp ]] || { fail "no screenshot of the message box under $page"; continue; }
  IFS=, read -r x y w h < <(sed -nE 's/^dialog title=提示 caption=([0-9,]+)$/\1/p' <<<"${probe[page]}")
  text=$(sed -nE 's/^dialog-text text=图片资源.* rect=([0-9,]+) .*/\1/p' <<<"${probe[page]}")
  # The bar up to its close button, which is about as wide as the bar is high.
  drawing_in "$work/box-$page.bmp" "$x,$y,$((w - h - 2)),$h" "$work/caption-$page.png"
  drawing_in "$work/box-$page.bmp" "$text" "$work/text-$page.png"
done
for page in 1252 949; do
  test_case=$page
  for part in caption text; do
    differ=$(pixels_differing "$work/$part-$page.png" "$work/$part-936.png")
    [[ $differ == 0 ]] || fail "the message box's $part differs from code page 936's in $differ pixels"
  done
done

# A folder that the system takes but whose name, mapped, does not fit the
# program's 260-byte buffer: refused with the runtime's message in the
# window's language, and the run ends without writing anything.
test_case="too long"
long_name=$(printf '긴%.0s' {1..60})
long="$work/long/$long_name/$long_name"
mkdir -p "$long"
long_win=$(wine_path "$long")
mapped=$((${#work_win} + 7 + 2 * 2 * 60))  # ASCII as it is, each Korean character in two bytes
PICX_WINE_LOCALE=en_US.UTF-8 drive 50 click=Button "open=$in_win\\fixture.bin" \
  "folder=$long_win" box quiet close
expect_seen "window class=- title=$title
click class=Button text=选择文件
open title=- owner=main types=EXE|DLL|*.*
folder title=- owner=main texts=保存文件
box caption=错误 text=无法使用这个文件夹：“$long_win”的路径太长。
原因：路径最多能占 259 个字节，这个路径占 $mapped 个字节 buttons=OK owner=main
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
for file in "$in/fixture.bin" "$deep/fixture.bin"; do
  test_case="console $((++console_run))"
  out="$work/console/$name $console_run"
  mkdir -p "$out"
  PICX_WINE_LOCALE=en_US.UTF-8 run wine_exec 30 "$PICX_EXE" "$(wine_path "$file")" "$(wine_path "$out")"
  expect_status 0
  expect_text "$stdout" "图片资源已经提取到$(wine_path "$out")\Img1"
  expect_same "$in/Img_2.png" "$out/Img1/Img_2.png" "the fixture's PNG and the one in $out/Img1"
done

finish "runs under code pages 936, 1252 and 949 into a Korean and emoji folder: Chinese texts right and alike, pictures in the real folder; a mapped folder too long refused"
