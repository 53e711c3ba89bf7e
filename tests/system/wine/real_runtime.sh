#!/usr/bin/env bash
# picx.exe with the real runtime module beside it, under Wine: the program
# starts (its window appears, with no message box), and once the window is
# closed as from its title bar the process ends with exit code 0. Also checks
# what the launcher needs of rtlib.rtm: a DLL exporting GetStartRoutine by
# that exact, undecorated name. The stand-ins of launcher_start.sh prove the
# launcher; this proves the pair that ships.
# Environment: PICX_EXE, PICX_RTLIB, PICX_WINE_DRIVER, PICX_OBJDUMP.
source "$(dirname "$0")/../testlib.sh"

[[ -f $PICX_RTLIB ]] || die "$PICX_RTLIB has not been built"
headers=$("$PICX_OBJDUMP" -p "$PICX_RTLIB")
if ! grep -Eq '^[[:space:]]*\[[[:space:]]*[0-9]+\] GetStartRoutine$' <<<"$headers"; then
  die "rtlib.rtm does not export GetStartRoutine by that name; its exports:"$'\n'"$(
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers")"
fi

source "$source_root/scripts/wine-env.sh"
wine_env_start
# Run in place: whatever the runtime brings along lies beside it.
run wine_exec 60 "$PICX_WINE_DRIVER" --close --timeout 30 "$(wine_path "$PICX_EXE")"
expect_grep '^window ' "$stdout"
! grep -q '^box ' "$stdout" || fail "a message box appeared: $(cat "$stdout")"
[[ $(tail -n 1 "$stdout") == "exit 0" ]] || fail "did not end with exit code 0 (status $status): $(cat "$stdout")"

finish "picx.exe with rtlib.rtm: $(grep -m1 '^window ' "$stdout"), closed, exit 0"
