#!/usr/bin/env bash
# Every format's pass in one run: the passes share one read of the file (the
# run's mark index), yet each keeps its own piece numbers and its place in
# the run's order (PNGs, BMPs, GIFs, JPEGs, ICOs, CURs, WebPs, ANIs, ICNSs,
# each in file order). The file is the passes' seed pictures twice over, so
# that marks repeat, gaps show and pictures hold other formats' marks (the
# PNGs of an icon, the icon of an animated cursor, a JPEG's thumbnail). And a
# crafted file whose every mark walks a long structure that fails only at its
# end: the pass stops after a bound, in no time, and says so.
# Usage: formats_test.sh PICX SEED_FOLDER
source "$(dirname "$0")/../testlib.sh"
picx=$1
seeds=$2

file=$work/pictures.bin
for round in 1 2; do
  for seed in png real_bitmaps gif_animated jpeg_exif_thumbnail jpeg_progressive ico_png_and_bitmaps cur_png webp_lossy \
    webp_animated ani_one_cursor icns_16 mixed_and_cut; do
    cat "$seeds/$seed"
    printf 'filler %s\n' "$seed"
  done
done > "$file"
listing=$(cat <<'LISTING'
Img_2.png           0     0x0    177  png   7x5
Img_3.png        2803   0xaf3    368  png   64x64
Img_4.png        5436  0x153c    379  png   48x48
Img_5.png        6323  0x18b3    379  png   48x48      Img_4.png
Img_6.png        7152  0x1bf0    177  png   7x5        Img_2.png
Img_8.png        7994  0x1f3a    177  png   7x5        Img_2.png
Img_9.png       10797  0x2a2d    368  png   64x64      Img_3.png
Img_10.png      13430  0x3476    379  png   48x48      Img_4.png
Img_11.png      14317  0x37ed    379  png   48x48      Img_4.png
Img_12.png      15146  0x3b2a    177  png   7x5        Img_2.png
Img_2.bmp         192    0xc0     78  bmp   3x2
Img_3.bmp         273   0x111     66  bmp   5x1
Img_6.bmp        7783  0x1e67    174  bmp   7x5
Img_7.bmp        8186  0x1ffa     78  bmp   3x2        Img_2.bmp
Img_8.bmp        8267  0x204b     66  bmp   5x1        Img_3.bmp
Img_11.bmp      15777  0x3da1    174  bmp   7x5        Img_6.bmp
Img_2.gif         363   0x16b    370  gif   24x20
Img_4.gif        7331  0x1ca3     78  gif   9x7
Img_5.gif        8357  0x20a5    370  gif   24x20      Img_2.gif
Img_7.gif       15325  0x3bdd     78  gif   9x7        Img_4.gif
Img_2.jpg         753   0x2f1    964  jpeg  40x30
Img_4.jpg        1744   0x6d0    685  jpeg  40x30
Img_7.jpg        8747  0x222b    964  jpeg  40x30      Img_2.jpg
Img_9.jpg        9738  0x260a    685  jpeg  40x30      Img_4.jpg
Img_23.ico       2453   0x995   2934  ico   64x64
Img_59.ico      10447  0x28cf   2934  ico   64x64      Img_23.ico
Img_5.cur        5414  0x1526    401  cur   48x48
Img_7.cur        6301  0x189d    401  cur   48x48      Img_5.cur
Img_12.cur      13408  0x3460    401  cur   48x48      Img_5.cur
Img_14.cur      14295  0x37d7    401  cur   48x48      Img_5.cur
Img_2.webp       5830  0x16c6    124  webp  40x30
Img_3.webp       5972  0x1754    232  webp  24x20
Img_6.webp       7415  0x1cf7     64  webp  7x5
Img_7.webp      13824  0x3600    124  webp  40x30      Img_2.webp
Img_8.webp      13966  0x368e    232  webp  24x20      Img_3.webp
Img_11.webp     15409  0x3c31     64  webp  7x5        Img_6.webp
Img_4.ani        6225  0x1851    478  ani   48x48
Img_9.ani       14219  0x378b    478  ani   48x48      Img_4.ani
Img_2.icns       6725  0x1a45    376  icns  16x16
Img_5.icns      14719  0x397f    376  icns  16x16      Img_2.icns
LISTING
)

mkdir "$work/empty"
cd "$work/empty"
run_picx "--list FILE, every format" 0 "$picx" --list "$file"
expect_text "$stdout" "$listing"
# (Columns are as wide as the file and the chosen kinds allow, here narrower.)
run_picx "--list FILE, PNG and BMP" 0 "$picx" --formats png,bmp --list "$file"
tr -s ' ' < "$stdout" > "$work/png-bmp"
expect_text "$work/png-bmp" "$(grep -E ' (png|bmp) ' <<< "$listing" | tr -s ' ')"
cd - > /dev/null

# A run writes exactly the listed pictures, each the bytes at its offset.
run_picx "FILE FOLDER, every format" 0 "$picx" "$file" "$work/out"
mapfile -t names < <(awk '{ print $1 }' <<< "$listing")
expect_tree "$work/out/Img1" "${names[@]}"
while read -r name offset _ length _; do
  expect_same <(tail -c +$((offset + 1)) "$file" | head -c "$length") "$work/out/Img1/$name" "$name and its bytes in the file"
done <<< "$listing"

# 16-byte units, each a GIF header and an extension whose first sub-block
# runs into the next unit's, so that the sub-blocks of every mark chain to
# the end of the file and never end. Unbounded, the marks' walks would take
# a time that grows with the square of the units (about five minutes here).
python3 -c '
import sys
unit = b"GIF89a\x01\x00\x01\x00\x00\x00\x00" + b"\x21\xf9" + b"\x0f"
sys.stdout.buffer.write(unit * (1 << 18))' > "$work/chained.gif"
run_picx "--list of marks that walk to the end" 0 timeout 30 "$picx" --formats gif --list "$work/chained.gif"
expect_empty "$stdout"
expect_text "$stderr" "picx: $work/chained.gif: the gif pass stopped at offset 576: its marks' structures take more walking than any real file's
picx: no pictures found in $work/chained.gif"
finish "every format in one run: ok"
