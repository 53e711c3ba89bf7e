#!/usr/bin/env bash
# picx on the twenty formats it finds, each picture made by a real encoder
# (ImageMagick, exiftool, icoutils, cwebp, png2icns, cjxl, the Windows GDI
# for the metafiles; the animated cursor put
# together here from icoutils' cursors, as no common tool writes one, and
# the MPO from ImageMagick's JPEGs, as a camera writes one): one
# file holds every format in the middle, a PNG at its start and an ICNS at
# its end, pictures nested in others (a PNG in an icon, cursors and a PNG in
# an animated cursor, an EXIF thumbnail in its photo, a JP2's codestream,
# JPEG tiles in a TIFF and the JPEGs of an MPO, which are part of theirs and
# no pictures of their own) and pictures cut short
# with other bytes behind; small files then hold each format at the start,
# at the end, and cut off by the end. The names' piece numbers are counted
# here from the formats' marks, the offsets are where the pictures were put,
# and every written file must be its picture, byte for byte, and nothing else.
# Usage: CONVERT=... EXIFTOOL=... ICOTOOL=... CWEBP=... PNG2ICNS=... CJXL=... picx_formats_test.sh PICX
source "$(dirname "$0")/../testlib.sh"
picx=$1
# The metafiles no tool here writes, made once through the Windows GDI.
metafiles=$(cd "$(dirname "$0")/../../platform/pictures/fixture/metafiles" && pwd)

size_of() { stat -c %s "$1"; }
le32() {
  local n=$1
  printf "\\x$(printf %02x $((n & 255)))\\x$(printf %02x $((n >> 8 & 255)))\\x$(printf %02x $((n >> 16 & 255)))\\x$(printf %02x $((n >> 24 & 255)))"
}
# A RIFF chunk of FILE's bytes, with the pad byte after odd data.
riff_chunk() {
  local n
  n=$(size_of "$2")
  printf '%s' "$1"
  le32 "$n"
  cat "$2"
  ((n % 2 == 0)) || printf '\0'
}
# Where the bytes of SMALL first stand in BIG.
offset_in() { perl -0777 -e 'open my $b, "<:raw", $ARGV[0]; open my $s, "<:raw", $ARGV[1]; local $/; print index(<$b>, <$s>)' "$1" "$2"; }

