#!/usr/bin/env bash
# When the window's run fails, its message says why, in the window's
# language: a user can do something about a locked file, a full disk or a
# file too large only when told which it is.
#
# The program's error message (captioned 错误, with the error icon) gains a
# line 原因：... : a file another program holds open, a file over the size
# limit (its size and the limit), a folder on a read-only disk, a disk that
# fills up while the pictures are written. No English reaches the window.
# Environment: PICX_EXE, PICX_WINE_DRIVER, PICX_WEB_ADDRESS, PICX_PROGRAM_MAP.
source "$(dirname "$0")/../testlib.sh"
source "$(dirname "$0")/window_session.sh"

mkdir -p "$work/in" "$work/out"
make_fixture "$work/in"
in_win=$(wine_path "$work/in")

# A run of FILE into FOLDER: the report's error box (its lines joined with |).
error_box() {
  drive 50 click=Button "open=$1" "folder=$2" box close
  sed -n '/^box caption=/,/buttons=/p' <<<"$seen" | paste -sd '|'
}

expect_box() {
  [[ $1 == "$2" ]] || fail "the box reads: $1 (expected: $2)"
  local reason=${1#*原因：}
  reason=${reason% buttons=*}
  [[ ! $reason =~ [a-zA-Z]{3} ]] || fail "English in the reason: $reason"
}

test_case="a file another program holds"
drive_options=(--lock "$in_win\\fixture.bin")
expect_box "$(error_box "$in_win\\fixture.bin" "$work_win\\out")" \
  "box caption=错误 text=无法读取文件：$in_win\\fixture.bin|原因：文件正被另一程序使用 buttons=OK owner=main"
expect_tree "$work/out"
drive_options=()

test_case="a file over the size limit"
truncate -s 2200000000 "$work/in/huge.bin"
box=$(error_box "$in_win\\huge.bin" "$work_win\\out")
[[ $box =~ ^"box caption=错误 text=无法读取文件：$in_win\\huge.bin|原因：文件大小为 2.2 GB，picx 最多能读取 "[12]\.[0-9]" GB 的文件 buttons=OK owner=main"$ ]] ||
  fail "the box reads: $box"
expect_tree "$work/out"
rm "$work/in/huge.bin"

# A read-only disk and a full one: small file systems of their own, where
# this machine lets us mount them.
mkdir -p "$work/read-only"
if mount -t tmpfs -o size=64k,ro tmpfs "$work/read-only" 2>/dev/null; then
  on_exit 'umount "$work/read-only"'
  test_case="a read-only disk"
  # Wine says a read-only disk refuses access; Windows that it is write-protected.
  box=$(error_box "$in_win\\fixture.bin" "$work_win\\read-only")
  [[ $box =~ ^"box caption=错误 text=无法创建文件夹：$work_win\\read-only\\Img1|原因："(拒绝访问|磁盘或文件夹是只读的)" buttons=OK owner=main"$ ]] ||
    fail "the box reads: $box"

  mkdir -p "$work/full"
  mount -t tmpfs -o size=64k tmpfs "$work/full"
  on_exit 'umount "$work/full"'
  test_case="a disk that fills up"
  # Three pictures of 40 000 bytes: the first fits, the others do not.
  for n in 1 2 3; do png_picture "$(head -c 40000 /dev/zero | tr '\0' "$n")"; done >"$work/in/large.bin"
  box=$(error_box "$in_win\\large.bin" "$work_win\\full")
  [[ $box =~ ^"box caption=错误 text="[^|]*"$work_win\\full\\Img1"[^|]*"|原因：磁盘空间不足 buttons=OK owner=main"$ ]] ||
    fail "the box reads: $box"
  [[ $(find "$work/full/Img1" -type f | wc -l) == 1 ]] || fail "the full disk holds: $(find "$work/full" -type f)"
else
  echo "note: no file system can be mounted here; the read-only and full disks are left out"
fi

finish "the window's errors say why in Chinese: a locked file, a file over the limit, a read-only disk, a full disk"
