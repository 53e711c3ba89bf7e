#!/usr/bin/env bash
# picx.exe with the real runtime module beside it, under Wine: the program
# starts (its window appears, with no message box), and once the window is
# closed as from its title bar the process ends with exit code 0. Also checks
# what the launcher needs of rtlib.rtm: a DLL exporting GetStartRoutine by
# that exact, undecorated name.
# Environment: PICX_EXE, PICX_RTLIB, PICX_WINE_DRIVER, PICX_OBJDUMP.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [[ ! -f $PICX_RTLIB ]]; then
  echo "FAIL: $PICX_RTLIB has not been built"
  exit 1
fi
headers=$("$PICX_OBJDUMP" -p "$PICX_RTLIB")
if ! grep -Eq '^[[:space:]]*\[[[:space:]]*[0-9]+\] GetStartRoutine$' <<<"$headers"; then
  echo "FAIL: rtlib.rtm does not export GetStartRoutine by that name; its exports:"
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers"
  exit 1
fi

source "$here/../../../scripts/wine-env.sh"
wine_env_start
# Run in place: whatever the runtime brings along lies beside it.
status=0
wine_run 60 "$PICX_WINE_DRIVER" --close --timeout 30 "$(wine_path "$PICX_EXE")" || status=$?
seen=$(cat "$WINE_OUT")
failures=0
grep -q '^window ' <<<"$seen" || { echo "FAIL: no window appeared"; failures=1; }
! grep -q '^box ' <<<"$seen" || { echo "FAIL: a message box appeared"; failures=1; }
[[ $(tail -n 1 <<<"$seen") == "exit 0" ]] || { echo "FAIL: did not end with exit code 0"; failures=1; }
if ((failures)); then
  echo "the driver saw (status $status):"
  sed 's/^/    /' <<<"$seen"
  exit 1
fi
echo "picx.exe with rtlib.rtm: $(grep -m1 '^window ' <<<"$seen"), closed, exit 0"
