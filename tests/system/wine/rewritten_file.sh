#!/usr/bin/env bash
# A file rewritten in place by another program while picx.exe writes its
# pictures, its size and last-write time kept as they were (as NTFS may
# show them for a while after a write, since it sets the time lazily): a
# picture named must hold the file's bytes of one moment, never some bytes
# from before a write and some from after it; one that cannot is refused
# with its reason.
#
# 1024 pictures of 64 KiB, each either all 'a' or all 'b' inside its text
# chunk; another process flips them between the two, one picture's bytes at
# a time with one write, and sets the file's times back after each. Every
# picture written must be one or the other whole. (Before, with the size and
# the last-write time for the check, torn pictures were named.)
# Environment: PICX_EXE.
source "$(dirname "$0")/../testlib.sh"
source "$source_root/scripts/wine-env.sh"
wine_env_start --no-display

size=65536
count=1024
mkdir -p "$work/in" "$work/out"
# One picture of SIZE bytes whose text is all LETTER.
picture() {
  png_start $((size - 41 - 16))
  head -c $((size - 41 - 16)) /dev/zero | tr '\0' "$1"
  png_end
}
picture a >"$work/a.png"
picture b >"$work/b.png"
for _ in $(seq $count); do cat "$work/a.png"; done >"$work/in/flipped.bin"
touch -d '2020-01-02 03:04:05' "$work/in/flipped.bin"

perl -e '
  my ($file, $size, $count) = @ARGV;
  my @times = (stat $file)[8, 9];
  open(my $f, "+<", $file) or die "$file: $!";
  my @text = ("b" x ($size - 57), "a" x ($size - 57));
  for (my $round = 0;; ++$round) {
    for my $k (0 .. $count - 1) {
      sysseek($f, $k * $size + 41, 0);
      syswrite($f, $text[$round % 2]);
      utime($times[0], $times[1], $file);
    }
  }' "$work/in/flipped.bin" $size $count &
flipper=$!
on_exit "kill $flipper 2>/dev/null || true"

run wine_exec 120 "$PICX_EXE" "$(wine_path "$work/in/flipped.bin")" "$(wine_path "$work/out")"
kill "$flipper"
[[ $status == 0 || $status == 1 ]] || fail "exit status $status: $(head -c 2000 "$stderr")"
[[ $status == 0 ]] || expect_grep "the file changed while the picture was written" "$stderr"
written=0 torn=()
for f in "$work/out/Img1"/*.png; do
  [[ -e $f ]] || continue
  written=$((written + 1))
  cmp -s "$f" "$work/a.png" || cmp -s "$f" "$work/b.png" || torn+=("${f##*/}")
done
((written > 0)) || fail "no picture was written"
((${#torn[@]} == 0)) || fail "${#torn[@]} of $written pictures hold bytes of two moments: ${torn[*]:0:5}"

finish "a file rewritten in place under the run, its size and times kept: $written pictures, each the bytes of one moment"
