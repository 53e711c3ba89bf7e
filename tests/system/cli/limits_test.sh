#!/usr/bin/env bash
# picx at the size limit, on sparse files (made and removed here): a 1 GiB
# file with 100,000 marks of each kind finishes both passes with exactly its
# pictures; files beyond the limit are refused before any picture is written,
# with the reason on standard error. Usage: limits_test.sh PICX
set -uo pipefail
picx=$1
work=$(mktemp -d /tmp/picx-limits-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A sparse file costs the disk only the blocks written; skip where the file
# system cannot make one, or has no room for its few MiB.
truncate -s 1G "$work/probe" 2> /dev/null || { echo "SKIP: cannot make a 1 GiB sparse file in /tmp"; exit 77; }
if (($(du -k "$work/probe" | cut -f1) > 1024)) || (($(df -k --output=avail "$work" | tail -n 1) < 65536)); then
  echo "SKIP: /tmp holds no sparse files or has less than 64 MiB free"
  exit 77
fi
rm -f "$work/probe"

# put FILE OFFSET: writes standard input into FILE at OFFSET, keeping the rest.
put() { dd of="$1" bs=64K seek="$2" oflag=seek_bytes conv=notrunc status=none; }
png_head() { printf '\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR'; }
# A PNG as the pass sees one (44 bytes) and a 24-bit BMP of one pixel (58).
png() { png_head; printf 'aaaaaaaaaaaaaaaaaaaa'; printf 'IEND\xaeB`\x82'; }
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
  "$picx" "$big" "$work/out" > "$work/stdout" 2> "$work/stderr"
  local status=$?
  [[ $status == 0 ]] || fail "1 GiB with 100,000 marks of each kind: exit status $status: $(cat "$work/stderr")"
  [[ $(cat "$work/stdout") == "图片资源已经提取到$work/out/Img1" ]] || fail "1 GiB: standard output was: $(cat "$work/stdout")"
  [[ $(cat "$work/stderr") == "picx: 3 PNG and 3 BMP pictures (306 bytes) in $work/out/Img1" ]] ||
    fail "1 GiB: standard error was: $(cat "$work/stderr")"
  # Piece numbers: 1 + the marks before the picture's own.
  local expected="Img_100004.bmp Img_100004.png Img_2.bmp Img_2.png Img_50003.bmp Img_50003.png"
  [[ $(ls "$work/out/Img1" | sort | tr '\n' ' ') == "$expected " ]] || fail "1 GiB: wrote $(ls "$work/out/Img1" | tr '\n' ' ')"
  for n in 2 50003 100004; do
    cmp -s <(png) "$work/out/Img1/Img_$n.png" || fail "1 GiB: Img_$n.png differs from its picture"
    cmp -s <(bmp) "$work/out/Img1/Img_$n.bmp" || fail "1 GiB: Img_$n.bmp differs from its picture"
  done
  rm -f "$big"
}

# A file under the limit whose one PNG is nearly the whole file: the PNG pass
# would hold the content, the piece, the picture's stretch and its joined copy
# at once, more than a 32-bit address space has. Such a run ends before it
# writes anything, even the folder it was given.
giant_picture_file() {
  local big=$work/giant.bin
  truncate -s 1050000000 "$big"
  png_head | put "$big" 0
  printf '\x00\x00\x00\x00IEND\xaeB`\x82' | put "$big" $((1050000000 - 100))
  rm -rf "$work/out"
  "$picx" "$big" "$work/out/new" > "$work/stdout" 2> "$work/stderr"
  local status=$?
  [[ $status == 3 ]] || fail "a picture nearly as long as its file: exit status $status: $(cat "$work/stderr")"
  [[ ! -s $work/stdout ]] || fail "a picture nearly as long as its file: standard output was: $(cat "$work/stdout")"
  local want="^rtlib: out of memory: [^
]*
picx: nothing was written: a first run through $big without writing found that the run cannot finish\$"
  [[ $(cat "$work/stderr") =~ $want ]] || fail "a picture nearly as long as its file: standard error was: $(cat "$work/stderr")"
  [[ ! -e $work/out ]] || fail "a picture nearly as long as its file: the run made $(find "$work/out")"
  rm -f "$big"
}

# A large file goes through the passes once without writing first; what the
# command line gets wrong is still said once, and that run is the only one.
large_file_wrong_folder() {
  local big=$work/large.bin folder
  truncate -s 1000000000 "$big"
  folder=$work/$(printf 'd%.0s' {1..300})
  "$picx" "$big" "$folder" > "$work/stdout" 2> "$work/stderr"
  local status=$?
  [[ $status == 2 ]] || fail "a large file and too long a folder: exit status $status: $(cat "$work/stderr")"
  [[ $(grep -c 'the folder path is too long' "$work/stderr") == 1 ]] ||
    fail "a large file and too long a folder: standard error was: $(cat "$work/stderr")"
  rm -f "$big"
}
large_file_wrong_folder

# The sanitizer's shadow memory takes a part of the address space that the
# limit is made for: there the runtime holds less, and says so.
limit="1\.1"
if ldd "$(dirname "$picx")/rtlib.rtm" 2> /dev/null | grep -q libasan; then
  echo "note: a sanitized build: the 1 GiB file is left out, and the limit shown may be lower"
  limit="[0-9]\.[0-9]"
else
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
  "$picx" "$file" "$work/out" > "$work/stdout" 2> "$work/stderr"
  local status=$?
  [[ $status == 1 ]] || fail "$size bytes: exit status $status"
  [[ ! -s $work/stdout ]] || fail "$size bytes: standard output was: $(cat "$work/stdout")"
  local want="^picx: 无法读取文件：$file
picx: $file is $shown GB; picx reads files of up to $limit GB\$"
  [[ $(cat "$work/stderr") =~ $want ]] || fail "$size bytes: standard error was: $(cat "$work/stderr")"
  [[ -z $(find "$work/out" -type f) ]] || fail "$size bytes: pictures were written: $(find "$work/out" -type f)"
  rm -f "$file"
}
refused 2500000000 2.5
refused 1100000001 1.2
refused 4294967297 4.3

((failures == 0)) && echo "all passed"
exit $((failures > 0))
