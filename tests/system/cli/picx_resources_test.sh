#!/usr/bin/env bash
# picx --resources on the windres fixture (icons in two languages, a cursor,
# bitmaps, RC data pictures, a custom type, a name that tries to leave the
# folder), on a damaged copy of it and on a file that is no PE image: what it
# writes, what --json and --list say, and what it says on standard error, so
# that no resource is lost, renamed or written outside the folder.
# Usage: picx_resources_test.sh PICX FIXTURE_DLL
source "$(dirname "$0")/../testlib.sh"
picx=$1
fixture=$2

resources="Bitmap_4.bmp Bitmap_5.bmp Bitmap_______ESCAPE.bmp Cursor_3.cur Icon_1.ico Icon_2_0407.ico Icon_2_0409.ico
Icon_APP.ico Resource_10_10.ico Resource_10_6.png Resource_10_7.gif Resource_10_8.jpg Resource_PNG_SPLASH.png"

# A run writes the passes' pictures and the resource table's into one Img1;
# the name with ..\..\ in it stays a plain name inside it.
mkdir "$work/deep" "$work/deep/er"
run_picx "--resources FILE FOLDER" 0 "$picx" --resources "$fixture" "$work/deep/er/out"
written=$(cd "$work/deep/er/out/Img1" && ls | grep -v '^Img_' | tr '\n' ' ')
# shellcheck disable=SC2086  # one name a word
[[ $written == "$(echo $resources) " ]] || fail "--resources wrote: $written"
[[ -z $(find "$work" -name '*ESCAPE*' -not -path "$work/deep/er/out/Img1/*") ]] ||
  fail "a name left the folder: $(find "$work" -name '*ESCAPE*')"
ls "$work/deep/er/out/Img1"/Img_*.png > /dev/null 2>&1 || fail "the passes wrote nothing beside the resources"
expect_grep "^picx: 13 pictures from the resource table ([0-9.]* KB) in $work/deep/er/out/Img1\$" "$stderr"

# The default is everything: a run without options writes the same files;
# --formats png,bmp writes what the raw passes alone find, and resources alone
# the resource table's.
run_picx "FILE FOLDER, the default" 0 "$picx" "$fixture" "$work/default"
expect_same "$work/deep/er/out/Img1" "$work/default/Img1" "the default run and --resources"
run_picx "--formats png,bmp" 0 "$picx" --formats png,bmp "$fixture" "$work/raw"
[[ -z $(cd "$work/raw/Img1" && ls | grep -v '^Img_[0-9]*\.\(png\|bmp\)$') ]] || fail "--formats png,bmp wrote: $(ls "$work/raw/Img1")"
expect_same <(cd "$work/default/Img1" && ls Img_*.png Img_*.bmp 2>/dev/null) <(cd "$work/raw/Img1" && ls) "the raw pictures of both runs"
run_picx "--formats resources" 0 "$picx" --formats resources "$fixture" "$work/resources-only"
written=$(cd "$work/resources-only/Img1" && ls | tr '\n' ' ')
# shellcheck disable=SC2086  # one name a word
[[ $written == "$(echo $resources) " ]] || fail "--formats resources wrote: $written"

# --json FILE FOLDER: the same files, each row with its resource's type, name
# and language and the offset of its data; RC data pictures are the bytes
# there, byte for byte.
run_picx "--resources --json FILE FOLDER" 0 "$picx" --resources --json "$fixture" "$work/json-out"
jq -e . "$stdout" > /dev/null || fail "--json printed other lines than JSON objects"
cp "$stdout" "$work/rows.json"
row=$(jq -c 'select(.name == "Icon_2_0407.ico") | [.format, .resource_type, .resource_name, .resource_language, .width, .height]' "$stdout")
[[ $row == '["ico","14","2","0407",256,256]' ]] || fail "Icon_2_0407.ico's row: $row"
row=$(jq -c 'select(.name == "Bitmap_______ESCAPE.bmp") | [.resource_type, .resource_name, .resource_language, .width, .height]' "$stdout")
[[ $row == '["2","..\\..\\ESCAPE","0409",5,3]' ]] || fail "the escaping bitmap's row: $row"
while read -r name offset length path; do
  [[ $path == "$work/json-out/Img1/$name" && $(stat -c %s "$path") == "$length" ]] || fail "$name: listed as $path, $length bytes"
  if [[ $name == Resource_* ]]; then
    expect_same "$path" <(tail -c +$((offset + 1)) "$fixture" | head -c "$length") "$name and the bytes at $offset"
  fi
done < <(jq -r 'select(.resource_type != null) | "\(.name) \(.offset) \(.length) \(.path)"' "$stdout")
# shellcheck disable=SC2086
[[ $(jq -r 'select(.resource_type != null) | .name' "$stdout" | sort | tr '\n' ' ') == "$(echo $resources) " ]] ||
  fail "--json lists other resources than a run writes"

# --list writes nothing and shows the resource columns.
mkdir "$work/empty"
cd "$work/empty"
run_picx "--resources --list FILE" 0 "$picx" --resources --list "$fixture"
cd - > /dev/null
expect_grep '^Cursor_3.cur  *[0-9]*  *0x[0-9a-f]*  *326  *cur  *32x32  *12  *3  *0000$' "$stdout"
expect_tree "$work/empty"

# A file that is no PE image costs the resource step one look and no word.
printf 'no executable here' > "$work/plain.bin"
run_picx "--resources on a plain file" 0 "$picx" --resources --list "$work/plain.bin"
expect_text "$stderr" "picx: no pictures found in $work/plain.bin"

# Cut inside the resource data, in the middle of the directory of icon group
# 2 in German: what lies past the cut is named, one line for each directory
# (both languages of icon group 2 in one), and everything before it is still
# written.
cut_at=$(jq -r 'select(.name == "Icon_2_0407.ico") | .offset + 24' "$work/rows.json")
head -c "$cut_at" "$fixture" > "$work/cut.dll"
run_picx "--resources on a cut file" 0 "$picx" --resources "$work/cut.dll" "$work/cut-out"
expect_grep "^picx: $work/cut.dll: icon group 2, language 0407: its 48 bytes at RVA 0x[0-9a-f]* lie outside the file's sections; skipped; 1 more entry of its directory skipped\$" "$stderr"
[[ -s $work/cut-out/Img1/Bitmap_4.bmp && -s $work/cut-out/Img1/Resource_10_8.jpg ]] ||
  fail "the pictures before the cut were not written: $(ls "$work/cut-out/Img1")"
[[ ! -e $work/cut-out/Img1/Icon_2_0407.ico ]] || fail "a picture past the cut was written"

finish "picx --resources: the fixture's pictures under their names, listed with their resources, damage named, plain files said"
