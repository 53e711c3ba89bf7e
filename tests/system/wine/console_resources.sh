#!/usr/bin/env bash
# picx.exe --resources under Wine: the same rows and the very same files as
# the Linux build for the windres fixture (icons in two languages, a cursor,
# bitmaps, RC data, a name that tries to leave the folder), and for Wine's
# own user32.dll, since the resource reader is the same code on both.
# Environment: PICX_EXE, PICX_LINUX (the Linux build's picx), PICX_FIXTURE,
# PICX_WINE_USER32 (Wine's user32.dll, from libwine:i386).
source "$(dirname "$0")/../testlib.sh"
source "$source_root/scripts/wine-env.sh"
wine_env_start --no-display

# same_as_linux LABEL FILE: picx.exe's --resources --json FILE FOLDER against
# the Linux build's, row by row without the paths, and file by file.
same_as_linux() {
  test_case=$1
  local file=$2
  rm -rf "$work/exe" "$work/linux"
  run wine_exec 120 "$PICX_EXE" --resources --json "$(wine_path "$file")" "$(wine_path "$work/exe")"
  expect_status 0
  "$PICX_LINUX" --resources --json "$file" "$work/linux" > "$work/linux.json" 2> /dev/null ||
    fail "the Linux build failed"
  local rows_exe rows_linux
  rows_exe=$(jq -c 'del(.path, .source)' "$stdout")
  rows_linux=$(jq -c 'del(.path, .source)' "$work/linux.json")
  [[ -n $rows_exe && $rows_exe == "$rows_linux" ]] ||
    fail "picx.exe's rows differ:"$'\n'"$(diff <(echo "$rows_exe") <(echo "$rows_linux") | head)"
  expect_same "$work/exe/Img1" "$work/linux/Img1" "picx.exe's files and the Linux build's"
  local path name
  while read -r path name; do
    [[ $path == *'\Img1\'"$name" ]] || fail "$name written as $path"
  done < <(jq -r 'select(.resource_type != null) | "\(.path) \(.name)"' "$stdout")
}

cp "$PICX_FIXTURE" "$work/pictures.dll"
same_as_linux "the windres fixture" "$work/pictures.dll"
escaped=$(find "$work" "$WINE_ENV_DIR" -name '*ESCAPE*' -not -path "$work/exe/Img1/*" -not -path "$work/linux/Img1/*")
[[ -z $escaped ]] || fail "a name left the folder: $escaped"
if [[ -s $PICX_WINE_USER32 ]]; then
  cp "$PICX_WINE_USER32" "$work/user32.dll"
  same_as_linux "Wine's user32.dll" "$work/user32.dll"
else
  fail "no $PICX_WINE_USER32 (libwine:i386)"
fi

finish "picx.exe --resources: the Linux build's rows and files, for the fixture and for user32.dll"
