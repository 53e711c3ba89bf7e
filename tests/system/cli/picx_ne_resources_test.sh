#!/usr/bin/env bash
# picx --resources on a 16-bit library (an NE image laid out by the NE
# builder: an icon group, a cursor group, a named bitmap, a PNG in a custom
# type) and on a damaged copy of it, so that the resource step reads NE
# images as well as PE ones, through the same files, names and listing.
# Usage: picx_ne_resources_test.sh PICX NE_FILE NE_DAMAGED_FILE
source "$(dirname "$0")/../testlib.sh"
picx=$1
fixture=$2
damaged=$3

run_picx "--formats resources NE FOLDER" 0 "$picx" --formats resources "$fixture" "$work/out"
written=$(cd "$work/out/Img1" && ls | tr '\n' ' ')
[[ $written == "Bitmap_LOGO.bmp Cursor_2.cur Icon_APPICON.ico Resource_PICTURE_7.png " ]] || fail "--formats resources wrote: $written"
expect_grep "^picx: 4 pictures from the resource table" "$stderr"

# NE has no languages: every row is language 0000, as a PE image's neutral ones.
run_picx "--formats resources --json NE FOLDER" 0 "$picx" --formats resources --json "$fixture" "$work/json"
row=$(jq -c 'select(.name == "Icon_APPICON.ico") | [.format, .resource_type, .resource_name, .resource_language, .width, .height]' "$stdout")
[[ $row == '["ico","14","APPICON","0000",32,32]' ]] || fail "Icon_APPICON.ico's row: $row"

# A damaged table costs what is damaged, one line each, and the run goes on.
run_picx "--formats resources DAMAGED FOLDER" 0 "$picx" --formats resources "$damaged" "$work/damaged"
written=$(cd "$work/damaged/Img1" && ls | tr '\n' ' ')
[[ $written == "Cursor_2.cur Resource_PICTURE_7.png " ]] || fail "the damaged copy wrote: $written"
expect_grep 'bitmap "LOGO": its 64 bytes at offset 1048560 lie outside the file; skipped$' "$stderr"

finish "NE resources: 4 pictures, and what damage leaves"
