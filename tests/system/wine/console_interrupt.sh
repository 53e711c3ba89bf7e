#!/usr/bin/env bash
# Ctrl-C on the Windows console host must leave no partial picture behind.
#
# Ctrl-C on picx.exe FILE FOLDER while a picture is being written: the run
# ends as Ctrl-C ends a program (STATUS_CONTROL_C_EXIT) and leaves nothing in
# Img1. The file is one bitmap of 600 MB, sparse, so that writing it takes
# long enough to be caught; the driver presses the key as soon as the
# picture's temporary file is there, beside Img1 (made delete-on-close, so the
# system takes it away with the process; the picture's own name comes only
# once it is whole).
# Environment: PICX_EXE, PICX_WINE_DRIVER.
source "$(dirname "$0")/../testlib.sh"
source "$source_root/scripts/wine-env.sh"
wine_env_start --no-display
mkdir -p "$work/out"

# le32 VALUE: four bytes, little-endian, as printf escapes.
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
# 8192 x 24414 pixels of 24 bits: rows of 24576 bytes, pixels after the 54
# bytes of headers (a 40-byte info header, uncompressed).
width=8192 height=24414
size=$((54 + width * 3 * height))
big=$work/big.bmp
# shellcheck disable=SC2059
printf "BM$(le32 $size)\\0\\0\\0\\0$(le32 54)$(le32 40)$(le32 $width)$(le32 $height)\\x01\\0\\x18\\0$(le32 0)$(le32 0)$(le32 0)$(le32 0)$(le32 0)$(le32 0)" > "$big"
[[ $(stat -c %s "$big") == 54 ]] || die "the bitmap's headers are not 54 bytes"
truncate -s "$size" "$big"

run wine_exec 120 "$PICX_WINE_DRIVER" --timeout 100 --interrupt "$(wine_path "$work/out")\\~picx.*.part" \
  --arg "$(wine_path "$big")" --arg "$(wine_path "$work/out")" "$PICX_EXE"
report=$(cat "$stdout")
# STATUS_CONTROL_C_EXIT, 0xC000013A, as a signed number.
want=$'^found ~picx\\.[0-9]+\\.part\nexit -1073741510$'
[[ $report =~ $want ]] ||
  fail "the driver reported (status $status): $report $(cat "$stderr")"
if [[ -d $work/out/Img1 ]]; then expect_tree "$work/out/Img1"; fi
left=$(ls -A "$work/out")
[[ -z $left || $left == Img1 ]] || fail "the interrupted run left more than Img1: $left"

finish "picx.exe interrupted with Ctrl-C while writing a 600 MB picture: ended as Ctrl-C ends it, nothing left in Img1"