# The pictures, each with a gradient so that the encoders have something to code.
(
  cd "$work"
  "$CONVERT" -size 24x16 gradient:red-blue PNG32:src.png
  "$CONVERT" -size 40x30 gradient:red-yellow src40.png
  "$CONVERT" -size 16x12 gradient:blue-green thumb-src.png
  for s in 16 32 48 64; do "$CONVERT" -size ${s}x$s gradient:navy-orange PNG32:src$s.png; done
  "$CONVERT" src.png -define png:exclude-chunks=date,time pic.png
  "$CONVERT" src.png BMP3:pic.bmp
  "$CONVERT" -size 24x20 xc:red -size 24x20 gradient:green-yellow -set delay 10 -loop 0 pic.gif
  "$CONVERT" src40.png pic.jpg
  "$CONVERT" thumb-src.png thumb.jpg
  "$EXIFTOOL" -q -overwrite_original "-ThumbnailImage<=thumb.jpg" pic.jpg
  # icotool stores a PNG image as the PNG file it is given (-r).
  "$ICOTOOL" -c -o pic.ico src16.png -r src64.png
  "$ICOTOOL" -c --cursor --hotspot-x=3 --hotspot-y=4 -o pic.cur src16.png src32.png
  "$ICOTOOL" -c --cursor --hotspot-x=1 --hotspot-y=2 -o png.cur -r src48.png
  "$CWEBP" -quiet src40.png -o pic.webp
  "$PNG2ICNS" pic.icns src16.png src32.png > /dev/null
  "$CONVERT" src40.png pic.jp2
  "$CONVERT" src.png pic.j2k
  "$CONVERT" src40.png pic.heic
  "$CONVERT" src.png pic.avif
  "$CJXL" src40.png pic.jxl --container=1 > /dev/null 2>&1
  # A TIFF of JPEG tiles (whose tables are the TIFF's), with EXIF.
  "$CONVERT" src40.png -compress jpeg -define tiff:tile-geometry=16x16 pic.tif
  "$EXIFTOOL" -q -overwrite_original -Make=picx pic.tif
  [[ $(tail -c 1 pic.tif | od -An -tu1) -eq 0 && $(($(size_of pic.tif) % 2)) -eq 0 ]] || die "pic.tif ends in no pad byte"
  # An MPO of the photo (its thumbnail inside) and the thumbnail: an APP2
  # "MPF" segment after the photo's SOI, its index (version, number of
  # images, MP Entry at 50 from the index's header at 10) listing both.
  perl -e '
    local $/; open my $a, "<:raw", $ARGV[0]; my $first = <$a>; open my $b, "<:raw", $ARGV[1]; my $second = <$b>;
    my $index = "MPF\0II*\0" . pack("Vv", 8, 3) . pack("vvVa4", 0xB000, 7, 4, "0100") . pack("vvVV", 0xB001, 4, 1, 2)
      . pack("vvVVV", 0xB002, 7, 32, 50, 0);
    my $first_size = 6 + length($index) + 32 + length($first) - 2;
    $index .= pack("VVVvv", 0x20030000, $first_size, 0, 0, 0) . pack("VVVvv", 0x00020002, length($second), $first_size - 10, 0, 0);
    print substr($first, 0, 2), "\xFF\xE2", pack("n", 2 + length($index)), $index, substr($first, 2), $second;
  ' pic.jpg thumb.jpg > pic.mpo
  [[ $("$EXIFTOOL" -s3 -NumberOfImages pic.mpo) == 2 ]] || die "exiftool reads no MPO of two images in pic.mpo"
  "$CONVERT" src40.png -compress RLE pic.psd
  cp "$metafiles/shapes.emf" pic.emf
  # The placeable header (a box of 300 x 200 at 1440 to the inch, its
  # checksum) before the GDI's standard one.
  { printf '\xd7\xcd\xc6\x9a\0\0\0\0\0\0\x2c\x01\xc8\0\xa0\x05\0\0\0\0'; printf '\x55\x53'; cat "$metafiles/shapes.wmf"; } > pic.wmf
  printf '<?xml version="1.0"?>\n<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30"><!-- </svg> --><rect width="40" height="30"/></svg>\n' > pic.svg
  # An animated cursor: anih (cbSize, frames, steps, width, height, bits,
  # planes, rate, flags: 1, frames are icons), then LIST "fram" of two cursors.
  { for n in 36 2 2 0 0 0 1 10 1; do le32 $n; done; } > anih
  { printf fram; riff_chunk icon pic.cur; riff_chunk icon png.cur; } > fram
  { printf ACON; riff_chunk anih anih; riff_chunk LIST fram; } > acon
  { printf RIFF; le32 "$(size_of acon)"; cat acon; } > pic.ani
  for f in pic.png pic.bmp pic.gif pic.jpg pic.ico pic.cur pic.webp pic.ani pic.icns pic.jp2 pic.j2k pic.heic pic.avif pic.jxl pic.tif pic.mpo \
    pic.psd pic.emf pic.wmf pic.svg; do
    [[ -s $f ]] || die "the encoders made no $f"
  done
)
thumb_at=$(offset_in "$work/pic.jpg" "$work/thumb.jpg")
((thumb_at > 0)) || die "exiftool put no thumbnail into pic.jpg"

# The formats in the passes' order, with the extension and the marks (Perl
# patterns) of each: a picture at offset o is piece k + 2, k being the marks
# of its format before o, cut at every non-overlapping mark left to right
# (a box format's piece cut 4 bytes before its mark, the box's size).
formats=(png bmp gif jpeg ico cur webp ani icns jp2 j2k heic avif jxl tiff mpo psd emf wmf svg)
declare -A extension=([png]=png [bmp]=bmp [gif]=gif [jpeg]=jpg [ico]=ico [cur]=cur [webp]=webp [ani]=ani [icns]=icns
  [jp2]=jp2 [j2k]=j2k [heic]=heic [avif]=avif [jxl]=jxl [tiff]=tif [mpo]=mpo [psd]=psd [emf]=emf [wmf]=wmf [svg]=svg)
