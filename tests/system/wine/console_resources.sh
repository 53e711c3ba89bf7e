#!/usr/bin/env bash
# picx.exe --resources under Wine: the same rows and the very same files as
# the Linux build for the windres fixture (icons in two languages, a cursor,
# bitmaps, RC data, a name that tries to leave the folder), and for Wine's
# own user32.dll.
# Environment: PICX_EXE, PICX_LINUX (the Linux build's picx), PICX_FIXTURE,
# PICX_WINE_USER32 (Wine's user32.dll, from libwine:i386).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/wine-env.sh"
wine_env_start --no-display

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$WINE_ENV_DIR/work
mkdir -p "$work"

# same_as_linux LABEL FILE: picx.exe's --resources --json FILE FOLDER against
# the Linux build's, row by row without the paths, and file by file.
same_as_linux() {
  local label=$1 file=$2 got=0
  rm -rf "$work/exe" "$work/linux"
  wine_run 120 "$PICX_EXE" --resources --json "$(wine_path "$file")" "$(wine_path "$work/exe")" || got=$?
  [[ $got == 0 ]] || fail "$label: exit status $got: $(cat "$WINE_ERR")"
  "$PICX_LINUX" --resources --json "$file" "$work/linux" > "$work/linux.json" 2> /dev/null ||
    fail "$label: the Linux build failed"
  local rows_exe rows_linux
  rows_exe=$(jq -c 'del(.path)' "$WINE_OUT")
  rows_linux=$(jq -c 'del(.path)' "$work/linux.json")
  [[ -n $rows_exe && $rows_exe == "$rows_linux" ]] ||
    fail "$label: picx.exe's rows differ:"$'\n'"$(diff <(echo "$rows_exe") <(echo "$rows_linux") | head)"
  diff -r "$work/exe/Img1" "$work/linux/Img1" > "$work/diff" || fail "$label: the files differ: $(head -5 "$work/diff")"
  local path name
  while read -r path name; do
    [[ $path == *'\Img1\'"$name" ]] || fail "$label: $name written as $path"
  done < <(jq -r 'select(.resource_type != null) | "\(.path) \(.name)"' "$WINE_OUT")
}

cp "$PICX_FIXTURE" "$work/pictures.dll"
same_as_linux "the windres fixture" "$work/pictures.dll"
find "$WINE_ENV_DIR" -name '*ESCAPE*' -not -path "$work/exe/Img1/*" -not -path "$work/linux/Img1/*" | grep -q . &&
  fail "a name left the folder: $(find "$WINE_ENV_DIR" -name '*ESCAPE*')"
if [[ -s $PICX_WINE_USER32 ]]; then
  cp "$PICX_WINE_USER32" "$work/user32.dll"
  same_as_linux "Wine's user32.dll" "$work/user32.dll"
else
  fail "no $PICX_WINE_USER32 (libwine:i386)"
fi

((failures == 0)) || exit 1
echo "picx.exe --resources: the Linux build's rows and files, for the fixture and for user32.dll"
