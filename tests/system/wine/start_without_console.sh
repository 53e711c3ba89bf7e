#!/usr/bin/env bash
# Started from Explorer or a shortcut, picx.exe has no console: what it has
# to say about its command line must reach the user all the same.
#
# picx.exe started as Explorer starts a program (no console to attach to, no
# standard handles) with a command line that is no run's: two listings at
# once, an unknown option, an option without its file give a message box
# with what is wrong and the usage, and exit code 2; --help and --version give
# theirs in a message box and exit code 0. The help is the Windows build's
# own: it tells of the window and of a dropped file, not of a terminal's
# prompt, and so does --help on a console start, on standard output with no
# box. The usage box, in a fixed-pitch face so that its columns line up,
# looks under code page 1252 as under 936, caption included.
# Environment: PICX_EXE, PICX_WINE_DRIVER, PICX_WEB_ADDRESS, PICX_PROGRAM_MAP, PICX_VERSION.
source "$(dirname "$0")/../testlib.sh"
source "$(dirname "$0")/window_session.sh"

drive_options=(--detached)
# CASE|STATUS|ARGUMENTS (split at spaces)|the box's first line
while IFS='|' read -r test_case want arguments first; do
  read -ra drive_args <<<"$arguments"
  drive 30
  [[ $(head -n 1 <<<"$seen") == "box caption=$title text=$first" ]] || fail "the first line is: $(head -n 1 <<<"$seen")"
  [[ $(tail -n 1 <<<"$seen") == "exit $want" ]] || fail "picx ended with: $(tail -n 1 <<<"$seen")"
  grep -qE '(^|text=)usage: picx FILE FOLDER$' <<<"$seen" || fail "the box shows no usage: $seen"
done <<'CASES'
both listings|2|--list --json a|picx: give either --list or --json, not both
an unknown option|2|--bogus app.exe out|picx: unknown option --bogus
an option without its file|2|--list|picx: --list needs the FILE to look into
help|0|--help|usage: picx FILE FOLDER
CASES
test_case=version
drive_args=(--version)
drive 30
expect_seen "box caption=$title text=picx $PICX_VERSION buttons=OK
exit 0"

# The Windows help, on a console start too.
test_case="help on a console"
run wine_exec 30 "$PICX_EXE" --help
expect_status 0
expect_empty "$stderr"
expect_grep -x "  (no arguments)        open picx's window" "$stdout"
expect_grep -x "                        file dropped on picx.exe" "$stdout"
! grep -q terminal "$stdout" || fail "the help tells of a terminal: $(grep terminal "$stdout")"

# The usage box down to its text (its button is the system's word for OK,
# which follows the language): under 1252 as under 936.
drive_options=(--detached --no-window)
drive_args=(--bogus a b)
for locale_and_page in zh_CN.UTF-8:936 en_US.UTF-8:1252; do
  locale=${locale_and_page%:*} page=${locale_and_page#*:}
  test_case="the usage box under $page"
  PICX_WINE_LOCALE=$locale drive 30 "shot-dialog=$work_win\\usage-$page.bmp" inspect box
  [[ $(tail -n 1 <<<"$seen") == "exit 2" ]] || fail "picx ended with: $(tail -n 1 <<<"$seen")"
  # dialog-text text=picx: give ... rect=X,Y,W,H font=...: the text's lines
  # are the report's lines up to the one with its rectangle.
  IFS=, read -r x y w h < <(sed -nE 's/^.* rect=([0-9,]+) font=.* missing=0$/\1/p' <<<"$seen") || true
  [[ -n ${h:-} ]] || { fail "the probe found no usage text in a font that holds it: $seen"; continue; }
  width=$(picture_tool convert "$work/usage-$page.bmp" -format %w info:)
  picture_tool convert "$work/usage-$page.bmp" -crop "${width}x$((y + h))+0+0" +repage "$work/usage-$page.png"
done
test_case="the usage box"
differ=$(pixels_differing "$work/usage-1252.png" "$work/usage-936.png")
[[ $differ == 0 ]] || fail "the usage box under 1252 differs from 936's in $differ pixels"

finish "started without a console: wrong command lines, --help and --version in a message box with their exit codes; the Windows help on a console too; the usage box alike under 936 and 1252"
