#!/usr/bin/env bash
# picx on pictures inside containers (zip and its family, gzip, tar, nested):
# what it writes and where, the names it makes safe and keeps apart, what it
# says of damaged and hostile archives, the chains its listings give, and
# that a batch's workers write and say what one process does.
# Usage: containers_test.sh PICX FIXTURE_DLL
source "$(dirname "$0")/../testlib.sh"
picx=$1
dll=$2
f=$work/fixtures
mkdir "$f"
"$source_root/tests/system/containers/make_fixtures.sh" "$f" > /dev/null

# A docx: each member that is a picture under its own path, the stored bitmap
# once (the raw BMP pass leaves it to its member), the embedded object's PNG
# in a folder named after it, as a run on the object alone writes it.
run_picx "a docx" 0 "$picx" "$f/docx.docx" "$work/docx"
out=$work/docx/Img1
expect_tree "$out" word word/media word/media/image1.png word/media/image2.jpeg word/media/image3.gif \
  word/media/image4.bmp word/media/image5.emf word/embeddings word/embeddings/oleObject1.bin word/embeddings/oleObject1.bin/Img_2.png
for pair in image1.png:pictures.png image2.jpeg:photo.jpg image3.gif:small.gif image4.bmp:plain.bmp image5.emf:shapes.emf; do
  expect_same "$out/word/media/${pair%%:*}" "$f/${pair#*:}" "member ${pair%%:*}"
done
unzip -p "$f/docx.docx" word/embeddings/oleObject1.bin > "$work/object.bin"
run_picx "the object alone" 0 "$picx" "$work/object.bin" "$work/object"
expect_same "$work/object/Img1" "$out/word/embeddings/oleObject1.bin" "the object's pictures and its member's"
run_picx "a docx again" 0 "$picx" "$f/docx.docx" "$work/docx"
expect_grep -x "picx: 2 PNG, 1 BMP, 1 GIF, 1 JPEG and 1 EMF pictures (.*) in $work/docx/Img2" "$stderr"
expect_grep -x "picx: 1 container opened" "$stderr"

# A member that is a picture a writer padded (zeros, or white space after an
# SVG), or a PNG its writer left without IEND, is still the file a user
# unpacks: written whole under its own name.
python3 - "$f" "$work/padded.zip" <<'PY'
import sys, zipfile
f, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("padded.gif", open(f + "/small.gif", "rb").read() + bytes(7))
    z.writestr("padded.jpeg", open(f + "/photo.jpg", "rb").read() + b"\0")
    png = open(f + "/pictures.png", "rb").read()
    z.writestr("no_iend.png", png[:png.rindex(b"IEND") - 4])  # some writers leave the end out
PY
run_picx "padded members" 0 "$picx" "$work/padded.zip" "$work/padded"
expect_tree "$work/padded/Img1" padded.gif padded.jpeg no_iend.png
unzip -p "$work/padded.zip" padded.gif | cmp -s - "$work/padded/Img1/padded.gif" || fail "padded.gif is not the member"

# A deflated member that keeps its picture as it stands (noise does not
# compress, so the deflate data hold it in a stored block): the raw passes
# find it in the archive's bytes too, and leave it to the member.
convert -size 24x24 xc: +noise Random "$work/noise.png"
python3 - "$work/noise.png" "$work/deflated.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("media/noise.png", open(sys.argv[1], "rb").read())
PY
grep -q PNG "$work/deflated.zip" || fail "the noise was compressed: the fixture shows nothing"
run_picx "a picture kept as it stands in deflate data" 0 "$picx" "$work/deflated.zip" "$work/deflated"
expect_tree "$work/deflated/Img1" media media/noise.png

# Without containers chosen no container is opened: the raw passes find the
# stored bitmap alone, as before there were containers.
run_picx "--formats png,bmp" 0 "$picx" --formats png,bmp "$f/docx.docx" "$work/raw"
bmp_at=$(grep -abo BM "$f/docx.docx" | head -1 | cut -d: -f1)
expect_tree "$work/raw/Img1" "Img_2.bmp"
expect_same "$work/raw/Img1/Img_2.bmp" "$f/plain.bmp"
[[ $bmp_at -gt 0 ]] || fail "no BM in the docx"
if grep -q "opened\|offset" "$stderr"; then fail "--formats png,bmp opened a container: $(cat "$stderr")"; fi

# Depth: a tgz whose tar holds a jar. A gzip without a name in its header is
# named after its file, .tgz as .tar.
run_picx "a jar in a tgz" 0 "$picx" "$f/app.tgz" "$work/tgz"
expect_tree "$work/tgz/Img1" app.tar app.tar/lib app.tar/lib/app.jar app.tar/lib/app.jar/images \
  app.tar/lib/app.jar/images/icon.png
expect_same "$work/tgz/Img1/app.tar/lib/app.jar/images/icon.png" "$f/pictures.png"
expect_grep -x "picx: 3 containers opened" "$stderr"

