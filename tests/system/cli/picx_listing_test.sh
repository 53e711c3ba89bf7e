#!/usr/bin/env bash
# picx --list and --json against a sample whose pictures are known (the
# sample maker's manifest: offset, kind, length), and against what a run
# writes: the same pictures, names, offsets, lengths and sizes, and a listing
# that touches nothing on the disk. Usage: picx_listing_test.sh PICX PICX_SAMPLE
set -uo pipefail
picx=$1
sample_maker=$2
source "$(dirname "$0")/run_picx.sh" listing

sample=$work/sample.exe
"$sample_maker" --size 3000000 --seed 11 --pngs 7 --bmps 5 --manifest "$work/manifest" "$sample" || exit 1

# --json: one object per picture, PNGs then BMPs (the run's two passes), each
# in file order; offsets and lengths are the manifest's. Nothing else on
# standard output, and the program's message is not shown: nothing was written.
mkdir "$work/empty"
cd "$work/empty" || exit 1
run "--json FILE" 0 "$picx" --json "$sample"
cd - > /dev/null || exit 1
cp "$work/out" "$work/json"
jq -e . "$work/json" > /dev/null || fail "--json printed other lines than JSON objects: $(head -3 "$work/json")"
expected=$( (grep ' png ' "$work/manifest"; grep ' bmp ' "$work/manifest") | tr -d '\r')
listed=$(jq -r '"\(.offset) \(.format) \(.length)"' "$work/json")
[[ $listed == "$expected" ]] || fail "--json disagrees with the manifest:"$'\n'"$(diff <(echo "$listed") <(echo "$expected"))"
[[ ! -s $work/err ]] || fail "--json wrote to standard error: $(cat "$work/err")"
[[ -z $(ls -A "$work/empty") ]] || fail "--json FILE made something in the current folder: $(ls -A "$work/empty")"

# --list: the same rows as aligned columns (offset in decimal and hex,
# width x height), no header when standard output is not a terminal.
cd "$work/empty" || exit 1
run "--list FILE" 0 "$picx" --list "$sample"
cd - > /dev/null || exit 1
from_json=$(jq -r '"\(.name) \(.offset) \(.length) \(.format) \(.width)x\(.height)"' "$work/json" |
  while read -r name offset length format size; do printf '%s %s 0x%x %s %s %s\n' "$name" "$offset" "$offset" "$length" "$format" "$size"; done)
[[ $(tr -s ' ' < "$work/out") == "$from_json" ]] || fail "--list disagrees with --json:"$'\n'"$(diff <(tr -s ' ' < "$work/out") <(echo "$from_json"))"
[[ $(awk '{ print length($0) - length($NF) }' "$work/out" | sort -u | wc -l) == 1 ]] || fail "--list's columns are not aligned: $(cat "$work/out")"
[[ -z $(ls -A "$work/empty") ]] || fail "--list made something in the current folder: $(ls -A "$work/empty")"
if command -v script > /dev/null; then
  script -qec "$picx --list $sample" /dev/null > "$work/tty" 2>&1
  [[ $(head -n 1 "$work/tty" | tr -s ' ' | tr -d '\r') == "NAME OFFSET HEX LENGTH FORMAT SIZE" ]] ||
    fail "--list on a terminal has no header line: $(head -n 1 "$work/tty")"
fi

# --json FILE FOLDER writes (FOLDER made with its parents) and lists the same
# objects with the written file's path. Each file holds the bytes at its
# offset; its name is the listed one; its size is what the picture says.
run "--json FILE FOLDER" 0 "$picx" --json "$sample" "$work/out dir/deeper"
cp "$work/out" "$work/json-written"
[[ $(jq -c 'del(.path)' "$work/json-written") == $(jq -c . "$work/json") ]] ||
  fail "--json FILE FOLDER lists other pictures than --json FILE"
grep -q "^图片资源已经提取到$work/out dir/deeper/Img1\$" "$work/err" || fail "the program's message is not on standard error: $(cat "$work/err")"
pngs=$(grep -c ' png ' "$work/manifest")
bmps=$(grep -c ' bmp ' "$work/manifest")
grep -Eq "^picx: $pngs PNG and $bmps BMP pictures \([0-9.]+ KB\) in $work/out dir/deeper/Img1\$" "$work/err" ||
  fail "no summary after --json FILE FOLDER: $(cat "$work/err")"
