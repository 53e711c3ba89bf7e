#!/usr/bin/env bash
# The link label opens the maker's web site, from the mouse and from the
# keyboard, and does nothing else.
#
# A mouse click on the link's text asks the shell to open the maker's full
# web address, and changes nothing in the window; a click in the label below
# and beside its text opens nothing. Tab reaches the link after the other
# controls, and Enter and Space on it open the address too. The prefix's
# handler for http is a stand-in browser (the driver's --record mode) that
# writes down each address it was given, so nothing goes to the network.
# Environment: PICX_EXE, PICX_WINE_DRIVER, PICX_WEB_ADDRESS, PICX_PROGRAM_MAP.
source "$(dirname "$0")/../testlib.sh"
source "$(dirname "$0")/window_session.sh"

opened=$work/browser.txt
scheme=${address%%://*}
command="\"$(wine_path "$PICX_WINE_DRIVER")\" --record \"$work_win\\browser.txt\" \"%1\""
run wine_exec 30 reg add "HKCR\\$scheme\\shell\\open\\command" /ve /t REG_SZ /d "$command" /f
((status == 0)) || fail "the stand-in browser could not be registered: $(cat "$stdout" "$stderr")"

link="Static:$short_address"
# The label is 296 x 24 pixels, its one line of text at its top: its lower
# right corner is off the text.
drive 60 inspect "click=$link" quiet inspect "click=$link@292,21" quiet \
  key=tab key=tab focus key=enter quiet key=space quiet close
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
click class=Static text=澄屿团队软件：$short_address（点击进入）
quiet
key tab
key tab
focus class=Static text=澄屿团队软件：$short_address（点击进入）
key enter
quiet
key space
quiet
close
exit 0"
expect_no_live_blocks
expect_handlers OnWindowEvent OnLinkClicked OnLinkClicked OnLinkClicked

# The shell starts the browser on its own time, once for the click on the
# text, once for Enter and once for Space (the handlers above say that the
# click off the text started nothing).
wait_for '[[ $(grep -c . "$opened" 2>/dev/null) == 3 ]]' 10 ||
  fail "the browser was not started three times: $(cat "$opened" 2>/dev/null || echo never)"
expect_text "$opened" "$(printf '%s\n%s\n%s' "$address" "$address" "$address")"

finish "link label: the shell opened $address for a click on its text, Enter and Space; a click off the text opened nothing; the window is unchanged; exit 0"
