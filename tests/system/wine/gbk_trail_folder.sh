#!/usr/bin/env bash
# picx.exe must write into a folder whose name holds a GBK character whose
# second byte is 0x5C, the separator's byte (運 DF 5C, 誠 D5 5C), or ends in
# one: cut there, the folder's path is no text at all and every such FOLDER
# is refused.
#
# FOLDER holding 運, 誠 and 表 (B1 ED, a control) with missing parents, and
# FOLDER ending in 運 that is there: each gets Img1 with the pictures; a batch
# input folder ending in 誠 gives a folder of its whole name.
# Environment: PICX_EXE, PICX_LINUX_BUILD (the Linux build's folder: its
# sample file).
source "$(dirname "$0")/../testlib.sh"
source "$source_root/scripts/wine-env.sh"
wine_env_start --no-display

cp "$PICX_LINUX_BUILD/sample.exe" "$work/app.exe"
app_win=$(wine_path "$work/app.exe")

# into CASE FOLDER: picx.exe writes the sample's pictures into FOLDER\Img1.
into() {
  test_case=$1
  local folder_win
  folder_win=$(wine_path "$2")
  run wine_exec 60 "$PICX_EXE" "$app_win" "$folder_win"
  expect_status 0
  expect_text "$stdout" "图片资源已经提取到$folder_win\\Img1"
  [[ -s $2/Img1/Img_2.png ]] || fail "no pictures in $2/Img1: $(cd "$work" && find . | tr '\n' ' ')"
}

into "a FOLDER holding 運, 誠 and 表" "$work/運誠表/新/a"
mkdir "$work/b運"
into "a FOLDER ending in 運" "$work/b運"

test_case="a batch input folder ending in 誠"
mkdir "$work/in誠"
cp "$work/app.exe" "$work/in誠/app.exe"
run wine_exec 60 "$PICX_EXE" "$(wine_path "$work/in誠")" "$(wine_path "$work/batch")"
expect_status 0
[[ -s $work/batch/Img1/in誠/app.exe/Img_2.png ]] || fail "the batch wrote: $(cd "$work/batch" && find . | tr '\n' ' ')"

finish "picx.exe into folders holding or ending in a GBK character whose second byte is 0x5C"
