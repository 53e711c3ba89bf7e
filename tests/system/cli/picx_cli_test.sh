#!/usr/bin/env bash
# picx on the command line (the console host): what it prints, where, and
# with which exit status, for the ways a user calls it and the ways the disk
# can fail it, since scripts and users rely on every one of them
# (interrupted_run_test.sh: stopped, or misled by links).
# Usage: picx_cli_test.sh PICX VERSION
source "$(dirname "$0")/../testlib.sh"
picx=$1
version=$2

# A PNG with the given bytes in it (png_picture). (The marks hold NUL bytes,
# which no shell variable can.)
picture() { png_picture "$1"; }
# Two pictures after other bytes; each picture is 57 + 20 bytes.
{ printf 'MZ some header bytes'; picture 'aaaaaaaaaaaaaaaaaaaa'; printf 'filler'; picture 'bbbbbbbbbbbbbbbbbbbb'; } > "$work/app.exe"
mkdir "$work/out"

summary="2 PNG and 0 BMP pictures (154 bytes)"
run_picx "an extraction" 0 "$picx" "$work/app.exe" "$work/out"
expect_text "$stdout" "图片资源已经提取到$work/out/Img1"
expect_text "$stderr" "picx: $summary in $work/out/Img1"
expect_same <(picture 'aaaaaaaaaaaaaaaaaaaa') "$work/out/Img1/Img_2.png" "Img_2.png and the embedded picture"
expect_same <(picture 'bbbbbbbbbbbbbbbbbbbb') "$work/out/Img1/Img_3.png" "Img_3.png and the embedded picture"
expect_tree "$work/out/Img1" Img_2.png Img_3.png
run_picx "the next run takes the next number" 0 "$picx" "$work/app.exe" "$work/out/"
expect_text "$stdout" "图片资源已经提取到$work/out/Img2"
expect_text "$stderr" "picx: $summary in $work/out/Img2"
# (Not in a subshell, which would lose the directory's failures' lines.)
cd "$work"
run_picx "relative paths" 0 "$picx" app.exe out
expect_text "$stdout" "图片资源已经提取到out/Img3"
expect_text "$stderr" "picx: $summary in out/Img3"
cd - > /dev/null

# A folder name in UTF-8 is shown as it was given.
mkdir "$work/图片"
run_picx "a Chinese folder name" 0 "$picx" "$work/app.exe" "$work/图片"
expect_text "$stdout" "图片资源已经提取到$work/图片/Img1"
expect_text "$stderr" "picx: $summary in $work/图片/Img1"
[[ -f "$work/图片/Img1/Img_2.png" ]] || fail "nothing written under the Chinese folder name"

usage_head="usage: picx FILE FOLDER"
run_picx "--help" 0 "$picx" --help
expect_empty "$stderr"
expect_grep "^$usage_head" "$stdout"
run_picx "--version" 0 "$picx" --version
expect_text "$stdout" "picx $version"
expect_empty "$stderr"
# A wrong command line: what is wrong, then the usage's forms and where the
# help is, on standard error (every message is in the parser's unit test).
while IFS='|' read -r args message; do
  # shellcheck disable=SC2086
  run_picx "usage error: picx $args" 2 "$picx" $args
  expect_empty "$stdout"
  [[ $(head -n 1 "$stderr") == "picx: $message" ]] || fail "the first line of standard error: $(head -n 1 "$stderr")"
  expect_grep -x "$usage_head" "$stderr"
  expect_grep -xF "Run 'picx --help' for every option and what picx finds." "$stderr"
  [[ $(wc -l < "$stderr") == 7 ]] || fail "standard error holds $(wc -l < "$stderr") lines, not 7: $(cat "$stderr")"
done <<END
|no file and folder given, and no terminal to ask on
$work/app.exe|no folder given for the pictures: picx FILE FOLDER
--verbose $work/app.exe $work/out|unknown option --verbose
-j many $work/app.exe $work/out|-j takes a number of files at once from 1 to 1024, not "many"
END

# The program's own message, then what the system says stands in the way. A
# file that cannot be read fails at once (a FIFO with no writer, a device),
# and leaves no empty Img<n> behind.
mkfifo "$work/fifo"
mkdir "$work/unread"
while IFS='|' read -r file why; do
  run_picx "reading $file" 1 timeout 10 "$picx" "$file" "$work/unread"
  expect_empty "$stdout"
  expect_text "$stderr" "picx: 无法读取文件：$file
