#!/usr/bin/env bash
# make run: picx on FILE into DIR, or on the sample file the build makes into
# build/run/. Relative paths are taken from PICX_CALLER_DIR (the directory
# make was called from; this script's caller's when unset). Uses the native
# Linux build (the console host), which runs the very program image that
# picx.exe carries; picx makes DIR, with any folders above it.
set -euo pipefail
caller=${PICX_CALLER_DIR:-$PWD}
from_caller() { if [[ $1 == /* ]]; then printf '%s' "$1"; else printf '%s/%s' "$caller" "$1"; fi; }
file=${1:-}
dir=${2:-}
[[ -z $file ]] || file=$(from_caller "$file")
[[ -z $dir ]] || dir=$(from_caller "$dir")
cd "$(dirname "$0")/.."
if [[ -z $file ]]; then
  file=$PWD/build/linux/sample.exe
  echo "picx: no FILE given, using the sample the build made: $file"
fi
dir=${dir:-$PWD/build/run}
exec build/linux/picx "$file" "$dir"
