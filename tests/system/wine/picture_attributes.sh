#!/usr/bin/env bash
# What picx.exe writes must look to Windows like any file a user made: a
# hidden picture is missing from Explorer and from `dir`.
#
# Each picture is the temporary file it was written into, linked to its name;
# attributes belong to the file, so the temporary file's are every picture's.
# For a run of one file and for a batch (whose folders picx makes below Img1),
# `dir /b /s` lists every picture and folder that is there on the disk, and
# `attrib` marks none of them hidden or system.
# Environment: PICX_EXE.
source "$(dirname "$0")/../testlib.sh"
source "$source_root/scripts/wine-env.sh"
wine_env_start --no-display
mkdir -p "$work/in/batch/inner" "$work/out"
for n in 1 2 3; do png_picture "picture $n"; done >"$work/in/three.bin"
png_picture "one" >"$work/in/batch/one.bin"
png_picture "inner" >"$work/in/batch/inner/two.bin"

# CASE INPUT: runs picx.exe on INPUT into a fresh folder; every path below
# its Img1, as Windows lists it, against the disk's.
check_listing() {
  test_case=$1
  local out=$work/out/$1
  mkdir -p "$out"
  run wine_exec 60 "$PICX_EXE" "$(wine_path "$2")" "$(wine_path "$out")"
  expect_status 0
  local img_win
  img_win=$(wine_path "$out/Img1")
  # `dir /b /s` leaves out hidden and system files; attrib shows them all.
  run wine_exec 30 cmd /c dir /b /s "$img_win"
  local listed on_disk
  listed=$(tr -d '\r' <"$stdout" | sed "s|^${img_win//\\/\\\\}\\\\||" | tr '\\' / | LC_ALL=C sort)
  on_disk=$(tree_of "$out/Img1")
  [[ -n $on_disk && $listed == "$on_disk" ]] || fail "dir lists:
$listed
where the disk holds:
$on_disk"
  run wine_exec 30 cmd /c attrib /s "$img_win\\*"
  # One line per file: the attribute letters, then the path.
  local shown
  shown=$(tr -d '\r' <"$stdout" | grep -F "$img_win\\" || true)
  [[ $(grep -c . <<<"$shown") == $(find "$out/Img1" -type f | wc -l) ]] || fail "attrib shows: $(cat "$stdout")"
  if grep -E '^.{0,8}[HS]' <<<"$shown" >/dev/null; then fail "hidden or system: $(grep -E '^.{0,8}[HS]' <<<"$shown")"; fi
}

check_listing "one file" "$work/in/three.bin"
check_listing "a batch" "$work/in/batch"

finish "every picture and folder picx.exe writes is listed by dir and has no hidden or system attribute"