picx: cannot read $file: $why"
  expect_tree "$work/unread"
done <<END
$work/missing.exe|No such file or directory
$work/fifo|it is a FIFO, not a regular file
/dev/zero|it is a device, not a regular file
END

# FOLDER is made with the folders above it; one that cannot be made is named
# with the system's reason, and nothing is made below it.
run_picx "a folder with missing parents" 0 "$picx" "$work/app.exe" "$work/new/a/b"
expect_text "$stdout" "图片资源已经提取到$work/new/a/b/Img1"
expect_text "$stderr" "picx: $summary in $work/new/a/b/Img1"
[[ -f $work/new/a/b/Img1/Img_3.png ]] || fail "nothing written into a folder made with its parents"
for folder in "$work/app.exe/sub" "$work/app.exe"; do
  run_picx "a file in the way of the folder $folder" 1 "$picx" "$work/app.exe" "$folder"
  expect_empty "$stdout"
  expect_text "$stderr" "picx: cannot make the folder $work/app.exe: Not a directory"
done

# A folder path longer than a Windows path (the folder dialog's 260 bytes)
# cannot be chosen; picx says so instead of choosing another folder.
long="$work/$(printf 'x%.0s' {1..130})/$(printf 'y%.0s' {1..130})"
mkdir -p "$long"
run_picx "a folder path too long" 2 "$picx" "$work/app.exe" "$long/z"
expect_empty "$stdout"
expect_text "$stderr" "picx: the folder path is too long: at most 259 bytes can be chosen, and \"$long/z\" takes $((${#long} + 2)) in the program's code page"
[[ ! -e $long/z ]] || fail "a folder path that is too long was made"
run_picx "a folder path too long that is there" 2 "$picx" "$work/app.exe" "$long"
expect_empty "$stdout"
expect_tree "$long"
# A file path has no such bound.
cp "$work/app.exe" "$long/app.exe"
mkdir "$work/from-long"
run_picx "a file path longer than the folder dialog's buffer" 0 "$picx" "$long/app.exe" "$work/from-long"
expect_text "$stdout" "图片资源已经提取到$work/from-long/Img1"

# Names the program's code page cannot write are carried through the run by
# codes of its own and come back as they were: characters outside GBK, a
# backslash (which the program takes for a separator), bytes that are no
# UTF-8, and a GBK character whose second byte is a backslash (乗, 0x815C).
for name in '한국어🙂' 'd\y' $'bad\xff\xfe\x80' 'a\b\c한' $'\xe4\xb9\x97'; do
  dir="$work/names/$name"
  mkdir -p "$dir"
  cp "$work/app.exe" "$dir/$name.exe"
  run_picx "a name: $name" 0 "$picx" "$dir/$name.exe" "$dir"
  expect_text "$stdout" "图片资源已经提取到$dir/Img1"
  expect_text "$stderr" "picx: $summary in $dir/Img1"
  expect_tree "$dir/Img1" Img_2.png Img_3.png
done
test_case=
[[ $(cd "$work/names" && find . -name Img1 | wc -l) == 5 ]] ||
  fail "pictures were written elsewhere: $(cd "$work/names" && find . | tr '\n' ' ')"
run_picx "a missing file with a mapped name" 1 "$picx" "$work/names/d\y/없음.exe" "$work/out"
expect_empty "$stdout"
expect_grep -axF "picx: 无法读取文件：$work/names/d\y/없음.exe" "$stderr"

# Each byte that is no UTF-8 takes two bytes in the program: a folder short
# enough for the system can be too long for the program's buffer.
bytes_dir="$work/$(printf '\xff%.0s' {1..140})"
mkdir "$bytes_dir"
run_picx "a folder too long once its bytes are mapped" 2 "$picx" "$work/app.exe" "$bytes_dir"
expect_grep -a "^picx: the folder path is too long: at most 259 bytes can be chosen, and \"$bytes_dir\" takes $((${#work} + 1 + 280))" "$stderr"
expect_tree "$bytes_dir"

# A full disk while the pictures are written: a small tmpfs when this machine
# lets us mount one, else a file-size limit standing in for it. Every picture
# that is there must be whole.
big="$work/big.exe"
{ for i in $(seq 1 40); do picture "$(head -c 3000 /dev/zero | tr '\0' "$(printf "\\$(printf %o $((97 + i % 26)))")")"; done; } > "$big"
full="$work/full"
mkdir "$full"
if mount -t tmpfs -o size=64k tmpfs "$full" 2>/dev/null; then
  on_exit 'umount "$full"'
  run_picx "a full disk" 1 "$picx" "$big" "$full"
