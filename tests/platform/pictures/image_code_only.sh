#!/usr/bin/env bash
# Whether an object holds what the image linker takes and nothing else: every
# allocated section is code (executable, not writable, not start-up code) or
# empty, and no symbol is undefined (64-bit division helpers, memcpy, ...).
set -euo pipefail
object=$1
status=0
while read -r name type flags size; do
  if [[ $flags == *A* && $((16#$size)) -ne 0 ]]; then
    if [[ $type != PROGBITS || $flags != *X* || $flags == *W* || $name == .text.startup* ]]; then
      echo "$object: section $name ($type, flags $flags) is no code" >&2
      status=1
    fi
  fi
done < <(readelf -SW "$object" | sed -n 's/^ *\[ *[0-9]*\] *//p' | awk '{ print $1, $2, ($7 ~ /^[0-9]+$/ ? "-" : $7), $5 }' | grep -v '^NULL')
undefined=$(nm -u "$object")
if [[ -n $undefined ]]; then
  echo "$object: undefined symbols: $undefined" >&2
  status=1
fi
exit $status
