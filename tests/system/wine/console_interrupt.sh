#!/usr/bin/env bash
# Ctrl-C on picx.exe FILE FOLDER while a picture is being written: the run
# ends as Ctrl-C ends a program (STATUS_CONTROL_C_EXIT) and leaves neither the
# picture nor its temporary file in Img1. The file is one bitmap of 600 MB,
# sparse, so that writing it takes long enough to be caught; the driver
# presses the key as soon as the temporary file is there (in the folder of
# temporary files that the run makes inside Img1).
# Environment: PICX_EXE, PICX_WINE_DRIVER.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/wine-env.sh"
wine_env_start --no-display
work=$WINE_ENV_DIR/interrupt
mkdir -p "$work/out"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# le32 VALUE: four bytes, little-endian, as printf escapes.
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
# 8192 x 24414 pixels of 24 bits: rows of 24576 bytes, pixels after the 54
# bytes of headers (a 40-byte info header, uncompressed).
width=8192 height=24414
size=$((54 + width * 3 * height))
big=$work/big.bmp
# shellcheck disable=SC2059
printf "BM$(le32 $size)\\0\\0\\0\\0$(le32 54)$(le32 40)$(le32 $width)$(le32 $height)\\x01\\0\\x18\\0$(le32 0)$(le32 0)$(le32 0)$(le32 0)$(le32 0)$(le32 0)" > "$big"
[[ $(stat -c %s "$big") == 54 ]] || { echo "FAIL: the bitmap's headers are not 54 bytes"; exit 1; }
truncate -s "$size" "$big"

status=0
wine_run 120 "$PICX_WINE_DRIVER" --timeout 100 --interrupt "$(wine_path "$work/out/Img1")\\~*" \
  --arg "$(wine_path "$big")" --arg "$(wine_path "$work/out")" "$PICX_EXE" || status=$?
report=$(cat "$WINE_OUT")
# STATUS_CONTROL_C_EXIT, 0xC000013A, as a signed number.
# The temporary file lies in a folder of temporary files inside Img1.
want=$'^found ~[0-9a-f]+\\\\~[0-9a-f]+\nexit -1073741510$'
[[ $report =~ $want ]] ||
  fail "the driver reported (status $status): $report $(cat "$WINE_ERR")"
left=$(ls -A "$work/out/Img1" 2> /dev/null || true)
[[ -z $left ]] || fail "left in Img1: $left"

((failures == 0)) || exit 1
echo "picx.exe interrupted with Ctrl-C while writing a 600 MB picture: ended as Ctrl-C ends it, nothing left in Img1"
