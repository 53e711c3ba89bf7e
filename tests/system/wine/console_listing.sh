#!/usr/bin/env bash
# picx.exe on a command line under Wine: --version, --json and --list give
# what the Linux build gives for the same file (paths with backslashes), a
# run makes its folder with the folders above it and says what it wrote, and
# errors are said on standard error with the command line's exit status.
# Environment: PICX_EXE, PICX_LINUX (the Linux build's picx), PICX_SAMPLE
# (a sample file with pictures), PICX_VERSION.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/wine-env.sh"
wine_env_start --no-display

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$WINE_ENV_DIR/work
mkdir -p "$work"
cp "$PICX_SAMPLE" "$work/app.exe"
app_win=$(wine_path "$work/app.exe")

# exe NAME STATUS ARGUMENT...: picx.exe's streams in $WINE_OUT and $WINE_ERR.
exe() {
  local name=$1 status=$2 got=0
  shift 2
  wine_run 60 "$PICX_EXE" "$@" || got=$?
  [[ $got == "$status" ]] || fail "$name: exit status $got, expected $status: $(cat "$WINE_ERR")"
}

exe "--version" 0 --version
[[ $(cat "$WINE_OUT") == "picx $PICX_VERSION" ]] || fail "--version printed: $(cat "$WINE_OUT")"

for option in --json --list; do
  exe "$option FILE" 0 "$option" "$app_win"
  linux=$("$PICX_LINUX" "$option" "$work/app.exe")
  [[ -n $linux && $(cat "$WINE_OUT") == "$linux" ]] ||
    fail "picx.exe $option differs from the Linux build's:"$'\n'"$(diff <(cat "$WINE_OUT") <(echo "$linux"))"
done

# FOLDER with missing parents; the same objects, with Windows paths.
exe "--json FILE FOLDER" 0 --json "$app_win" "$(wine_path "$work/out/a/b")"
folder_win="$(wine_path "$work/out/a/b")\\Img1"
expected=$("$PICX_LINUX" --json "$work/app.exe" | jq -c --arg folder "$folder_win" '. + {path: ($folder + "\\" + .name)}')
[[ $(jq -c . "$WINE_OUT") == "$expected" ]] || fail "--json FILE FOLDER:"$'\n'"$(diff <(jq -c . "$WINE_OUT") <(echo "$expected"))"
while read -r name; do
  [[ -s $work/out/a/b/Img1/$name ]] || fail "$name was listed but not written"
done < <(jq -r .name "$WINE_OUT")
grep -q "^picx: [0-9]* PNG and [0-9]* BMP pictures ([0-9.]* KB) in ${folder_win//\\/\\\\}\$" "$WINE_ERR" ||
  fail "no summary after --json FILE FOLDER: $(cat "$WINE_ERR")"

exe "a wrong command line" 2 --list
[[ $(head -n 1 "$WINE_ERR") == "picx: --list needs the FILE to look into" ]] || fail "a wrong command line: $(cat "$WINE_ERR")"
exe "a file in the way of the folder" 1 "$app_win" "$app_win\\sub"
grep -q "^picx: cannot make the folder ${app_win//\\/\\\\}: ." "$WINE_ERR" || fail "a file in the way of the folder: $(cat "$WINE_ERR")"

((failures == 0)) || exit 1
echo "picx.exe on a command line: --version, --json and --list as on Linux, FOLDER made with its parents, errors"
