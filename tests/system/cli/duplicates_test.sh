#!/usr/bin/env bash
# Duplicates: a picture byte for byte like an earlier one of the run is
# marked in --list (DUPLICATE OF) and --json ("duplicate_of", the first one's
# name; "duplicate_source", its file, when that is another of a batch),
# counted in the summary, and with --unique listed but not written. In a
# batch the earlier file holds the first, with workers as without. And on a
# folder of real executables when the machine has one: every mark agrees
# with the written files' hashes.
# Usage: duplicates_test.sh PICX [FOLDER_OF_EXECUTABLES]
source "$(dirname "$0")/../testlib.sh"
picx=$1
real=${2:-}

# The same PNG twice, a third time inside an icon, and a PNG of its own.
png=$work/a.png
png_picture "the one picture" > "$png"
file=$work/dups.bin
{
  printf 'lead'
  cat "$png"
  printf 'gap'
  png_picture "another picture"
  cat "$png"
  printf '\x00\x00\x01\x00\x01\x00\x01\x01\x00\x00\x01\x00\x20\x00'
  printf "\\x$(printf %02x "$(stat -c %s "$png")")\\x00\\x00\\x00\\x16\\x00\\x00\\x00"
  cat "$png"
} > "$file"

mkdir "$work/empty"
cd "$work/empty"
run_picx "--list FILE" 0 "$picx" --list "$file"
expect_text "$stdout" "$(cat <<'LISTING'
Img_2.png       4    0x4   72  png   1x1
Img_3.png      79   0x4f   72  png   1x1
Img_4.png     151   0x97   72  png   1x1        Img_2.png
Img_5.png     245   0xf5   72  png   1x1        Img_2.png
Img_5.ico     223   0xdf   94  ico   1x1
LISTING
)"
cd - > /dev/null
run_picx "--json FILE" 0 "$picx" --json "$file"
[[ $(jq -r '"\(.name) \(.duplicate_of // "-")"' "$stdout" | tr '\n' ' ') == "Img_2.png - Img_3.png - Img_4.png Img_2.png Img_5.png Img_2.png Img_5.ico - " ]] ||
  fail "JSON duplicate_of: $(jq -c . "$stdout")"

# By default every picture is written, the duplicates too, and counted.
run_picx "FILE FOLDER" 0 "$picx" "$file" "$work/all"
expect_tree "$work/all/Img1" Img_2.png Img_3.png Img_4.png Img_5.png Img_5.ico
expect_same "$png" "$work/all/Img1/Img_5.png" "the PNG and its third copy"
expect_grep -x "picx: 4 PNG, 0 BMP and 1 ICO pictures (382 bytes) in $work/all/Img1" "$stderr"
expect_grep -x "picx: 2 of them duplicates of another (144 bytes)" "$stderr"

# --unique: the first of each is written under its name, the rest only listed.
run_picx "--unique FILE FOLDER" 0 "$picx" --unique "$file" "$work/unique"
expect_tree "$work/unique/Img1" Img_2.png Img_3.png Img_5.ico
expect_same "$png" "$work/unique/Img1/Img_2.png" "the PNG and its first copy"
expect_grep -x "picx: 2 PNG, 0 BMP and 1 ICO pictures (238 bytes) in $work/unique/Img1" "$stderr"
expect_grep -x "picx: 2 duplicates of an earlier picture not written (144 bytes)" "$stderr"
run_picx "--unique --json FILE FOLDER" 0 "$picx" --unique --json "$file" "$work/unique-json"
listed=$(jq -r '"\(.name) \(.path // "-" | sub(".*/"; "")) \(.duplicate_of // "-")"' "$stdout" | tr '\n' ' ')
[[ $listed == "Img_2.png Img_2.png - Img_3.png Img_3.png - Img_4.png - Img_2.png Img_5.png - Img_2.png Img_5.ico Img_5.ico - " ]] ||
  fail "--unique --json: $(jq -c . "$stdout")"

