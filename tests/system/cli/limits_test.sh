#!/usr/bin/env bash
# picx's size limit: a file it can read gives all its pictures, one it cannot
# is refused before anything is written, never a folder half done.
#
# picx at the size limit, on sparse files (made and removed here): a 1 GiB
# file with 100,000 marks of each kind gives exactly its pictures; a file of
# 1.05 GB whose one picture is nearly all of it gives that picture whole (the
# run holds one view of the file, whatever its pictures); files beyond the
# limit are refused before any picture is written, with the reason on
# standard error. Usage: limits_test.sh PICX
source "$(dirname "$0")/../testlib.sh"
picx=$1

# A sparse file costs the disk only the blocks written; skip where the file
# system cannot make one, or has no room for its few MiB.
truncate -s 1G "$work/probe" 2> /dev/null || skip "cannot make a 1 GiB sparse file in /tmp"
if (($(du -k "$work/probe" | cut -f1) > 1024)) || (($(df -k --output=avail "$work" | tail -n 1) < 65536)); then
  skip "/tmp holds no sparse files or has less than 64 MiB free"
fi
rm -f "$work/probe"

# put FILE OFFSET: writes standard input into FILE at OFFSET, keeping the rest.
put() { dd of="$1" bs=64K seek="$2" oflag=seek_bytes conv=notrunc status=none; }
png_head() { printf '\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR'; }
# A PNG (77 bytes) and a 24-bit BMP of one pixel (58).
png() { png_picture 'aaaaaaaaaaaaaaaaaaaa'; }
bmp() {
  printf 'BM\x3a\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00'
  printf '\x01\x00\x18\x00\x00\x00\x00\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
  printf '\x00\x00\x00\x00'
}
# Marks that make no picture, 10,000 at a time: a PNG head with no tail and a
# "BM" whose size field does not fit.
marks() { for ((i = 0; i < 10000; ++i)); do png_head; printf 'BMxx'; done; }
marks > "$work/marks"

# The 1 GiB file: pictures at its start, middle and end, and ten clusters of
# marks between them.
one_gib_file() {
  local big=$work/big.bin
  truncate -s 1G "$big"
  { png; bmp; } | put "$big" $((1 << 20))
  for ((k = 1; k <= 10; ++k)); do put "$big" $(((k * 96) << 20)) < "$work/marks"; done
  { png; bmp; } | put "$big" $(((5 * 96 + 48) << 20))
  { png; bmp; } | put "$big" $(((1 << 30) - 4096))
  mkdir "$work/out"
  run_picx "1 GiB with 100,000 marks of each kind" 0 "$picx" "$big" "$work/out"
  expect_text "$stdout" "图片资源已经提取到$work/out/Img1"
  expect_text "$stderr" "picx: 3 PNG and 3 BMP pictures (405 bytes) in $work/out/Img1
picx: 4 of them duplicates of another (270 bytes)"
  # Piece numbers: 1 + the marks before the picture's own.
  expect_tree "$work/out/Img1" Img_100004.bmp Img_100004.png Img_2.bmp Img_2.png Img_50003.bmp Img_50003.png
  for n in 2 50003 100004; do
    expect_same <(png) "$work/out/Img1/Img_$n.png" "Img_$n.png and its picture"
    expect_same <(bmp) "$work/out/Img1/Img_$n.bmp" "Img_$n.bmp and its picture"
  done
  rm -f "$big"
}

# A file whose one PNG is nearly the whole file: written from the file's view,
# it costs no more memory than any other picture.
giant_picture_file() {
  local big=$work/giant.bin size=1050000000
  local data=$((size - 100 - 33 - 8 - 16))
  truncate -s $size "$big"
  png_start $data | put "$big" 0
  png_end | put "$big" $((33 + 8 + data))
  rm -rf "$work/out"
  run_picx "a picture nearly as long as its file" 0 "$picx" "$big" "$work/out/new"
  expect_text "$stdout" "图片资源已经提取到$work/out/new/Img1"
  expect_tree "$work/out/new/Img1" Img_2.png
  [[ $(stat -c %s "$work/out/new/Img1/Img_2.png") == $((size - 100)) ]] || fail "the picture is not whole"
  cmp -s -n $((size - 100)) "$big" "$work/out/new/Img1/Img_2.png" || fail "the picture is not the file's bytes"
  rm -rf "$big" "$work/out"
}

# What the command line gets wrong about a large file is said once.
large_file_wrong_folder() {
  local big=$work/large.bin folder
  truncate -s 1000000000 "$big"
  folder=$work/$(printf 'd%.0s' {1..300})
  run_picx "a large file and too long a folder" 2 "$picx" "$big" "$folder"
  [[ $(grep -c 'the folder path is too long' "$stderr") == 1 ]] || fail "standard error was: $(cat "$stderr")"
  rm -f "$big"
}
large_file_wrong_folder

# A file of nothing but marks: 8 million "BM", each refused by the bitmap
# rule. The passes step from mark to mark, and nothing holds a list of the
# marks but the mark index, which has a cap: memory stays within the file and
# a few MiB, where a list of the pieces would take some hundred MiB.
many_marks() {
  yes BM | tr -d '\n' | head -c 16M > "$work/marks.bin" || true
  mkdir -p "$work/marks-out"
  run_picx "8 million marks" 0 /usr/bin/time -f '%M' -o "$work/peak" "$picx" "$work/marks.bin" "$work/marks-out"
  expect_grep -x "picx: no pictures found in $work/marks.bin" "$stderr"
  local peak_kib
  peak_kib=$(tail -n 1 "$work/peak")
  ((peak_kib < (16 + 40) * 1024)) || fail "picx's peak was $((peak_kib / 1024)) MiB for a 16 MiB file"
  rm -rf "$work/marks.bin" "$work/marks-out"
}

# The sanitizer's shadow memory takes a part of the address space that the
# limit is made for: there the runtime holds less, and says so.
limit="2\.1"
if ldd "$(dirname "$picx")/rtlib.rtm" 2> /dev/null | grep -q libasan; then
  echo "note: a sanitized build: the file of marks and the 1 GiB file are left out (the sanitizer's memory is its own), and the limit shown may be lower"
  limit="[0-9]\.[0-9]"
else
  many_marks
  one_gib_file
  giant_picture_file
fi

# Beyond the limit: refused when the first pass reads it, with no picture
# written. The size shown is rounded up, never to the limit itself.
refused() {
  local size=$1 shown=$2
  local file=$work/huge.bin
  rm -rf "$work/out" "$file"
  mkdir "$work/out"
  truncate -s "$size" "$file"
  png | put "$file" 4096
  run_picx "$size bytes" 1 "$picx" "$file" "$work/out"
  expect_empty "$stdout"
  local want="^picx: 无法读取文件：$file
picx: $file is $shown GB; picx reads files of up to $limit GB\$"
  [[ $(cat "$stderr") =~ $want ]] || fail "standard error was: $(cat "$stderr")"
  [[ -z $(find "$work/out" -type f) ]] || fail "pictures were written: $(find "$work/out" -type f)"
  rm -f "$file"
}
refused 2500000000 2.5
refused 2147483640 2.2
refused 4294967297 4.3

finish "size limits: 8 million marks in flat memory, a 1 GiB file with 100,000 marks of each kind gives its pictures, a picture nearly as long as its file is written whole, larger files refused"
