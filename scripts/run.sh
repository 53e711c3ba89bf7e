#!/usr/bin/env bash
# make run: picx on FILE into DIR, or on the sample file the build makes into
# build/run/. Uses the native Linux build (the console host), which runs the
# very program image that picx.exe carries.
set -euo pipefail
cd "$(dirname "$0")/.."
file=${1:-}
dir=${2:-}
if [[ -z $file ]]; then
  file=build/linux/sample.exe
  echo "picx: no FILE given, using the sample the build made: $file"
fi
# picx wants a folder that is there, as its folder dialog would give; make run
# makes it.
dir=${dir:-build/run}
mkdir -p "$dir"
exec build/linux/picx "$file" "$dir"
