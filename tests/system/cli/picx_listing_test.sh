#!/usr/bin/env bash
# picx --list and --json against a sample whose pictures are known (the
# sample maker's manifest: offset, kind, length), and against what a run
# writes: a listing must name exactly the pictures, names, offsets, lengths
# and sizes a run gives, and touch nothing on the disk.
# Usage: picx_listing_test.sh PICX PICX_SAMPLE
source "$(dirname "$0")/../testlib.sh"
picx=$1
sample_maker=$2

sample=$work/sample.exe
"$sample_maker" --size 3000000 --seed 11 --pngs 7 --bmps 5 --manifest "$work/manifest" "$sample"

# --json: one object per picture, PNGs then BMPs (the run's two passes), each
# in file order; offsets and lengths are the manifest's. Nothing else on
# standard output, and the program's message is not shown: nothing was written.
mkdir "$work/empty"
cd "$work/empty"
run_picx "--json FILE" 0 "$picx" --json "$sample"
cd - > /dev/null
cp "$stdout" "$work/json"
jq -e . "$work/json" > /dev/null || fail "--json printed other lines than JSON objects: $(head -3 "$work/json")"
expected=$( (grep ' png ' "$work/manifest"; grep ' bmp ' "$work/manifest") | tr -d '\r')
listed=$(jq -r '"\(.offset) \(.format) \(.length)"' "$work/json")
[[ $listed == "$expected" ]] || fail "--json disagrees with the manifest:"$'\n'"$(diff <(echo "$listed") <(echo "$expected"))"
expect_empty "$stderr"
expect_tree "$work/empty"

# --list: the same rows as aligned columns (offset in decimal and hex,
# width x height), no header when standard output is not a terminal.
cd "$work/empty"
run_picx "--list FILE" 0 "$picx" --list "$sample"
cd - > /dev/null
from_json=$(jq -r '"\(.name) \(.offset) \(.length) \(.format) \(.width)x\(.height)"' "$work/json" |
  while read -r name offset length format size; do printf '%s %s 0x%x %s %s %s\n' "$name" "$offset" "$offset" "$length" "$format" "$size"; done)
[[ $(tr -s ' ' < "$stdout") == "$from_json" ]] || fail "--list disagrees with --json:"$'\n'"$(diff <(tr -s ' ' < "$stdout") <(echo "$from_json"))"
[[ $(awk '{ print length($0) - length($NF) }' "$stdout" | sort -u | wc -l) == 1 ]] || fail "--list's columns are not aligned: $(cat "$stdout")"
expect_tree "$work/empty"
if command -v script > /dev/null; then
  script -qec "$picx --list $sample" /dev/null > "$work/tty" 2>&1
  [[ $(head -n 1 "$work/tty" | tr -s ' ' | tr -d '\r') == "NAME OFFSET HEX LENGTH FORMAT SIZE DUPLICATE OF" ]] ||
    fail "--list on a terminal has no header line: $(head -n 1 "$work/tty")"
fi

# --json FILE FOLDER writes (FOLDER made with its parents) and lists the same
# objects with the written file's path. Each file holds the bytes at its
# offset; its name is the listed one; its size is what the picture says.
folder="$work/out dir/deeper"
run_picx "--json FILE FOLDER" 0 "$picx" --json "$sample" "$folder"
cp "$stdout" "$work/json-written"
[[ $(jq -c 'del(.path)' "$work/json-written") == $(jq -c . "$work/json") ]] ||
  fail "--json FILE FOLDER lists other pictures than --json FILE"
expect_grep -x "图片资源已经提取到$folder/Img1" "$stderr"
pngs=$(grep -c ' png ' "$work/manifest")
bmps=$(grep -c ' bmp ' "$work/manifest")
expect_grep -Ex "picx: $pngs PNG and $bmps BMP pictures \([0-9.]+ KB\) in $folder/Img1" "$stderr"
while IFS=$'\t' read -r name offset length path; do
  [[ $path == "$folder/Img1/$name" ]] || fail "$name was written as $path"
  expect_same "$path" <(tail -c +"$((offset + 1))" "$sample" | head -c "$length") "$path and the bytes at offset $offset"
done < <(jq -r '[.name, .offset, .length, .path] | @tsv' "$work/json-written")
# shellcheck disable=SC2046  # the names hold no blanks
expect_tree "$folder/Img1" $(jq -r .name "$work/json")
sizes=$(jq -r '"\(.width)x\(.height)"' "$work/json-written")
identified=$(jq -r .path "$work/json-written" | while read -r path; do identify -format '%wx%h\n' "$path"; done)
[[ $sizes == "$identified" ]] || fail "listed sizes differ from the pictures':"$'\n'"$(diff <(echo "$sizes") <(echo "$identified"))"

