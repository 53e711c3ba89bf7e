#!/usr/bin/env bash
# picx.exe on a command line under Wine: --version, --json and --list give
# what the Linux build gives for the same file (paths with backslashes), a
# run makes its folder with the folders above it and says what it wrote, and
# errors are said on standard error with the command line's exit status: the
# two builds must be one program to their users.
# Environment: PICX_EXE, PICX_LINUX (the Linux build's picx), PICX_SAMPLE
# (a sample file with pictures), PICX_VERSION.
source "$(dirname "$0")/../testlib.sh"
source "$source_root/scripts/wine-env.sh"
wine_env_start --no-display

cp "$PICX_SAMPLE" "$work/app.exe"
app_win=$(wine_path "$work/app.exe")

# exe CASE STATUS ARGUMENT...: runs picx.exe with the arguments; it must end
# with STATUS.
exe() {
  test_case=$1
  local want=$2
  shift 2
  run wine_exec 60 "$PICX_EXE" "$@"
  expect_status "$want"
}

exe "--version" 0 --version
expect_text "$stdout" "picx $PICX_VERSION"

# The same rows; JSON names each picture's file as each system writes it.
for option in --json --list; do
  exe "$option FILE" 0 "$option" "$app_win"
  "$PICX_LINUX" "$option" "$work/app.exe" > "$work/linux"
  [[ -s $work/linux ]] || fail "the Linux build listed nothing"
  if [[ $option == --json ]]; then
    [[ $(jq -r .source "$stdout" | sort -u) == "$app_win" ]] || fail "the sources: $(jq -r .source "$stdout" | sort -u)"
    expect_text <(jq -c 'del(.source)' "$stdout") "$(jq -c 'del(.source)' "$work/linux")"
  else
    expect_text "$stdout" "$(cat "$work/linux")"
  fi
done

# FOLDER with missing parents; the same objects, with Windows paths.
exe "--json FILE FOLDER" 0 --json "$app_win" "$(wine_path "$work/out/a/b")"
folder_win="$(wine_path "$work/out/a/b")\\Img1"
expected=$("$PICX_LINUX" --json "$work/app.exe" | jq -c --arg folder "$folder_win" 'del(.source) + {path: ($folder + "\\" + .name)}')
[[ $(jq -c 'del(.source)' "$stdout") == "$expected" ]] || fail "the rows differ:"$'\n'"$(diff <(jq -c 'del(.source)' "$stdout") <(echo "$expected"))"
while read -r name; do
  [[ -s $work/out/a/b/Img1/$name ]] || fail "$name was listed but not written"
done < <(jq -r .name "$stdout")
expect_grep "^picx: [0-9]* PNG and [0-9]* BMP pictures ([0-9.]* KB) in ${folder_win//\\/\\\\}\$" "$stderr"

exe "a wrong command line" 2 --list
[[ $(head -n 1 "$stderr") == "picx: --list needs the FILE to look into" ]] || fail "standard error: $(cat "$stderr")"
expect_grep -xF "Run 'picx --help' for every option and what picx finds." "$stderr"
[[ $(wc -l < "$stderr") == 7 ]] || fail "not the usage's forms alone: $(cat "$stderr")"
exe "a file in the way of the folder" 1 "$app_win" "$app_win\\sub"
expect_grep "^picx: cannot make the folder ${app_win//\\/\\\\}: ." "$stderr"
# An Img<n> that cannot be made in a folder that is there: the program's
# message, then the system's reason.
exe "an output folder that cannot be made" 1 "$app_win" "Z:\\proc"
expect_grep -x "picx: 无法创建文件夹：Z:\\\\proc\\\\Img1" "$stderr"
expect_grep "^picx: cannot make the folder Z:\\\\proc\\\\Img1: ." "$stderr"

finish "picx.exe on a command line: --version, --json and --list as on Linux, FOLDER made with its parents, errors"
