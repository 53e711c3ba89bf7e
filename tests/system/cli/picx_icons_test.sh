#!/usr/bin/env bash
# --icon-size, --largest and --split-icons on icon files ImageMagick and
# icoutils make (found raw) and on the windres fixture's icon and cursor
# groups: the images each written icon holds, as icotool lists them; a split
# PNG the same bytes icotool extracts; a split bitmap a BMP ImageMagick reads
# at its size, transparent where the icon's mask was set.
# Usage: picx_icons_test.sh PICX FIXTURE_DLL   (CONVERT, ICOTOOL, IDENTIFY, PNG2ICNS in the environment)
source "$(dirname "$0")/../testlib.sh"
picx=$1
fixture=$2
convert=${CONVERT:-convert} icotool=${ICOTOOL:-icotool} identify=${IDENTIFY:-identify} png2icns=${PNG2ICNS:-png2icns}

# The sizes of an icon's images as icotool lists them, one "WxHxbits" a word.
sizes_of() { "$icotool" -l "$1" | sed 's/.*--width=\([0-9]*\) --height=\([0-9]*\) --bit-depth=\([0-9]*\).*/\1x\2x\3/' | tr '\n' ' '; }

# Four bitmap images of 32 bits (16, 32, 48, 256), and an icon with two
# images of one size (8 and 32 bits, their left half transparent by the
# mask) and a PNG one.
"$convert" -size 256x256 gradient:red-blue "$work/g.png"
"$convert" "$work/g.png" -define icon:auto-resize=16,32,48,256 "$work/multi.ico"
"$convert" -size 16x16 xc:none -fill red -draw "rectangle 8,0 15,15" "$work/half.png"
"$icotool" -c -o "$work/mixed.ico" -b 8 "$work/half.png" -b 32 "$work/half.png" -r "$work/g.png"

test_case=sources
[[ $(sizes_of "$work/multi.ico") == "16x16x32 32x32x32 48x48x32 256x256x32 " ]] || die "ImageMagick's icon holds $(sizes_of "$work/multi.ico")"

# option, file, the images of the icon written (empty: none written)
while IFS='|' read -r options file want; do
  out="$work/out-${options// /}-${file%.ico}"
  # shellcheck disable=SC2086  # the options are words
  run_picx "$options $file" 0 "$picx" --formats ico $options "$work/$file" "$out"
  if [[ -z $want ]]; then
    [[ ! -e $out/Img1/Img_2.ico ]] || fail "an icon with no such image was written: $(sizes_of "$out/Img1/Img_2.ico")"
    expect_grep -F -- "--icon-size 24: 1 ico picture with no 24x24 image not written" "$stderr"
  else
    [[ $(sizes_of "$out/Img1/Img_2.ico") == "$want" ]] || fail "the icon holds $(sizes_of "$out/Img1/Img_2.ico"), not $want"
  fi
done <<'CASES'
--icon-size 48|multi.ico|48x48x32 
--icon-size 256|multi.ico|256x256x32 
--icon-size 24|multi.ico|
--largest|multi.ico|256x256x32 
--largest --icon-size 16|mixed.ico|16x16x32 
--icon-size 16|mixed.ico|16x16x8 16x16x32 
CASES

# The images' bytes are the icon's own: the rewritten icon's extract the same.
run_picx "--icon-size 48 bytes" 0 "$picx" --formats ico --icon-size 48 "$work/multi.ico" "$work/bytes"
mkdir "$work/x-all" "$work/x-48"
"$icotool" -x -o "$work/x-all" "$work/multi.ico"
"$icotool" -x -o "$work/x-48" "$work/bytes/Img1/Img_2.ico"
cmp -s "$work/x-all/multi_3_48x48x32.png" "$work/x-48/Img_2_1_48x48x32.png" || fail "the 48x48 image changed"

# --split-icons: every image beside its icon, two of one size told by depth;
# the PNG as stored, the bitmaps opaque where the mask is clear.
run_picx "--split-icons" 0 "$picx" --formats ico --split-icons "$work/mixed.ico" "$work/split"
expect_tree "$work/split" Img1 Img1/Img_2.ico Img1/Img_2_16x16_8bit.bmp Img1/Img_2_16x16_32bit.bmp Img1/Img_2_256x256.png
[[ $(sizes_of "$work/split/Img1/Img_2.ico") == "$(sizes_of "$work/mixed.ico")" ]] || fail "the whole icon changed"
cmp -s "$work/g.png" "$work/split/Img1/Img_2_256x256.png" || fail "the split PNG is not the icon's image"
for bits in 8 32; do
  got=$("$identify" -format '%m %wx%h %[fx:p{2,5}.a] %[fx:p{12,5}.a] %[fx:p{12,5}.r]' "$work/split/Img1/Img_2_16x16_${bits}bit.bmp")
  [[ $got == "BMP 16x16 0 1 1" ]] || fail "the ${bits}-bit image split as: $got"
done
run_picx "--split-icons --list" 0 "$picx" --list --formats ico --split-icons "$work/mixed.ico"
expect_grep -E "^Img_2_16x16_8bit\.bmp +0 +0x0 +1162 +bmp +16x16" "$stdout"

