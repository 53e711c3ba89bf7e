#!/usr/bin/env bash
# A stub (a MUI resource and no pictures of its own, as the system's DLLs are
# since Windows 10 1903) in a copied Windows tree: picx reads the resource
# files Windows would load for it, SystemResources\<name>.mun under the
# Windows folder and <folder>\<language>\<name>.mui, found whatever the case
# of their names, into the stub's own folder, each picture naming its file;
# a stub without its .mun says where its pictures would be, in one line; a
# file with icons of its own is not sent to a .mun. Usage:
# stub_resources_test.sh PICX STUB.DLL PICTURES.DLL
source "$(dirname "$0")/../testlib.sh"
picx=$1 stub=$2 pictures=$3

win=$work/tree/WINDOWS
mkdir -p "$win/System32" "$win/systemresources" "$work/alone"
cp "$stub" "$win/System32/stub.dll"
cp "$pictures" "$win/systemresources/STUB.DLL.MUN"
"$picx" --formats resources "$pictures" "$work/alone" > /dev/null 2>&1 || fail "the fixture DLL alone failed"
count=$(find "$work/alone/Img1" -type f | wc -l)
[[ $count -gt 5 ]] || fail "the fixture DLL alone gave $count pictures"

run_picx "a stub in System32, its .mun in mixed case" 0 env LANG=C "$picx" --resources "$win/System32/stub.dll" "$work/out"
expect_same "$work/alone/Img1" "$work/out/Img1" "the stub's pictures and its .mun's"
expect_grep -x "picx: $count pictures from resource files" "$stderr"
expect_grep -x "picx: $count pictures from the resource table (.*) in $work/out/Img1" "$stderr"

test_case="the JSON names the .mun in \"from\""
LANG=C "$picx" --resources --json "$win/System32/stub.dll" > "$work/rows.json" 2> /dev/null || fail "--json failed"
froms=$(jq -r '.from' "$work/rows.json" | sort -u)
[[ $froms == "$win/systemresources/STUB.DLL.MUN" ]] || fail "from: $froms"
[[ $(jq -r '.source' "$work/rows.json" | sort -u) == "$win/System32/stub.dll" ]] || fail "the source is not the stub"

# A .mui in the user's language (from LANG) is read after the .mun; pictures
# of names the .mun gave are not written again.
mkdir -p "$win/System32/de-DE" "$win/System32/en-US"
cp "$pictures" "$win/System32/de-DE/Stub.dll.MUI"
cp "$stub" "$win/System32/en-US/stub.dll.mui"
run_picx "a .mui of the same names" 0 env LANG=de_DE.UTF-8 "$picx" --resources "$win/System32/stub.dll" "$work/mui"
expect_same "$work/alone/Img1" "$work/mui/Img1" "the .mun's pictures, the .mui's same names left out"
expect_grep -x "picx: $count pictures from resource files" "$stderr"
LANG=de_DE.UTF-8 "$picx" --resources --json "$win/System32/stub.dll" 2> /dev/null |
  jq -r '.from' | sort -u > "$work/froms"
expect_text "$work/froms" "$win/systemresources/STUB.DLL.MUN"
rm -rf "$win/System32/de-DE" "$win/System32/en-US"

# A stub in the Windows folder itself, as notepad.exe.
cp "$stub" "$win/stub.dll"
run_picx "a stub in the Windows folder" 0 "$picx" --resources "$win/stub.dll" "$work/top"
expect_same "$work/alone/Img1" "$work/top/Img1" "the stub's pictures and its .mun's"

# In a batch, each stub's pictures go into its own item's folder, counted
# across the workers.
run_picx "two stubs in a batch" 0 "$picx" -j 2 "$win/System32/stub.dll" "$win/stub.dll" "$work/batch"
expect_same "$work/alone/Img1" "$work/batch/Img1/stub.dll" "the first stub's folder and the .mun's pictures"
expect_same "$work/alone/Img1" "$work/batch/Img1/stub.dll_2" "the second stub's folder and the .mun's pictures"
expect_grep -x "picx: $((2 * count)) pictures from resource files" "$stderr"
test_case="a batch's listing shows the .mun in FILE"
"$picx" --list "$win/System32/stub.dll" "$win/stub.dll" 2> /dev/null | awk '{print $NF}' | sort -u > "$work/files"
expect_text "$work/files" "$win/systemresources/STUB.DLL.MUN"

# A file with icons of its own and a .mun of its name: the .mun is not read.
cp "$pictures" "$win/System32/own.dll"
cp "$pictures" "$win/systemresources/own.dll.mun"
LANG=C "$picx" --resources --json "$win/System32/own.dll" 2> /dev/null | jq -r '.from // "own"' | sort -u > "$work/froms"
expect_text "$work/froms" "own"

# Without its .mun the stub says where its pictures would be, once.
rm "$win/systemresources/STUB.DLL.MUN"
run_picx "a stub without its .mun" 0 env LANG=C "$picx" --resources "$win/System32/stub.dll" "$work/none"
expect_text "$stderr" "picx: $win/System32/stub.dll: its icons are in SystemResources\\stub.dll.mun, which is not there
picx: no pictures found in $win/System32/stub.dll"

finish "a stub's resource files: .mun and .mui found, written beside its own, named in JSON, counted; a missing one said"