while IFS=$'\t' read -r name offset length path; do
  [[ $path == "$work/out dir/deeper/Img1/$name" ]] || fail "$name was written as $path"
  cmp -s "$path" <(tail -c +"$((offset + 1))" "$sample" | head -c "$length") || fail "$path is not the bytes at offset $offset"
done < <(jq -r '[.name, .offset, .length, .path] | @tsv' "$work/json-written")
[[ $(ls "$work/out dir/deeper/Img1" | sort) == $(jq -r .name "$work/json" | sort) ]] ||
  fail "the run wrote other files than --json lists: $(ls "$work/out dir/deeper/Img1")"
sizes=$(jq -r '"\(.width)x\(.height)"' "$work/json-written")
identified=$(jq -r .path "$work/json-written" | while read -r path; do identify -format '%wx%h\n' "$path"; done)
[[ $sizes == "$identified" ]] || fail "listed sizes differ from the pictures':"$'\n'"$(diff <(echo "$sizes") <(echo "$identified"))"

# A plain run says the same counts below the program's message.
run "a run" 0 "$picx" "$sample" "$work/run"
grep -Eq "^picx: $pngs PNG and $bmps BMP pictures \([0-9.]+ KB\) in $work/run/Img1\$" "$work/err" || fail "a run's summary: $(cat "$work/err")"
diff -r "$work/run/Img1" "$work/out dir/deeper/Img1" > /dev/null || fail "a run wrote other files than --json FILE FOLDER"

# A file without pictures: nothing listed, and the same words after a run,
# which still makes and names its folder.
printf 'MZ nothing to see here' > "$work/plain.exe"
for option in --list --json; do
  run "$option without pictures" 0 "$picx" "$option" "$work/plain.exe"
  [[ ! -s $work/out ]] || fail "$option without pictures printed: $(cat "$work/out")"
  [[ $(cat "$work/err") == "picx: no pictures found in $work/plain.exe" ]] || fail "$option without pictures: $(cat "$work/err")"
done
run "a run without pictures" 0 "$picx" "$work/plain.exe" "$work/none"
[[ $(cat "$work/out") == "图片资源已经提取到$work/none/Img1" && -d $work/none/Img1 ]] || fail "a run without pictures: $(cat "$work/out")"
[[ $(cat "$work/err") == "picx: no pictures found in $work/plain.exe" ]] || fail "a run without pictures: $(cat "$work/err")"

# The same picture twice, and a bitmap inside a bitmap: each listed at its
# own offset, as the run writes them.
png() { printf '\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x02\x00\x00\x00\x03'; printf 'IEND\xaeB`\x82'; }
# The headers of a bitmap of SIZE bytes: "BM", the size, its rows at 54, a
# 40-byte info header of 2 x 3 (top-down: height -3), one plane, 24 bits per
# pixel, no compression; three rows of 8 bytes follow.
bmp_header() {
  printf "BM$(printf '\\x%02x\\x%02x' $(($1 % 256)) $(($1 / 256)))\x00\x00"; printf '\x00\x00\x00\x00\x36\x00\x00\x00'
  printf '\x28\x00\x00\x00\x02\x00\x00\x00\xfd\xff\xff\xff\x01\x00\x18\x00'; head -c 24 /dev/zero
}
# The first bitmap's 140 bytes hold the second one's 78.
{ printf 'head'; png; printf 'xx'; png; bmp_header 140; printf 'inner'; bmp_header 78; head -c 27 /dev/zero; printf 'tail'; } > "$work/twice.exe"
run "--json of repeated and nested pictures" 0 "$picx" --json "$work/twice.exe"
[[ $(jq -r '"\(.name) \(.offset) \(.length) \(.width)x\(.height)"' "$work/out") == "Img_2.png 4 32 2x3
Img_3.png 38 32 2x3
Img_2.bmp 70 140 2x3
Img_3.bmp 129 78 2x3" ]] || fail "repeated and nested pictures: $(cat "$work/out")"

# A file that cannot be read is an error for a listing too.
run "--list of a missing file" 1 "$picx" --list "$work/missing.exe"
[[ ! -s $work/out ]] || fail "--list of a missing file printed: $(cat "$work/out")"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "picx --list and --json: ok"