# Across a batch's files: two identical files and a third that shares one
# picture with them. The earlier file in the batch's order holds the first of
# each, -j 1 and -j 3 say and write the same, and --unique writes nothing of
# the second file (not even its folder), one picture of the third.
mkdir "$work/in"
cp "$file" "$work/in/one.bin"
cp "$file" "$work/in/two.bin"
{ png_picture "the third's own"; cat "$png"; } > "$work/in/zthree.bin"
for j in 1 3; do
  run_picx "--json -j $j, files alike" 0 "$picx" --json -j "$j" "$work/in" "$work/batch$j"
  sed "s|$work/batch$j/|OUT/|g" "$stdout" > "$work/batch$j.json"
  run_picx "--unique -j $j, files alike" 0 "$picx" --unique -j "$j" "$work/in" "$work/ubatch$j"
  expect_grep -x "picx: 8 duplicates of an earlier picture not written (598 bytes)" "$stderr"
  run_picx "--list -j $j, files alike" 0 "$picx" --list -j "$j" "$work/in"
  [[ $j == 1 ]] || expect_same "$work/list1" "$stdout" "-j 1 and -j $j tables"
  cp "$stdout" "$work/list$j"
done
expect_same "$work/batch1.json" "$work/batch3.json" "-j 1 and -j 3 listings"
expect_same "$work/batch1/Img1" "$work/batch3/Img1" "-j 1 and -j 3 writes"
expect_same "$work/ubatch1/Img1" "$work/ubatch3/Img1" "-j 1 and -j 3 --unique writes"
listed=$(jq -r 'select(.duplicate_of) | "\(.source | sub(".*/"; "")):\(.name)=\(.duplicate_source // "" | sub(".*/"; "")):\(.duplicate_of)"' \
  "$work/batch1.json" | tr '\n' ' ')
[[ $listed == "one.bin:Img_4.png=:Img_2.png one.bin:Img_5.png=:Img_2.png two.bin:Img_2.png=one.bin:Img_2.png two.bin:Img_3.png=one.bin:Img_3.png two.bin:Img_4.png=one.bin:Img_2.png two.bin:Img_5.png=one.bin:Img_2.png two.bin:Img_5.ico=one.bin:Img_5.ico zthree.bin:Img_3.png=one.bin:Img_2.png " ]] ||
  fail "batch duplicate_of: $(jq -c . "$work/batch1.json")"
expect_grep -F "Img_2.png ($work/in/one.bin)" "$work/list1"
expect_tree "$work/ubatch1/Img1" in in/one.bin in/one.bin/Img_2.png in/one.bin/Img_3.png in/one.bin/Img_5.ico \
  in/zthree.bin in/zthree.bin/Img_2.png
expect_tree "$work/batch1/Img1/in/two.bin" Img_2.png Img_3.png Img_4.png Img_5.png Img_5.ico

# Real executables: with every picture written, a picture is marked exactly
# when an earlier one of the run has the same bytes, and names the first of
# them with its file; --unique then writes those firsts and no two files
# alike, with workers and without.
if [[ -n $real && -d $real ]]; then
  run_picx "--json -j 4 on real executables" 0 "$picx" --json -j 4 "$real" "$work/real"
  jq -r '"\(.source)\t\(.name)\t\(.path)\t\(.duplicate_of // "")\t\(.duplicate_source // .source)"' "$stdout" > "$work/real.tsv"
  cut -f3 "$work/real.tsv" | tr '\n' '\0' | xargs -0 sha256sum | cut -c1-64 > "$work/real.sha"
  paste "$work/real.sha" "$work/real.tsv" | awk -F'\t' '
    { want = ($1 in first) ? first[$1] : ""
      if (!($1 in first)) first[$1] = $3 "\t" $2
      got = $5 == "" ? "" : $5 "\t" $6
      if (got != want) { print $2 ": " $3 " marked \"" got "\", its bytes say \"" want "\""; bad = 1 } }
    END { exit bad }' > "$work/real.wrong" || fail "duplicate_of disagrees with the hashes:"$'\n'"$(head "$work/real.wrong")"
  for j in 1 4; do
    run_picx "--unique -j $j on real executables" 0 "$picx" --unique -j "$j" "$real" "$work/real-unique$j"
    dups=$(find "$work/real-unique$j/Img1" -type f -exec sha256sum {} + | sort | uniq -w64 -D)
    [[ -z $dups ]] || fail "--unique -j $j wrote identical files: $(head -n 4 <<< "$dups")"
    [[ $(find "$work/real-unique$j/Img1" -type f | wc -l) == $(awk -F'\t' '$4 == ""' "$work/real.tsv" | wc -l) ]] ||
      fail "--unique -j $j wrote other than each distinct picture once"
  done
  expect_same "$work/real-unique1/Img1" "$work/real-unique4/Img1" "-j 1 and -j 4 --unique writes"
fi
finish "duplicates: ok"
