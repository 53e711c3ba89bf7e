#!/usr/bin/env bash
# Ctrl-C on the Windows console host must end picx.exe as Ctrl-C ends a
# program whenever it comes, not only once a picture is being written.
#
# picx.exe FILE FOLDER on a sparse file of 1.2 GB that holds no picture: its
# output folder is made, then the run reads the file for seconds. Ctrl-C
# then, before any picture, ends it with STATUS_CONTROL_C_EXIT (before, the
# handler came with the first picture, and Wine's default ended it with 0).
# The script makes a mark file once Img1 is there; the driver presses the
# key when it sees the mark.
# Environment: PICX_EXE, PICX_WINE_DRIVER.
source "$(dirname "$0")/../testlib.sh"
source "$source_root/scripts/wine-env.sh"
wine_env_start --no-display
truncate -s 1200000000 "$work/empty.bin" 2>/dev/null || skip "cannot make a sparse file of 1.2 GB in /tmp"
mkdir -p "$work/out"

wine_exec 120 "$PICX_WINE_DRIVER" --timeout 100 --interrupt "$(wine_path "$work")\\go" \
  --arg "$(wine_path "$work/empty.bin")" --arg "$(wine_path "$work/out")" "$PICX_EXE" >"$work/driver.out" 2>&1 &
driver=$!
wait_for '[[ -d $work/out/Img1 ]]' 60 || fail "no output folder was made"
: >"$work/go"
wait "$driver" || fail "the driver failed: $(cat "$work/driver.out")"
# STATUS_CONTROL_C_EXIT, 0xC000013A, as a signed number.
expect_text "$work/driver.out" $'found go\nexit -1073741510'
if [[ -d $work/out/Img1 ]]; then expect_tree "$work/out/Img1"; fi

finish "Ctrl-C before the first picture: picx.exe ended as Ctrl-C ends it, nothing written"
