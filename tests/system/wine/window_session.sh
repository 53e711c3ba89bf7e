# shellcheck shell=bash
# window_session.sh: what the tests of picx's main window share. Source it
# from a test script; it starts a throwaway prefix with a display
# (scripts/wine-env.sh) and defines:
#
#   drive SECONDS STEP...
#       Runs picx.exe ($PICX_EXE, with rtlib.rtm beside it) through the driver
#       ($PICX_WINE_DRIVER) with these steps (wine_driver.cpp lists them),
#       RTLIB_HEAP_CHECK=1 and RTLIB_TRACE=1. The driver's report is in $seen,
#       with what follows the prefix's language or the runtime's naming
#       replaced by "-": the main window's class and the titles of the file and
#       folder dialogs. picx's standard error (its trace) is in $WINE_ERR.
#   expect_seen EXPECTED     the report must be EXPECTED, line for line
#   expect_no_live_blocks    picx ended with no heap block left
#   expect_handlers NAME...  the image's handlers ran in this order, by the
#                            trace and the image's map ($PICX_PROGRAM_MAP)
#   fail MESSAGE             counts a failure (naming $case_label, if set);
#                            `finish` ends the test with the count
#   make_fixture FOLDER
#       Writes FOLDER/fixture.bin, which holds one PNG and one BMP picture
#       between other bytes, and the two pictures alone as FOLDER/Img_2.png and
#       FOLDER/Img_2.bmp, the files that extracting it must write.
#
# Also sets: work (a scratch folder), work_win (the same as Windows names it),
# title (the main window's title), address and short_address (the maker's web
# address, PICX_WEB_ADDRESS, in full and as the link label shows it).
# Environment: PICX_EXE, PICX_WINE_DRIVER, PICX_WEB_ADDRESS, PICX_PROGRAM_MAP.

source "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/wine-env.sh"
wine_env_start

failures=0
work=$WINE_ENV_DIR/work
mkdir -p "$work"
work_win=$(wine_path "$work")
title=澄屿软件图片资源提取器
address=$PICX_WEB_ADDRESS
# The host name, by the rule of tools/description/web_address.h: the part
# before any path, query or fragment, without user, password and port.
short_address=${address#*://}
short_address=${short_address%%[/?#]*}
short_address=${short_address##*@}
short_address=${short_address%%:*}

fail() {
  echo "FAIL${case_label:+ [$case_label]}: $*"
  failures=$((failures + 1))
}

drive() {
  local seconds=$1
  shift
  local args=(--timeout "$((seconds - 10))")
  local step
  for step in "$@"; do args+=(--step "$step"); done
  RTLIB_HEAP_CHECK=1 RTLIB_TRACE=1 wine_run "$seconds" "$PICX_WINE_DRIVER" "${args[@]}" "$(wine_path "$PICX_EXE")" ||
    true
  seen=$(sed -E -e 's/^window class=[^ ]* /window class=- /' \
    -e 's/^(open|folder) title=.* owner=/\1 title=- owner=/' "$WINE_OUT")
}

expect_seen() {
  if [[ $seen != "$1" ]]; then
    fail "the driver saw (< seen, > expected):"
    diff <(echo "$seen") <(echo "$1") | grep '^[<>]' | sed 's/^/    /' || true
    echo "  the end of picx's standard error:"
    tail -n 30 "$WINE_ERR" | sed 's/^/    /'
  fi
}

expect_no_live_blocks() {
  grep -qx 'rtlib: 0 heap blocks live at the end of the program' "$WINE_ERR" ||
    fail "heap blocks were left: $(grep 'heap block' "$WINE_ERR" || echo 'no heap report')"
}

expect_handlers() {
  local -A names=()
  local address size name offset ran=""
  while read -r address size name; do names[$((address))]=$name; done <"$PICX_PROGRAM_MAP"
  for offset in $(sed -nE 's/^rtlib: handler at code\+(0x[0-9a-f]+)\r?$/\1/p' "$WINE_ERR"); do
    ran+="${ran:+ }${names[$((offset))]:-$offset}"
  done
  [[ $ran == "$*" ]] || fail "the handlers that ran: ${ran:-none} (expected: $*)"
}

finish() {
  ((failures == 0)) || exit 1
  echo "$1"
}

# Pictures are made of their marks and the fields the passes read (a PNG's
# marks, a bitmap's headers); the bytes around them hold neither mark ("BM",
# the PNG head or tail).
make_fixture() {
  local folder=$1
  mkdir -p "$folder"
  { printf '\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR'; printf 'picture body'; printf 'IEND\xaeB`\x82'; } >"$folder/Img_2.png"
  # A bitmap of one red pixel, 58 bytes: the file header (size, pixels at 54),
  # a 40-byte info header (1 x 1, one plane, 24 bits, uncompressed), one row.
  { printf 'BM\x3a\x00\x00\x00'; head -c 4 /dev/zero; printf '\x36\x00\x00\x00\x28\x00\x00\x00'
    printf '\x01\x00\x00\x00\x01\x00\x00\x00\x01\x00\x18\x00'; head -c 24 /dev/zero
    printf '\x00\x00\xff\x00'; } >"$folder/Img_2.bmp"
  { printf 'lead '; cat "$folder/Img_2.png"; printf ' middle '; cat "$folder/Img_2.bmp"; printf ' end'; } \
    >"$folder/fixture.bin"
}
