#!/usr/bin/env bash
# A batch of a tree 600 folders deep under Windows: every file's pictures are
# written, each into its folder below the output folder, as deep as the tree.
# Under Wine each open of a whole path costs as the path is deep, and every
# file once made its output folders again from the top: such a tree took
# minutes. The walk, the reads and the item folders now go name by name
# through folders held open, so it takes seconds (no timing is asserted
# beyond the run's own time limit).
# Environment: PICX_EXE.
source "$(dirname "$0")/../testlib.sh"
source "$source_root/scripts/wine-env.sh"
wine_env_start --no-display

depth=600
d=$work/tree
mkdir -p "$d"
for i in $(seq $depth); do
  png_picture "level $i" >"$d/p.bin"
  d=$d/d
  mkdir "$d"
done
run wine_exec 100 "$PICX_EXE" "$(wine_path "$work/tree")" "$(wine_path "$work/out")"
expect_status 0
expect_grep -x "picx: $depth files read, $depth with pictures" "$stderr"
d=$work/out/Img1/tree
for i in $(seq $depth); do
  png_picture "level $i" >"$work/want"
  cmp -s "$work/want" "$d/p.bin/Img_2.png" || { fail "level $i: no whole picture in $d/p.bin"; break; }
  d=$d/d
done
written=$(find "$work/out" -type f | wc -l)
[[ $written == "$depth" ]] || fail "$written files written, expected $depth"

finish "a tree $depth folders deep: every level's picture written in its folder"
