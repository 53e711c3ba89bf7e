#!/usr/bin/env bash
# picx.exe on pictures inside containers: a docx-like zip, and a tgz holding a
# jar, read by the console host write the very files the Linux build writes,
# under the very names (a member's name the ANSI code page cannot hold among
# them, written through the wide functions), and say the same lines; dropped
# on the window, the docx's message counts the containers opened.
# Environment: PICX_EXE, PICX_LINUX (the Linux build's picx), PICX_WINE_DRIVER,
# PICX_WEB_ADDRESS, PICX_PROGRAM_MAP.
source "$(dirname "$0")/../testlib.sh"
source "$(dirname "$0")/window_session.sh"

f=$work/fixtures
mkdir "$f"
"$source_root/tests/system/containers/make_fixtures.sh" "$f" > /dev/null
# A Korean and an emoji name: no code page of the ANSI functions holds both.
python3 - "$f/pictures.png" "$f/names.zip" <<'PY'
import sys, zipfile
z = zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED)
z.write(sys.argv[1], '그림/\U0001F642.png')
z.write(sys.argv[1], 'twice.png')
z.write(sys.argv[1], 'TWICE.png')
z.close()
PY

for name in docx.docx app.tgz names.zip; do
  test_case="the console on $name"
  rm -rf "$work/linux" "$work/exe"
  "$PICX_LINUX" "$f/$name" "$work/linux" > /dev/null 2> "$work/linux.err" || fail "the Linux build failed on $name"
  run wine_exec 120 "$PICX_EXE" "$(wine_path "$f/$name")" "$work_win\\exe"
  expect_status 0
  expect_same "$work/linux/Img1" "$work/exe/Img1" "picx.exe's pictures of $name and the Linux build's"
  expect_same <(tree_of "$work/linux/Img1") <(tree_of "$work/exe/Img1") "the names"
  # The summary, with the folders' names left out.
  expect_same <(grep -v '^图片' "$work/linux.err" | sed 's/ in .*//') <(grep -v '^图片' "$stderr" | sed 's/ in .*//') "the lines said"
done

test_case="the docx dropped on the window"
mkdir -p "$work/out" "$work/in"
cp "$f/docx.docx" "$work/in/"
drive_args=("$work_win\\in\\docx.docx")
drive 60 "folder=$work_win\\out" box close
expect_seen "window class=- title=$title
folder title=- owner=main texts=保存文件
box caption=提示 text=图片资源已经提取到$work_win\\out\\Img1
共打开 1 个压缩包。 buttons=OK owner=main
close
exit 0"
rm -rf "$work/linux"
"$PICX_LINUX" "$f/docx.docx" "$work/linux" > /dev/null 2>&1
expect_same "$work/linux/Img1" "$work/out/Img1" "the window's pictures of the docx and the Linux build's"

finish "picx.exe on containers: the Linux build's files and names, the containers counted in the window"
