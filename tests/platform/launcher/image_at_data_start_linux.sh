#!/usr/bin/env bash
# Checks that the Linux picx carries the program image byte for byte at the
# very start of its .data section, and that the launcher's symbol for the
# image names that first byte.
# Usage: image_at_data_start_linux.sh PICX PROGRAM_IMAGE
set -euo pipefail
picx=$1 image=$2

read -r address offset < <(readelf -SW "$picx" | sed 's/^ *\[ *[0-9]*\]//' | awk '$1 == ".data" { print $3, $4 }')
[[ -n "${address:-}" ]] || { echo "picx has no .data section"; exit 1; }
symbol=$(nm "$picx" | awk '$3 == "picx_program_image" { print $1 }')
if [[ $((16#$symbol)) -ne $((16#$address)) ]]; then
  echo "picx_program_image is at 0x$symbol, .data starts at 0x$address"
  exit 1
fi
size=$(stat -c %s "$image")
if ! cmp -n "$size" -i "$((16#$offset)):0" "$picx" "$image"; then
  echo "the $size bytes at the start of .data are not the program image"
  exit 1
fi
echo "program image ($size bytes) at the start of .data (0x$address)"
