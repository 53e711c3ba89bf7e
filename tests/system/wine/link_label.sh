#!/usr/bin/env bash
# The link label opens the maker's web site, and does nothing else.
#
# A mouse click on picx's link label asks the shell to open the maker's full
# web address, and changes nothing in the window. The prefix's handler for
# http is a stand-in browser (the driver's --record mode) that writes down
# what it was given, so nothing goes to the network.
# Environment: PICX_EXE, PICX_WINE_DRIVER, PICX_WEB_ADDRESS, PICX_PROGRAM_MAP.
source "$(dirname "$0")/../testlib.sh"
source "$(dirname "$0")/window_session.sh"

opened=$work/browser.txt
scheme=${address%%://*}
command="\"$(wine_path "$PICX_WINE_DRIVER")\" --record \"$work_win\\browser.txt\" \"%1\""
run wine_exec 30 reg add "HKCR\\$scheme\\shell\\open\\command" /ve /t REG_SZ /d "$command" /f
((status == 0)) || fail "the stand-in browser could not be registered: $(cat "$stdout" "$stderr")"

drive 40 inspect "click=Static:$short_address" quiet inspect close
# The window as the probe saw it before and after the click. Keyboard focus
# and activation follow the desktop (a browser may take them), not the units.
report() { awk -v part="$1" '/^click /{n++} /^probe /{if (n == part) print}' <<<"$seen" |
  sed -E 's/ active=[^ ]* focus=[^ ]*$//'; }
before=$(report 0)
after=$(report 1)
[[ -n $before && $before == "$after" ]] ||
  fail "the window changed (< before, > after):"$'\n'"$(diff <(echo "$before") <(echo "$after") | grep '^[<>]')"
seen=$(grep -v '^probe ' <<<"$seen")
expect_seen "window class=- title=$title
click class=Static text=澄屿团队软件：$short_address（点击进入）
quiet
close
exit 0"
expect_no_live_blocks
expect_handlers OnWindowEvent OnLinkClicked

# The shell starts the browser on its own time.
if wait_for '[[ -s $opened ]]' 10; then
  [[ $(tr -d '\r' <"$opened") == "$address" ]] || fail "the browser was given: $(cat "$opened")"
else
  fail "no browser was started, or it was given nothing"
fi

finish "link label: the shell opened $address; the window is unchanged; exit 0"