declare -A mark=([png]='\x89PNG\r\n\x1a\n\0\0\0\rIHDR' [bmp]='BM' [gif]='GIF8[79]a' [jpeg]='\xff\xd8\xff'
  [ico]='\0\0\x01\0' [cur]='\0\0\x02\0' [webp]='RIFF' [ani]='RIFF' [icns]='icns'
  [jp2]='....jP  \r\n\x87\n' [j2k]='\xff\x4f\xff\x51' [heic]='....ftyp' [avif]='....ftyp' [jxl]='....JXL \r\n\x87\n'
  [tiff]='II[*+]\0|MM\0[*+]' [mpo]='\xff\xd8\xff' [psd]='8BPS' [emf]='.{40} EMF' [wmf]='\xd7\xcd\xc6\x9a|[\x01\x02]\0\x09\0\0[\x03\x01]'
  [svg]='<\?xml|<svg|\xef\xbb\xbf<|<!--|<!DOCTYPE')
declare -A label=([png]=PNG [bmp]=BMP [gif]=GIF [jpeg]=JPEG [ico]=ICO [cur]=CUR [webp]=WebP [ani]=ANI [icns]=ICNS
  [jp2]=JP2 [j2k]=J2K [heic]=HEIF [avif]=AVIF [jxl]='JPEG XL' [tiff]=TIFF [mpo]=MPO [psd]=PSD [emf]=EMF [wmf]=WMF [svg]=SVG)

# The rows a listing of FILE must give for the pictures in PLACED ("format
# offset length" lines): "name offset length format", in the passes' order,
# each format in file order. ONLY limits them to a --formats list.
expected_rows() {
  local file=$1 placed=$2 only=${3:-} format
  for format in "${formats[@]}"; do
    [[ -z $only || ,$only, == *,$format,* ]] || continue
    grep "^$format " "$placed" | sort -n -k 2 |
      MARK=${mark[$format]} EXT=${extension[$format]} perl -0777 -e '
        open my $f, "<:raw", shift; my $bytes = <$f>; my @marks;
        while ($bytes =~ /$ENV{MARK}/gs) { push @marks, $-[0] }
        local $/ = "\n";
        while (my $row = <STDIN>) {
          my ($format, $offset, $length) = split " ", $row;
          my $before = grep { $_ < $offset } @marks;
          printf "Img_%d.%s %d %d %s\n", $before + 2, $ENV{EXT}, $offset, $length, $format;
        }' "$file"
  done
}
listed_rows() { jq -r '"\(.name) \(.offset) \(.length) \(.format)"' "$1"; }

# The mixed file: "put" appends a whole picture and says where it is,
# "nested" says where one inside the last put or cut is, "filler" and "cut"
# append bytes whose marks start no picture.
file=$work/mixed.bin placed=$work/placed
: > "$file"
: > "$placed"
put() {
  at=$(size_of "$file")
  echo "$1 $at $(size_of "$work/$2")" >> "$placed"
  cat "$work/$2" >> "$file"
}
nested() { echo "$1 $((at + $2)) $(size_of "$work/$3")" >> "$placed"; }
filler() { head -c "$1" /dev/zero | tr '\0' 'Z' >> "$file"; }
cut() {
  at=$(size_of "$file")
  head -c "$(($(size_of "$work/$1") - $2))" "$work/$1" >> "$file"
}

put png pic.png
filler 37
put bmp pic.bmp
filler 5
put gif pic.gif
filler 64
put jpeg pic.jpg # its thumbnail lies inside it: no picture of its own
filler 3
put ico pic.ico
nested png "$(offset_in "$work/pic.ico" "$work/src64.png")" src64.png
filler 9
put cur pic.cur
filler 11
put webp pic.webp
filler 2
put ani pic.ani
nested cur "$(offset_in "$work/pic.ani" "$work/pic.cur")" pic.cur
nested cur "$(offset_in "$work/pic.ani" "$work/png.cur")" png.cur
nested png "$(($(offset_in "$work/pic.ani" "$work/png.cur") + $(offset_in "$work/png.cur" "$work/src48.png")))" src48.png
filler 7
put tiff pic.tif # its JPEG tiles are no pictures of their own
filler 6
put mpo pic.mpo # nor the JPEGs of an MPO, nor the thumbnail in its first
filler 7
# Cut short where the structure shows it, other bytes behind: a PNG and a
# GIF in their middle, a JPEG before its EOI (its thumbnail, whole, is then
# a picture of its own), an icon inside its PNG image (whose PNG is then no
# picture either), an animated cursor inside its anih.
cut pic.png "$(($(size_of "$work/pic.png") / 2))"
filler 4
cut pic.gif 1
filler 4
cut pic.jpg 2
nested jpeg "$thumb_at" thumb.jpg
filler 4
cut pic.ico 20
filler 4
head -c 30 "$work/pic.ani" >> "$file"
filler 4
# The box formats; a JP2 cut before its EOC, which its box's size still
# covers with the bytes behind: its codestream is no J2K, the JP2 none.
put jp2 pic.jp2
filler 6
put j2k pic.j2k
filler 5
put heic pic.heic
filler 3
put avif pic.avif
filler 8
put jxl pic.jxl
filler 4
put psd pic.psd
filler 3
put emf pic.emf
filler 5
cut pic.emf 30
filler 4
put wmf pic.wmf
filler 2
cut pic.wmf 7
filler 4
# An SVG stands on its own after a NUL; one inside a page is none.
printf '\0' >> "$file"
put svg pic.svg
printf '\0<p><svg></svg></p>\0' >> "$file"
cut pic.jp2 2
filler 4
put icns pic.icns
rows=$(expected_rows "$file" "$placed")

