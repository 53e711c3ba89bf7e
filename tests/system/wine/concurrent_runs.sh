#!/usr/bin/env bash
# Runs of picx.exe started at once into one folder must each get an output
# folder of their own, as on Linux: none may give up for a number another
# run is taking at that moment.
#
# 180 console runs of one file into one folder: every run ends with exit 0,
# Img1 to Img180 are there, each holding the one picture, and nothing else.
# (Before, a few in a hundred found the folder another run was making and
# stopped with 无法创建文件夹.)
# Environment: PICX_EXE.
source "$(dirname "$0")/../testlib.sh"
source "$source_root/scripts/wine-env.sh"
wine_env_start --no-display
mkdir -p "$work/status" "$work/out"
png_picture "one of many" >"$work/one.bin"
one_win=$(wine_path "$work/one.bin")
out_win=$(wine_path "$work/out")

runs=180
for i in $(seq "$runs"); do
  (
    code=0
    wine_exec 100 "$PICX_EXE" "$one_win" "$out_win" >"$work/status/$i.out" 2>&1 || code=$?
    echo "$code" >"$work/status/$i"
  ) &
done
wait
for i in $(seq "$runs"); do
  code=$(cat "$work/status/$i")
  [[ $code == 0 ]] || fail "run $i: exit $code: $(cat "$work/status/$i.out")"
done
expected=()
for i in $(seq "$runs"); do expected+=("Img$i" "Img$i/Img_2.png"); done
expect_tree "$work/out" "${expected[@]}"
odd=$(find "$work/out" -type f ! -exec cmp -s "$work/one.bin" {} \; -print | head -n 3)
[[ -z $odd ]] || fail "pictures that are not the file's: $odd"

finish "$runs runs at once into one folder: each made a folder of its own and wrote its picture"
