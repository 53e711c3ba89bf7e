#!/usr/bin/env bash
# Names with a GBK character whose second byte is 0x5C, the program's
# separator (運 DF 5C, 誠 D5 5C, 黒 FC 5C, 乗 81 5C: 118 characters in all):
# the runtime must never cut a path inside such a character, or FOLDER ending
# in one is refused and a batch's folders are named after the wrong part of a
# name, or lose their pictures.
#
# Each FOLDER holding one or ending in one gets its Img1; a batch names the
# folder of an input folder after its whole last name, walks the folders below
# it whatever their names, and lists the written paths exactly (no path_bytes,
# since UTF-8 gives them). Usage: gbk_trail_names_test.sh PICX
source "$(dirname "$0")/../testlib.sh"
picx=$1

{ printf 'MZ'; png_picture 'first'; printf 'xx'; png_picture 'second'; } > "$work/app.exe"

# FOLDER (below $work): each is made with its parents and gets the pictures.
for folder in 運 乗 黒 表 a運誠b/c 運/乗 '誠/'; do
  dir="$work/folders/$folder"
  run_picx "FOLDER $folder" 0 "$picx" "$work/app.exe" "$dir"
  dir=${dir%/}
  expect_text "$stdout" "图片资源已经提取到$dir/Img1"
  expect_grep -xF "picx: 2 PNG and 0 BMP pictures (125 bytes) in $dir/Img1" "$stderr"
  expect_tree "$dir/Img1" Img_2.png Img_3.png
done
test_case=
[[ $(find "$work/folders" -name Img1 | wc -l) == 7 ]] ||
  fail "pictures were written elsewhere: $(cd "$work/folders" && find . | tr '\n' ' ')"

# A batch: input folders ending in such a character and holding one, and the
# folders found below them.
mkdir -p "$work/in運" "$work/x/運b/sub黒" "$work/batch"
cp "$work/app.exe" "$work/in運/a.exe"
cp "$work/app.exe" "$work/x/運b/sub黒/乗.exe"
run_picx "a batch" 0 "$picx" "$work/in運" "$work/x/運b" "$work/batch"
expect_tree "$work/batch/Img1" in運 in運/a.exe in運/a.exe/Img_2.png in運/a.exe/Img_3.png \
  運b 運b/sub黒 運b/sub黒/乗.exe 運b/sub黒/乗.exe/Img_2.png 運b/sub黒/乗.exe/Img_3.png
expect_grep -x "picx: 2 files read, 2 with pictures" "$stderr"

run_picx "--json into a folder ending in 運" 0 "$picx" --json "$work/in運" "$work/json運"
[[ $(jq -r '.path' "$stdout" | tr '\n' ' ') == "$work/json運/Img1/in運/a.exe/Img_2.png $work/json運/Img1/in運/a.exe/Img_3.png " ]] ||
  fail "the paths: $(cat "$stdout")"
! grep -q path_bytes "$stdout" || fail "exact UTF-8 paths got their bytes: $(cat "$stdout")"

finish "names with a GBK second byte 0x5C: FOLDER holding or ending in one, a batch's folders and walk, JSON paths"
