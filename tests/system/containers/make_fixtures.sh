#!/usr/bin/env bash
# Makes the container fixtures of the CLI and Wine tests in FOLDER, with real
# tools: ImageMagick's pictures, python3's zipfile, tar and gzip.
#   docx.docx   a docx-like zip: deflated PNG, JPEG, GIF and EMF members, a stored
#               BMP, and an embedded object (no picture) with a PNG inside
#   app.tgz     a gzip'd tar (no name in the gzip header) holding a jar
#   pictures.png, photo.jpg, small.gif, plain.bmp, shapes.emf  the pictures themselves
# Usage: make_fixtures.sh FOLDER [CONVERT]
set -euo pipefail
out=$1
convert=${2:-convert}
cp "$(dirname "$0")/../../platform/pictures/fixture/metafiles/shapes.emf" "$out/"
cd "$out"
"$convert" -size 16x12 gradient:red-blue pictures.png
"$convert" -size 20x10 plasma:fractal -seed 1 photo.jpg 2>/dev/null || "$convert" -size 20x10 gradient:green-yellow photo.jpg
"$convert" -size 9x7 xc:orange small.gif
"$convert" -size 8x8 gradient:white-black BMP3:plain.bmp
python3 - <<'PY'
import zipfile
png = open('pictures.png', 'rb').read()
z = zipfile.ZipFile('docx.docx', 'w', zipfile.ZIP_DEFLATED)
z.writestr('[Content_Types].xml', '<?xml version="1.0"?><Types/>' * 40)
z.write('pictures.png', 'word/media/image1.png')
z.write('photo.jpg', 'word/media/image2.jpeg')
z.write('small.gif', 'word/media/image3.gif')
z.write('plain.bmp', 'word/media/image4.bmp', compress_type=zipfile.ZIP_STORED)
z.write('shapes.emf', 'word/media/image5.emf')
z.writestr('word/embeddings/oleObject1.bin', b'\xd0\xcf\x11\xe0' + b'\0' * 96 + png + b'\1' * 40)
z.close()
PY
mkdir -p tree/images tree/lib
cp pictures.png tree/images/icon.png
(cd tree && python3 -c "
import zipfile
z = zipfile.ZipFile('lib/app.jar', 'w', zipfile.ZIP_DEFLATED)
z.writestr('META-INF/MANIFEST.MF', 'Manifest-Version: 1.0\n')
z.write('images/icon.png')
z.close()")
rm -r tree/images
tar -cf - -C tree lib | gzip -n > app.tgz
rm -r tree