# A plain run says the same counts below the program's message.
run_picx "a run" 0 "$picx" "$sample" "$work/run"
expect_grep -Ex "picx: $pngs PNG and $bmps BMP pictures \([0-9.]+ KB\) in $work/run/Img1" "$stderr"
expect_same "$work/run/Img1" "$folder/Img1" "a run's files and those of --json FILE FOLDER"

# A file without pictures: nothing listed, and the same words after a run,
# which still makes and names its folder.
printf 'MZ nothing to see here' > "$work/plain.exe"
for option in --list --json; do
  run_picx "$option without pictures" 0 "$picx" "$option" "$work/plain.exe"
  expect_empty "$stdout"
  expect_text "$stderr" "picx: no pictures found in $work/plain.exe"
done
run_picx "a run without pictures" 0 "$picx" "$work/plain.exe" "$work/none"
expect_text "$stdout" "图片资源已经提取到$work/none/Img1"
expect_text "$stderr" "picx: no pictures found in $work/plain.exe"
expect_tree "$work/none" Img1

# The same picture twice, and a bitmap inside a bitmap: each listed at its
# own offset, as the run writes them.
# A PNG of 2 x 3 pixels: the head mark, IHDR's data and CRC, the IEND chunk.
png() { printf '\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x02\x00\x00\x00\x03\x08\x02\x00\x00\x00\x36\x88\x49\xd6'; printf '\x00\x00\x00\x00IEND\xaeB`\x82'; }
# The headers of a bitmap of SIZE bytes: "BM", the size, its rows at 54, a
# 40-byte info header of 2 x 3 (top-down: height -3), one plane, 24 bits per
# pixel, no compression; three rows of 8 bytes follow.
bmp_header() {
  printf "BM$(printf '\\x%02x\\x%02x' $(($1 % 256)) $(($1 / 256)))\x00\x00"; printf '\x00\x00\x00\x00\x36\x00\x00\x00'
  printf '\x28\x00\x00\x00\x02\x00\x00\x00\xfd\xff\xff\xff\x01\x00\x18\x00'; head -c 24 /dev/zero
}
# The first bitmap's 140 bytes hold the second one's 78: a mark inside the
# bitmap written starts none.
{ printf 'head'; png; printf 'xx'; png; bmp_header 140; printf 'inner'; bmp_header 78; head -c 27 /dev/zero; printf 'tail'; } > "$work/twice.exe"
run_picx "--json of repeated and nested pictures" 0 "$picx" --json "$work/twice.exe"
jq -r '"\(.name) \(.offset) \(.length) \(.width)x\(.height)"' "$stdout" > "$work/rows"
expect_text "$work/rows" "Img_2.png 4 45 2x3
Img_3.png 51 45 2x3
Img_2.bmp 96 140 2x3"

# Names that valid UTF-8 cannot show (an encoded surrogate, a byte that is
# no UTF-8) and a line separator: each object stays valid JSON on one line,
# with the exact bytes of its path and its source beside them in hex.
odd=$'s\xed\xa0\x80\xff\xe2\x80\xa8'
mkdir "$work/$odd"
cp "$work/twice.exe" "$work/$odd/$odd.exe"
run_picx "--json of names that are no UTF-8" 0 "$picx" --json "$work/$odd/$odd.exe" "$work/$odd"
hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
expected=
for name in Img_2.bmp Img_2.png Img_3.png; do
  expected+="$(hex "$work/$odd/Img1/$name") $(hex "$work/$odd/$odd.exe")"$'\n'
done
expect_text <(jq -r '"\(.path_bytes) \(.source_bytes)"' "$stdout" | LC_ALL=C sort) "${expected%$'\n'}"
[[ $(wc -l < "$stdout") == 3 ]] || fail "not one line per object: $(cat -A "$stdout")"
! grep -aq $'\xe2\x80\xa8' "$stdout" || fail "U+2028 was written raw"
shown=s$'\xef\xbf\xbd\xef\xbf\xbd\xe2\x80\xa8'  # each byte that is no UTF-8 as U+FFFD
[[ $(jq -r .source "$stdout" | sort -u) == "$work/$shown/$shown.exe" ]] ||
  fail "the sources: $(jq -r .source "$stdout" | sort -u)"

# A file that cannot be read is an error for a listing too.
run_picx "--list of a missing file" 1 "$picx" --list "$work/missing.exe"
expect_empty "$stdout"

finish "picx --list and --json: ok"