# An icon whose 200 entries all name its one large image: the rewritten icon
# would be 200 copies, and is refused with a line.
le() { local v=$1 n=$2 i; for ((i = 0; i < n; i++)); do printf "\\x%02x" $(((v >> (8 * i)) & 255)); done; }
entry=$(od -An -tu4 -j $((6 + 48 + 8)) -N 8 "$work/multi.ico")
read -r image_size image_at <<<"$entry"
{
  printf "\x00\x00\x01\x00$(le 200 2)"
  for ((i = 0; i < 200; i++)); do head -c $((6 + 48 + 8)) "$work/multi.ico" | tail -c 8; printf "$(le "$image_size" 4)$(le $((6 + 16 * 200)) 4)"; done
  tail -c +$((image_at + 1)) "$work/multi.ico" | head -c "$image_size"
} > "$work/echo.ico"
run_picx "an icon naming one image 200 times" 0 "$picx" --formats ico --icon-size 256 "$work/echo.ico" "$work/echo"
expect_grep -F "Img_2.ico: its images would take more than 8 times the icon's bytes; not written" "$stderr"
[[ ! -e $work/echo/Img1/Img_2.ico ]] || fail "the icon was written, $(stat -c %s "$work/echo/Img1/Img_2.ico") bytes"

# ICNS: an RLE image with its mask (png2icns writes il32 and l8mk for 32x32)
# split as a BMP with the mask as alpha, and a PNG chunk as its bytes.
"$convert" -size 32x32 xc:none -fill blue -draw "rectangle 16,0 31,31" "PNG32:$work/halfb.png"
"$png2icns" "$work/rle.icns" "$work/halfb.png" > /dev/null
png_size=$(stat -c %s "$work/g.png")
be() { local v=$1; printf "\\x%02x\\x%02x\\x%02x\\x%02x" $(((v >> 24) & 255)) $(((v >> 16) & 255)) $(((v >> 8) & 255)) $((v & 255)); }
{ printf "icns$(be $((16 + png_size)))ic08$(be $((8 + png_size)))"; cat "$work/g.png"; } > "$work/png.icns"
run_picx "--split-icons, ICNS" 0 "$picx" --formats icns --split-icons "$work/rle.icns" "$work/icns-rle"
expect_tree "$work/icns-rle" Img1 Img1/Img_2.icns Img1/Img_2_32x32.bmp
got=$("$identify" -format '%m %wx%h %[fx:p{2,5}.a] %[fx:p{20,5}.a] %[fx:p{20,5}.b]' "$work/icns-rle/Img1/Img_2_32x32.bmp")
[[ $got == "BMP 32x32 0 1 1" ]] || fail "the ICNS RLE image split as: $got"
run_picx "--split-icons, ICNS of a PNG" 0 "$picx" --formats icns --split-icons "$work/png.icns" "$work/icns-png"
cmp -s "$work/g.png" "$work/icns-png/Img1/Img_2_256x256.png" || fail "the ICNS PNG split is not its chunk: $(ls "$work/icns-png/Img1")"

# The fixture's groups: three images of 1, 1 and 24 bits (the last a PNG),
# and a cursor of one.
run_picx "resources --split-icons" 0 "$picx" --formats resources --split-icons "$fixture" "$work/res"
mkdir "$work/x-res"
"$icotool" -x -o "$work/x-res" "$work/res/Img1/Icon_1.ico"
cmp -s "$work/x-res/Icon_1_3_256x256x24.png" "$work/res/Img1/Icon_1_256x256.png" || fail "the group's PNG image differs"
for f in Icon_1_16x16 Icon_1_32x32 Icon_2_0407_16x16 Cursor_3_32x32; do
  size=${f##*_}
  got=$("$identify" -format '%m %wx%h %[fx:minima.a]' "$work/res/Img1/$f.bmp")
  [[ $got == "BMP $size 1" ]] || fail "$f.bmp reads as: $got"
done
run_picx "resources --icon-size 16" 0 "$picx" --formats resources --icon-size 16 "$fixture" "$work/res16"
[[ $(sizes_of "$work/res16/Img1/Icon_APP.ico") == "16x16x1 " ]] || fail "Icon_APP holds $(sizes_of "$work/res16/Img1/Icon_APP.ico")"
[[ ! -e $work/res16/Img1/Cursor_3.cur ]] || fail "the 32x32 cursor was written"
expect_grep -F -- "--icon-size 16: 0 icon groups and 1 cursor group with no 16x16 image not written" "$stderr"
run_picx "resources --largest" 0 "$picx" --formats resources --largest "$fixture" "$work/big"
[[ $(sizes_of "$work/big/Img1/Icon_2_0409.ico") == "256x256x24 " ]] || fail "Icon_2_0409 holds $(sizes_of "$work/big/Img1/Icon_2_0409.ico")"

# Wrong values are said before anything is read.
for value in 0 1025 x ""; do
  run_picx "--icon-size '$value'" 2 "$picx" --icon-size "$value" "$work/multi.ico" "$work/never"
  expect_grep -F -- "--icon-size takes a width in pixels from 1 to 1024" "$stderr"
done
run_picx "--icon-size at the end" 2 "$picx" "$work/multi.ico" "$work/never" --icon-size
expect_grep -F -- "--icon-size needs a width in pixels" "$stderr"

finish "--icon-size, --largest, --split-icons: the images icotool lists, the bytes it extracts, bitmaps with their masks as alpha"