# The resource step on a member: an executable in a zip writes what the
# executable alone does, in its folder; a zip appended to an executable keeps
# its members in Zip_<offset>, as the docx alone writes them.
(cd "$(dirname "$dll")" && zip -q "$work/icons.zip" "$(basename "$dll")")
run_picx "an executable in a zip" 0 "$picx" "$work/icons.zip" "$work/icons"
expect_grep -x "picx: 13 pictures from the resource table (.*) in $work/icons/Img1" "$stderr"
run_picx "the executable alone" 0 "$picx" "$dll" "$work/dll"
expect_same "$work/dll/Img1" "$work/icons/Img1/$(basename "$dll")" "the executable's pictures and its member's"
cat "$dll" "$f/docx.docx" > "$work/sfx.exe"
size=$(stat -c %s "$dll")
run_picx "a zip appended to an executable" 0 "$picx" "$work/sfx.exe" "$work/sfx"
expect_same "$work/docx/Img1" "$work/sfx/Img1/Zip_$size" "the appended zip's members and the docx's"
expect_same <(cd "$work/dll/Img1" && ls) <(cd "$work/sfx/Img1" && ls | grep -v '^Zip_') "the executable's own pictures"

# Hostile archives, made byte by byte: names that climb or start at the root,
# names that collide (with each other in any case, with a raw picture), a
# CRC-32 that fails, a member cut short, sizes far past the bounds (claimed,
# or more than claimed), a nesting deeper than picx opens.
python3 - "$f/pictures.png" "$work" <<'PY'
import io, struct, sys, zipfile
png = open(sys.argv[1], 'rb').read()
work = sys.argv[2]
def archive(members, comment=b'', method=zipfile.ZIP_DEFLATED):
    b = io.BytesIO()
    z = zipfile.ZipFile(b, 'w', method)
    for name, data in members:
        z.writestr(name, data)
    z.comment = comment
    z.close()
    return bytearray(b.getvalue())
def patch(data, name, field, value):  # a local header's and its central entry's field (offsets 14/16, 18/20, 22/24)
    local = data.find(b'PK\x03\x04' + b'', 0)
    while local >= 0:
        if data[local + 30:local + 30 + len(name)] == name:
            struct.pack_into('<I', data, local + field, value)
        local = data.find(b'PK\x03\x04', local + 4)
    central = data.find(b'PK\x01\x02')
    while central >= 0:
        if data[central + 46:central + 46 + len(name)] == name:
            struct.pack_into('<I', data, central + field + 2, value)
        central = data.find(b'PK\x01\x02', central + 4)
    return data
open(work + '/names.zip', 'wb').write(archive(
    [('../../climb.png', png), ('/root/abs.png', png), ('C:\\drive.png', png), ('twice.png', png), ('TWICE.png', png),
     ('Img_2.png', png)], comment=png))
crc = archive([('good.png', png), ('bad.png', png)])
crc = patch(crc, b'bad.png', 14, 0x12345678)
open(work + '/crc.zip', 'wb').write(crc)
cut = bytes(archive([('first.png', png), ('second.png', png)], method=zipfile.ZIP_STORED))
open(work + '/cut.zip', 'wb').write(cut[:cut.find(b'second.png') + 10 + 100])
bomb = archive([('zeros.bin', b'\0' * 200000), ('liar.bin', b'\0' * 200000), ('after.png', png)])
bomb = patch(bomb, b'zeros.bin', 22, 0xF0000000)  # claims 4 GB
bomb = patch(bomb, b'liar.bin', 22, 1000)         # claims 1000 bytes
open(work + '/bomb.zip', 'wb').write(bomb)
data, name = png, 'deepest.png'
for level in range(20):
    data, name = bytes(archive([(name, data)])), 'level%d.zip' % (19 - level)
open(work + '/deep.zip', 'wb').write(data)
PY

# A member past what is held in memory (64 MiB) is unpacked into an unnamed
# file in the temporary folder and read from there: its picture is found at
# its end; where no such file can be made, the member is named instead.
python3 - "$f/pictures.png" "$work/large.zip" <<'PY'
import sys, zipfile
z = zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED)
z.writestr('large.bin', b'\0' * (65 << 20) + open(sys.argv[1], 'rb').read())
z.close()
PY
run_picx "a large member" 0 env TMPDIR="$work" "$picx" "$work/large.zip" "$work/large"
expect_tree "$work/large/Img1" large.bin large.bin/Img_2.png
expect_same "$work/large/Img1/large.bin/Img_2.png" "$f/pictures.png"
run_picx "a large member, no temporary folder" 0 env TMPDIR="$work/missing" "$picx" "$work/large.zip" "$work/large"
expect_grep -x "picx: $work/large.zip: zip at offset 0: large.bin: cannot be unpacked: No such file or directory" "$stderr"

