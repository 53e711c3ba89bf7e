#!/usr/bin/env bash
# picx.exe FILE FOLDER under Wine on a sample of several MiB (pieces and
# pictures large enough to be views of the file, at offsets of every
# alignment): the pictures written are exactly the sample's, byte for byte,
# under the names the Linux build gives them. And a sparse file of 2.5 GB:
# refused before any picture, with the limit that Wine's address space sets.
# Environment: PICX_EXE, PICX_LINUX_BUILD (picx-sample and picx).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/wine-env.sh"
wine_env_start --no-display
work=$WINE_ENV_DIR/sample
mkdir -p "$work/wine" "$work/linux"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

sample=$work/sample.exe
"$PICX_LINUX_BUILD/picx-sample" --size 6M --seed 13 --pngs 12 --bmps 12 --manifest "$work/manifest" "$sample"
status=0
wine_run 60 "$PICX_EXE" "$(wine_path "$sample")" "$(wine_path "$work/wine")" || status=$?
((status == 0)) || fail "picx.exe ended with $status: $(cat "$WINE_OUT" "$WINE_ERR")"

# The manifest lists "offset kind length" of every picture in the sample.
expected=$(while read -r offset kind length; do
  dd if="$sample" iflag=skip_bytes,count_bytes skip="$offset" count="$length" bs=64K status=none | sha256sum | cut -d' ' -f1
done < "$work/manifest" | sort)
written=$(cd "$work/wine/Img1" 2> /dev/null && sha256sum -- * | cut -d' ' -f1 | sort)
[[ $written == "$expected" ]] || fail "the pictures written are not the sample's $(wc -l < "$work/manifest"): $(ls "$work/wine/Img1" 2> /dev/null | tr '\n' ' ')"
"$PICX_LINUX_BUILD/picx" "$sample" "$work/linux" > /dev/null
diff -r "$work/linux/Img1" "$work/wine/Img1" > /dev/null ||
  fail "the Linux build writes other files: $(ls "$work/linux/Img1" | tr '\n' ' ')"

huge=$work/huge.bin
if truncate -s 2500000000 "$huge" 2> /dev/null; then
  mkdir "$work/refused"
  status=0
  wine_run 60 "$PICX_EXE" "$(wine_path "$huge")" "$(wine_path "$work/refused")" || status=$?
  ((status == 1)) || fail "the 2.5 GB file: picx.exe ended with $status"
  want="^picx: 无法读取文件：Z:.*\\huge\.bin
picx: Z:.*\\huge\.bin is 2\.5 GB; picx reads files of up to [01]\.[0-9] GB\$"
  [[ $(cat "$WINE_OUT" "$WINE_ERR") =~ $want ]] || fail "the 2.5 GB file: picx.exe said: $(cat "$WINE_OUT" "$WINE_ERR")"
  [[ -z $(ls "$work/refused/Img1" 2> /dev/null) ]] || fail "the 2.5 GB file: pictures were written"
  rm -f "$huge"
else
  echo "note: no sparse file of 2.5 GB here; the refusal is left out"
fi

((failures == 0)) || exit 1
echo "picx.exe on a 6 MiB sample: its $(wc -l < "$work/manifest") pictures, byte for byte, named as on Linux; a 2.5 GB file refused"