# A run writes exactly these files, each its picture's bytes; the summary
# counts every format.
folder=$work/out
run_picx "FILE FOLDER" 0 "$picx" "$file" "$folder"
expect_grep -x "图片资源已经提取到$folder/Img1" "$stdout"
# shellcheck disable=SC2046  # one name a word
expect_tree "$folder" Img1 $(awk '{ print "Img1/" $1 }' <<< "$rows")
while read -r name offset length _; do
  expect_same "$folder/Img1/$name" <(tail -c +"$((offset + 1))" "$file" | head -c "$length") "$name and the bytes at $offset"
done <<< "$rows"
counts=()
for format in "${formats[@]}"; do counts+=("$(grep -c " $format\$" <<< "$rows") ${label[$format]}"); done
last=$((${#counts[@]} - 1))
summary=$(printf '%s, ' "${counts[@]:0:last}")
expect_grep -Ex "picx: ${summary%, } and ${counts[last]} pictures \([0-9.]+ KB\) in $folder/Img1" "$stderr"

# --json lists the same rows and writes nothing; --list gives them as
# columns, the offset in hex too.
mkdir "$work/empty"
cd "$work/empty"
run_picx "--json FILE" 0 "$picx" --json "$file"
expect_text <(listed_rows "$stdout") "$rows"
run_picx "--list FILE" 0 "$picx" --list "$file"
expect_text <(awk '{ print $1, $2, $4, $5 }' "$stdout") "$(awk '{ print $1, $2, $3, $4 }' <<< "$rows")"
expect_text <(awk '{ print $3 }' "$stdout") "$(awk '{ printf "0x%x\n", $2 }' <<< "$rows")"
# --formats runs the chosen passes alone; the names stay the same.
run_picx "--formats" 0 "$picx" --formats ani,png,jpeg --json "$file"
expect_text <(listed_rows "$stdout") "$(expected_rows "$file" "$placed" ani,png,jpeg)"
cd - > /dev/null
expect_tree "$work/empty"

# Each format alone: at a file's start and end, a picture right behind
# another, and one cut off by the file's end, which is none.
for format in "${formats[@]}"; do
  picture=$work/pic.${extension[$format]}
  n=$(size_of "$picture")
  for shape in whole half last-byte; do
    one=$work/one.$format
    case $shape in
      whole) cat "$picture" "$picture" > "$one" ;;
      half) { cat "$picture"; head -c "$((n / 2))" "$picture"; } > "$one" ;;
      last-byte) { cat "$picture"; head -c "$((n - 1))" "$picture"; } > "$one" ;;
    esac
    {
      echo "$format 0 $n"
      # An SVG right after another's last line is none: it follows text.
      [[ $shape != whole || $format == svg ]] || echo "$format $n $n"
      # The cut photo's thumbnail, when it is whole, is a picture.
      [[ $format != jpeg || $shape == whole || $(size_of "$one") -lt $((n + thumb_at + $(size_of "$work/thumb.jpg"))) ]] ||
        echo "jpeg $((n + thumb_at)) $(size_of "$work/thumb.jpg")"
      # The TIFF's last byte is the zero that exiftool wrote after its odd
      # last tile to keep the word: the TIFF cut there still holds whole.
      [[ $format != tiff || $shape != last-byte ]] || echo "tiff $n $((n - 1))"
    } > "$work/one.placed"
    run_picx "$format, then $shape" 0 "$picx" --formats "$format" --json "$one"
    expect_text <(listed_rows "$stdout") "$(expected_rows "$one" "$work/one.placed")"
  done
done

finish "twenty formats: each written whole, named by its mark, nested ones too, cut ones not"