else
  run_picx "a full disk" 1 bash -c "trap '' XFSZ; ulimit -f 64; exec \"\$0\" \"\$@\"" "$picx" "$big" "$full"
fi
expect_empty "$stdout"
expect_grep "^picx: 有[0-9]*个图片未能写入：$full/Img1\$" "$stderr"
for f in "$full"/Img1/*.png; do
  [[ -e $f ]] || continue
  [[ $(stat -c %s "$f") == 3057 ]] || fail "a partial picture $f ($(stat -c %s "$f") bytes)"
done

# What a full disk is, in the system's words.
expect_grep "^picx: cannot write $full/Img1/Img_[0-9]*\.png: \(No space left on device\|File too large\)\$" "$stderr"

# An Img<n> that cannot be made: the program's message, then the system's
# reason (the folder is there, but no folder can be made in it).
if [[ -d /proc/self ]]; then
  run_picx "an output folder that cannot be made" 1 "$picx" "$work/app.exe" /proc
  expect_empty "$stdout"
  expect_grep -x "picx: 无法创建文件夹：/proc/Img1" "$stderr"
  expect_grep -x "picx: cannot make the folder /proc/Img1: .*[a-z].*" "$stderr"
  [[ $(wc -l < "$stderr") == 2 ]] || fail "standard error: $(cat "$stderr")"
fi

# A FOLDER made for a run that then reads no file goes again.
run_picx "a folder made for a file that cannot be read" 1 "$picx" "$work/missing.exe" "$work/fresh/a/b"
[[ ! -e $work/fresh ]] || fail "the folders made for the run stay: $(find "$work/fresh")"

# Standard output that cannot be written is an error, said on standard error.
if [[ -w /dev/full ]]; then
  run_picx "a listing into a full disk" 1 bash -c '"$0" --list "$1" > /dev/full' "$picx" "$work/app.exe"
  expect_grep "^picx: standard output could not be written" "$stderr"
fi

# Twelve runs at once into one folder each take a number of their own.
mkdir "$work/many"
for i in $(seq 1 12); do "$picx" "$work/app.exe" "$work/many" > "$work/many-$i.out" 2>&1 & done
failed=0
for job in $(jobs -p); do wait "$job" || failed=$((failed + 1)); done
test_case="twelve runs at once"
((failed == 0)) || fail "$failed of the twelve runs failed: $(cat "$work"/many-*.out)"
[[ $(find "$work/many" -name Img_3.png | wc -l) == 12 && $(ls "$work/many" | wc -l) == 12 ]] ||
  fail "the runs at once shared folders: $(cd "$work/many" && find . | sort | tr '\n' ' ')"

# An empty file is read, and has no pictures (the resource step too).
: > "$work/empty.exe"
run_picx "an empty file" 0 "$picx" --resources "$work/empty.exe" "$work/out"
expect_text "$stderr" "picx: no pictures found in $work/empty.exe"

# Control characters in a name are shown escaped; on Linux a backslash at the
# end of FOLDER is a character of its name.
run_picx "a name with control characters" 1 "$picx" "$work/a"$'\t'"b"$'\x01'".exe" "$work/out"
expect_grep -xF "picx: 无法读取文件：$work/a\x09b\x01.exe" "$stderr"
run_picx "a folder whose name ends in a backslash" 0 "$picx" "$work/app.exe" "$work/back\\"
[[ -d "$work/back\\/Img1" ]] || fail "the folder's backslash was lost: $(ls "$work" | grep back)"

# On a terminal picx asks; an empty answer is a cancel.
if command -v script > /dev/null; then
  test_case="on a terminal"
  mkdir "$work/asked"
  printf '%s\n%s\n' "$work/app.exe" "$work/asked" | script -qec "$picx" /dev/null > "$work/tty" 2>&1
  expect_grep "图片资源已经提取到$work/asked/Img1" "$work/tty"
  test_case="a cancel on a terminal"
  printf '%s\n\n' "$work/app.exe" | script -qec "$picx; echo status=\$?" /dev/null > "$work/tty" 2>&1
  expect_grep 'cancelled' "$work/tty"
  expect_grep 'status=1' "$work/tty"
  [[ ! -e $work/asked/Img2 ]] || fail "a cancel made a folder"
fi

finish "picx command line: ok"
