#!/usr/bin/env bash
# Several inputs in one command: the layout users and scripts rely on, what
# becomes of files that cannot be read among good ones, links, the output
# folder inside an input, and that many files at once give what one after
# another gives.
#
# picx INPUT... FOLDER writes one FOLDER/Img<n>; each file with pictures gets
# a folder of its own in it (a given file by its name, a file found below a
# given folder by that folder's name and its path below it), holding what a
# run on that file alone writes; files without pictures leave none, and two
# of the same name never share one. The listings cover every file, in input
# order. Usage: batch_test.sh PICX [FS_FAULTS.SO]
source "$(dirname "$0")/../testlib.sh"
picx=$1 faults=${2:-}

mkdir -p "$work/in/sub/deeper" "$work/other" "$work/out"
{ printf 'MZ'; png_picture 'first'; printf 'xx'; png_picture 'second'; } > "$work/in/a.bin"
{ printf 'head'; png_picture 'third'; } > "$work/in/sub/deeper/b.bin"
printf 'no pictures at all' > "$work/in/plain.bin"
png_picture 'other a' > "$work/other/a.bin"
ln -s "$work/in/a.bin" "$work/in/link.bin"
ln -s "$work/other" "$work/in/linked-folder"

# alone FILE: what a run on FILE alone writes, as a folder to compare with.
alone() {
  rm -rf "$work/alone"
  mkdir "$work/alone"
  "$picx" "$1" "$work/alone" > /dev/null 2>&1
  echo "$work/alone/Img1"
}

run_picx "a folder and files of the same name" 0 "$picx" -j 1 "$work/in" "$work/other/a.bin" "$work/in/a.bin" "$work/out"
expect_text "$stdout" "图片资源已经提取到$work/out/Img1"
expect_tree "$work/out/Img1" in in/a.bin in/a.bin/Img_2.png in/a.bin/Img_3.png in/sub in/sub/deeper in/sub/deeper/b.bin \
  in/sub/deeper/b.bin/Img_2.png a.bin a.bin/Img_2.png a.bin_2 a.bin_2/Img_2.png a.bin_2/Img_3.png
expect_same "$(alone "$work/in/a.bin")" "$work/out/Img1/in/a.bin" "a file's folder and a run on it alone"
expect_same "$(alone "$work/in/sub/deeper/b.bin")" "$work/out/Img1/in/sub/deeper/b.bin" "a file below a folder and a run on it alone"
expect_same "$(alone "$work/other/a.bin")" "$work/out/Img1/a.bin" "the second input of its name and a run on it alone"
expect_grep -x "picx: 5 files read, 4 with pictures" "$stderr"
expect_grep -x "picx: 6 PNG and 0 BMP pictures ([0-9]* bytes) in $work/out/Img1" "$stderr"

# Many at once write exactly the same names and bytes.
mkdir "$work/out4"
run_picx "four at once" 0 "$picx" -j 4 "$work/in" "$work/other/a.bin" "$work/in/a.bin" "$work/out4"
expect_same "$work/out/Img1" "$work/out4/Img1" "-j 4 and -j 1"

# Listings: every file, in input order, the same rows at once as one after
# another; JSON names each picture's file.
run_picx "--list -j 1" 0 "$picx" --list -j 1 "$work/in" "$work/other/a.bin"
cp "$stdout" "$work/list1"
run_picx "--list -j 3" 0 "$picx" --list -j 3 "$work/in" "$work/other/a.bin"
expect_same "$work/list1" "$stdout" "the listing at once and one after another"
expect_text "$work/list1" "Img_2.png   2   0x2  62  png  1x1  $work/in/a.bin
Img_3.png  66  0x42  63  png  1x1  $work/in/a.bin
Img_2.png   4   0x4  62  png  1x1  $work/in/sub/deeper/b.bin
Img_2.png   0   0x0  64  png  1x1  $work/other/a.bin"
mkdir "$work/json-out"
run_picx "--json of several files" 0 "$picx" --json "$work/in" "$work/other/a.bin" "$work/json-out"
[[ $(jq -r '.source' "$stdout" | tr '\n' ' ') == "$work/in/a.bin $work/in/a.bin $work/in/sub/deeper/b.bin $work/other/a.bin " ]] ||
  fail "JSON sources: $(jq -r '.source' "$stdout" | tr '\n' ' ')"

# A file that cannot be read is named, the others go on, and the status says so.
mkdir "$work/out-missing"
run_picx "a missing file among good ones" 1 "$picx" "$work/in/a.bin" "$work/missing.bin" "$work/other/a.bin" "$work/out-missing"
expect_grep -x "picx: cannot read $work/missing.bin: No such file or directory" "$stderr"
expect_grep -x "picx: 2 files read, 2 with pictures, 1 could not be read" "$stderr"
expect_tree "$work/out-missing/Img1" a.bin a.bin/Img_2.png a.bin/Img_3.png a.bin_2 a.bin_2/Img_2.png

# The output folder inside an input folder is never read.
mkdir -p "$work/self/out"
cp "$work/in/a.bin" "$work/self/"
"$picx" "$work/self/a.bin" "$work/self/out" > /dev/null 2>&1
run_picx "the output folder inside the input" 0 "$picx" "$work/self" "$work/self/out"
expect_tree "$work/self/out/Img2" self self/a.bin self/a.bin/Img_2.png self/a.bin/Img_3.png

# The progress line: on a terminal, once the work takes half a second (the
# writes made slow here), never in a pipe or a file.
if [[ -n $faults ]] && command -v script > /dev/null; then
  test_case="progress on a terminal"
  { png_start $((1 << 20)); head -c $((1 << 20)) /dev/zero; png_end; } > "$work/in/big.bin"
  mkdir "$work/tty-out" "$work/pipe-out"
  script -qec "PICX_FAULT_SLOW_WRITES='$work/mark' LD_PRELOAD='$faults' '$picx' -j 1 '$work/in' '$work/tty-out'" /dev/null > "$work/tty" 2>&1
  expect_grep -a 'picx: [0-9]/4 files, [0-9]/1 MB, [0-9]* pictures' "$work/tty"
  grep -aq $'\r\e\[K' "$work/tty" || fail "the progress line is not cleared at the end"
  test_case="no progress in a pipe"
  PICX_FAULT_SLOW_WRITES="$work/mark2" LD_PRELOAD="$faults" "$picx" -j 1 "$work/in" "$work/pipe-out" 2>&1 | cat > "$work/piped"
  if grep -aq $'\r' "$work/piped"; then fail "progress in a pipe: $(cat -v "$work/piped")"; fi
fi

finish "several inputs: one folder each file, same names apart, unreadable files named, -j equal to one after another, listings in input order"
