#!/usr/bin/env bash
# picx.exe on a stub in a Windows tree reached through Z:\ (a MUI resource
# and no pictures of its own): it writes the pictures of the stub's
# SystemResources .mun, the very files the Linux build writes for the .mun
# itself, and names the .mun in --json's "from"; without the .mun it says
# where the pictures would be, in one line.
# Environment: PICX_EXE, PICX_LINUX (the Linux build's picx), PICX_STUB (the
# stub fixture DLL), PICX_FIXTURE (the fixture DLL with pictures).
source "$(dirname "$0")/../testlib.sh"
source "$source_root/scripts/wine-env.sh"
wine_env_start --no-display

win=$work/tree/Windows
mkdir -p "$win/System32" "$win/SystemResources"
cp "$PICX_STUB" "$win/System32/stub.dll"
cp "$PICX_FIXTURE" "$win/SystemResources/stub.dll.mun"
"$PICX_LINUX" --formats resources "$PICX_FIXTURE" "$work/linux" > /dev/null 2>&1 || fail "the Linux build failed"
count=$(find "$work/linux/Img1" -type f | wc -l)
stub_win=$(wine_path "$win/System32/stub.dll")

test_case="a stub in System32 with its .mun"
run wine_exec 120 "$PICX_EXE" --formats resources "$stub_win" "$(wine_path "$work/exe")"
expect_status 0
expect_same "$work/linux/Img1" "$work/exe/Img1" "picx.exe's pictures of the stub and the Linux build's of its .mun"
expect_grep -x "picx: $count pictures from resource files" "$stderr"

test_case="--json names the .mun"
run wine_exec 120 "$PICX_EXE" --formats resources --json "$stub_win"
expect_status 0
froms=$(jq -r '.from' "$stdout" | sort -u)
[[ $froms == "$(wine_path "$win/SystemResources/stub.dll.mun")" ]] || fail "from: $froms"

test_case="a stub without its .mun"
rm "$win/SystemResources/stub.dll.mun"
run wine_exec 120 "$PICX_EXE" --formats resources "$stub_win" "$(wine_path "$work/none")"
expect_grep -xF "picx: $stub_win: its icons are in SystemResources\\stub.dll.mun, which is not there" "$stderr"
[[ $(grep -c 'SystemResources' "$stderr") == 1 ]] || fail "not one line: $(cat "$stderr")"

finish "picx.exe on a stub: its .mun's pictures written and named, a missing .mun said"