run_picx "names" 0 "$picx" "$work/names.zip" "$work/names"
expect_tree "$work/names/Img1" Img_2.png Img_2~2.png climb.png root root/abs.png drive.png twice.png TWICE~2.png
expect_same "$work/names/Img1/Img_2~2.png" "$f/pictures.png" "the member named as the raw picture"
[[ -z $(find "$work" -name climb.png -not -path "$work/names/Img1/*") ]] || fail "a name left the folder"

run_picx "a CRC-32 that fails" 0 "$picx" "$work/crc.zip" "$work/crc"
expect_tree "$work/crc/Img1" good.png
expect_grep -x "picx: $work/crc.zip: zip at offset 0: bad.png: its CRC-32 does not match; not read" "$stderr"

run_picx "a member cut short" 0 "$picx" "$work/cut.zip" "$work/cut"
expect_tree "$work/cut/Img1" first.png
expect_grep -x "picx: $work/cut.zip: zip at offset 0: second.png: .*; not read" "$stderr"

run_picx "a bomb" 0 "$picx" "$work/bomb.zip" "$work/bomb"
expect_tree "$work/bomb/Img1" after.png
expect_grep -x "picx: $work/bomb.zip: zip at offset 0: zeros.bin: it unpacks to 4026531840 bytes, more than picx reads at once; not read" "$stderr"
expect_grep -x "picx: $work/bomb.zip: zip at offset 0: liar.bin: it unpacks to more bytes than its archive says; not read" "$stderr"

run_picx "a nesting too deep" 0 "$picx" "$work/deep.zip" "$work/deep"
expect_tree "$work/deep/Img1"
expect_grep -E -x "picx: $work/deep.zip: level1.zip(!level[0-9]+.zip){15}: zip at offset 0: containers nested more than 16 deep are not opened" "$stderr"
expect_grep -x "picx: 16 containers opened" "$stderr"

# Listings: the chain of containers and members, outermost first, and the
# table's FILE cell with it; the same pictures as a run writes.
run_picx "--json" 0 "$picx" --json "$f/app.tgz"
icon_at=$(tar -xzOf "$f/app.tgz" lib/app.jar | python3 -c "
import io, sys, zipfile
print(zipfile.ZipFile(io.BytesIO(sys.stdin.buffer.read())).getinfo('images/icon.png').header_offset)")
expect_text <(jq -c '[.name, .offset, .container]' "$stdout") \
  '["icon.png",0,[{"format":"gzip","offset":0,"member":"app.tar","member_offset":0},{"format":"tar","offset":0,"member":"lib/app.jar","member_offset":512},{"format":"zip","offset":0,"member":"images/icon.png","member_offset":'"$icon_at"'}]]'
run_picx "--json a docx" 0 "$picx" --json "$f/docx.docx"
expect_text <(jq -r '"\(.name) \(.offset) \([.container[] | .member] | join("!"))"' "$stdout") \
  "$(printf '%s\n' "image1.png 0 word/media/image1.png" "image2.jpeg 0 word/media/image2.jpeg" \
     "image3.gif 0 word/media/image3.gif" "image4.bmp 0 word/media/image4.bmp" "image5.emf 0 word/media/image5.emf" \
     "Img_2.png 100 word/embeddings/oleObject1.bin")"
run_picx "--list a docx" 0 "$picx" --list "$f/docx.docx"
# The embedded object's PNG is byte for byte the first member's: a duplicate of the run.
expect_grep -E "^Img_2\.png +100 +0x64 +[0-9]+ +png +16x12 +image1\.png +$f/docx.docx!word/embeddings/oleObject1.bin\$" "$stdout"

# A batch of containers: the same files and the same standard error with one
# process and with workers.
mkdir "$work/batch"
cp "$f/docx.docx" "$f/app.tgz" "$work/names.zip" "$work/crc.zip" "$work/bomb.zip" "$work/deep.zip" "$work/icons.zip" "$work/batch/"
run_picx "-j 1" 0 "$picx" -j 1 "$work/batch" "$work/one"
sed "s|$work/one|OUT|g" "$stderr" > "$work/one.err"
run_picx "-j 3" 0 "$picx" -j 3 "$work/batch" "$work/three"
sed "s|$work/three|OUT|g" "$stderr" > "$work/three.err"
expect_same "$work/one.err" "$work/three.err" "standard error of -j 1 and -j 3"
expect_same "$work/one/Img1" "$work/three/Img1" "the files of -j 1 and -j 3"
expect_grep -x "picx: 24 containers opened" "$work/one.err"
run_picx "-j 3 --json" 0 "$picx" -j 3 --json "$work/batch" "$work/json"
expect_text <(jq -r 'select(.container != null) | "\(.source) \(.container | length) \(.path)"' "$stdout" | grep app.tgz) \
  "$work/batch/app.tgz 3 $work/json/Img1/batch/app.tgz/app.tar/lib/app.jar/images/icon.png"

finish "pictures inside containers: written under their members' names, hostile archives refused line by line"
