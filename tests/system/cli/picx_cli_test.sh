#!/usr/bin/env bash
# picx on the command line (the console host): what it prints, where, and
# with which exit status, for the ways a user calls it and the ways the disk
# can fail it (interrupted_run_test.sh: stopped, or misled by links).
# Usage: picx_cli_test.sh PICX VERSION
set -uo pipefail
picx=$1
version=$2
work=$(mktemp -d /tmp/picx-cli-XXXXXX)
mounted=""
cleanup() {
  [[ -n $mounted ]] && umount "$mounted" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect NAME STATUS STDOUT STDERR -- COMMAND...: runs the command and compares
# its exit status and both streams exactly ("*" leaves a stream unchecked).
expect() {
  local name=$1 status=$2 out=$3 err=$4
  shift 5
  local got_status=0
  RTLIB_HEAP_CHECK=1 "$@" > "$work/stdout" 2> "$work/stderr" < /dev/null || got_status=$?
  local got_err
  got_err=$(grep -v '^rtlib: 0 heap blocks live at the end of the program$' "$work/stderr")
  [[ $got_status == "$status" ]] || fail "$name: exit status $got_status, expected $status"
  [[ $out == "*" || $(cat "$work/stdout") == "$out" ]] || fail "$name: standard output was: $(cat "$work/stdout")"
  [[ $err == "*" || $got_err == "$err" ]] || fail "$name: standard error was: $got_err"
  if grep -q 'heap blocks live' "$work/stderr" && ! grep -q '^rtlib: 0 heap blocks' "$work/stderr"; then
    fail "$name: heap blocks were left: $(grep 'heap blocks' "$work/stderr")"
  fi
}

# A PNG as the pass sees one: the head mark, the body, the tail mark. (The
# marks hold NUL bytes, which no shell variable can.)
picture() { printf '\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR%s' "$1"; printf 'IEND\xaeB`\x82'; }
# Two pictures after other bytes; each picture is 16 + 20 + 8 bytes.
{ printf 'MZ some header bytes'; picture 'aaaaaaaaaaaaaaaaaaaa'; printf 'filler'; picture 'bbbbbbbbbbbbbbbbbbbb'; } > "$work/app.exe"
mkdir "$work/out"

summary="2 PNG and 0 BMP pictures (88 bytes)"
expect "an extraction" 0 "图片资源已经提取到$work/out/Img1" "picx: $summary in $work/out/Img1" -- "$picx" "$work/app.exe" "$work/out"
cmp -s <(picture 'aaaaaaaaaaaaaaaaaaaa') "$work/out/Img1/Img_2.png" || fail "Img_2.png differs from the embedded picture"
cmp -s <(picture 'bbbbbbbbbbbbbbbbbbbb') "$work/out/Img1/Img_3.png" || fail "Img_3.png differs from the embedded picture"
[[ $(ls "$work/out/Img1" | wc -l) == 2 ]] || fail "Img1 holds more than the two pictures: $(ls "$work/out/Img1")"
expect "the next run takes the next number" 0 "图片资源已经提取到$work/out/Img2" "picx: $summary in $work/out/Img2" -- "$picx" "$work/app.exe" "$work/out/"
# (Not in a subshell, which would lose a failure.)
cd "$work" || exit 1
expect "relative paths" 0 "图片资源已经提取到out/Img3" "picx: $summary in out/Img3" -- "$picx" app.exe out
cd - > /dev/null || exit 1

# A folder name in UTF-8 is shown as it was given.
mkdir "$work/图片"
expect "a Chinese folder name" 0 "图片资源已经提取到$work/图片/Img1" "picx: $summary in $work/图片/Img1" -- "$picx" "$work/app.exe" "$work/图片"
[[ -f "$work/图片/Img1/Img_2.png" ]] || fail "nothing written under the Chinese folder name"

usage_head="usage: picx FILE FOLDER"
expect "--help" 0 "*" "" -- "$picx" --help
grep -q "^$usage_head" "$work/stdout" || fail "--help prints no usage"
expect "--version" 0 "picx $version" "" -- "$picx" --version
# A wrong command line: what is wrong, then the usage, on standard error
# (every message is in the parser's unit test).
while IFS='|' read -r args message; do
  # shellcheck disable=SC2086
  expect "usage error: picx $args" 2 "" "*" -- "$picx" $args
  [[ $(head -n 1 "$work/stderr") == "picx: $message" ]] || fail "usage error 'picx $args': $(head -n 1 "$work/stderr")"
  grep -q "^$usage_head" "$work/stderr" || fail "usage error 'picx $args' prints no usage"
done <<END
|no file and folder given, and no terminal to ask on
$work/app.exe|no folder given for the pictures: picx FILE FOLDER
--verbose $work/app.exe $work/out|unknown option --verbose
--list $work/app.exe $work/out|--list takes one FILE and writes nothing: picx --list FILE
END

# The program's own message, then what the system says stands in the way. A
# file that cannot be read fails at once (a FIFO with no writer, a device),
# and leaves no empty Img<n> behind.
mkfifo "$work/fifo"
mkdir "$work/unread"
while IFS='|' read -r file why; do
  expect "reading $file" 1 "" "picx: 无法读取文件：$file
picx: cannot read $file: $why" -- timeout 10 "$picx" "$file" "$work/unread"
  [[ -z $(ls "$work/unread") ]] || fail "reading $file left $(ls "$work/unread")"
done <<END
$work/missing.exe|No such file or directory
$work/out|it is a folder, not a file
$work/fifo|it is a FIFO, not a regular file
/dev/zero|it is a device, not a regular file
END

# FOLDER is made with the folders above it; one that cannot be made is named
# with the system's reason, and nothing is made below it.
expect "a folder with missing parents" 0 "图片资源已经提取到$work/new/a/b/Img1" "picx: $summary in $work/new/a/b/Img1" -- \
  "$picx" "$work/app.exe" "$work/new/a/b"
[[ -f $work/new/a/b/Img1/Img_3.png ]] || fail "nothing written into a folder made with its parents"
expect "a file in the way of the folder" 1 "" "picx: cannot make the folder $work/app.exe: Not a directory" -- \
  "$picx" "$work/app.exe" "$work/app.exe/sub"
expect "the folder is a file" 1 "" "picx: cannot make the folder $work/app.exe: Not a directory" -- \
  "$picx" "$work/app.exe" "$work/app.exe"

# A folder path longer than a Windows path (the folder dialog's 260 bytes)
# cannot be chosen; picx says so instead of choosing another folder.
long="$work/$(printf 'x%.0s' {1..130})/$(printf 'y%.0s' {1..130})"
mkdir -p "$long"
expect "a folder path too long" 2 "" "picx: the folder path is too long: at most 259 bytes" -- "$picx" "$work/app.exe" "$long/z"
[[ ! -e $long/z ]] || fail "a folder path that is too long was made"
expect "a folder path too long that is there" 2 "" "*" -- "$picx" "$work/app.exe" "$long"
[[ -z $(ls "$long") ]] || fail "a folder was made under a folder path that is too long"

# A full disk while the pictures are written: a small tmpfs when this machine
# lets us mount one, else a file-size limit standing in for it. Every picture
# that is there must be whole.
big="$work/big.exe"
{ for i in $(seq 1 40); do picture "$(head -c 3000 /dev/zero | tr '\0' "$(printf "\\$(printf %o $((97 + i % 26)))")")"; done; } > "$big"
full="$work/full"
mkdir "$full"
if mount -t tmpfs -o size=64k tmpfs "$full" 2>/dev/null; then
  mounted=$full
  expect "a full disk" 1 "" "*" -- "$picx" "$big" "$full"
else
  expect "a full disk" 1 "" "*" -- bash -c "trap '' XFSZ; ulimit -f 64; exec \"\$0\" \"\$@\"" "$picx" "$big" "$full"
fi
grep -q "^picx: 有[0-9]*个图片未能写入：$full/Img1\$" "$work/stderr" || fail "a full disk: $(cat "$work/stderr")"
for f in "$full"/Img1/*.png; do
  [[ -e $f ]] || continue
  [[ $(stat -c %s "$f") == 3024 ]] || fail "a full disk left a partial picture $f ($(stat -c %s "$f") bytes)"
done

# On a terminal picx asks; an empty answer is a cancel.
if command -v script > /dev/null; then
  mkdir "$work/asked"
  printf '%s\n%s\n' "$work/app.exe" "$work/asked" | script -qec "$picx" /dev/null > "$work/tty" 2>&1
  grep -q "图片资源已经提取到$work/asked/Img1" "$work/tty" || fail "on a terminal: $(cat "$work/tty")"
  printf '%s\n\n' "$work/app.exe" | script -qec "$picx; echo status=\$?" /dev/null > "$work/tty" 2>&1
  grep -q 'cancelled' "$work/tty" && grep -q 'status=1' "$work/tty" || fail "a cancel on a terminal: $(cat "$work/tty")"
  [[ ! -e $work/asked/Img2 ]] || fail "a cancel made a folder"
fi

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "picx command line: ok"
