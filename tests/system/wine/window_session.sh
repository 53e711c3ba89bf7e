# shellcheck shell=bash
# window_session.sh: what the tests of picx's main window share. Source it
# after ../testlib.sh; it starts a throwaway prefix with a display
# (scripts/wine-env.sh) and defines:
#
#   drive SECONDS STEP...
#       Runs picx.exe ($PICX_EXE, with rtlib.rtm beside it) through the driver
#       ($PICX_WINE_DRIVER) with these steps (wine_driver.cpp lists them),
#       RTLIB_HEAP_CHECK=1 and RTLIB_TRACE=1, for SECONDS at most or what is
#       left of the test's time (wine_env_seconds), whichever is less: every
#       session of a test shares its one deadline, so a session that hangs
#       fails with the driver's report before CTest ends the test. The
#       driver's report is in $seen,
#       with what follows the prefix's language or the runtime's naming
#       replaced by "-": the main window's class and the titles of the file and
#       folder dialogs. picx's standard error (its trace) is in $stderr.
#       picx gets the arguments in the array drive_args (none by default),
#       the driver its options in drive_options (--detached, --no-window);
#       drive_trace=0 leaves the trace out.
#   expect_seen EXPECTED     the report must be EXPECTED, line for line
#   expect_no_live_blocks    picx ended with no heap block left
#   expect_handlers NAME...  the image's handlers ran in this order, by the
#                            trace and the image's map ($PICX_PROGRAM_MAP)
#   make_fixture FOLDER
#       Writes FOLDER/fixture.bin, which holds one PNG and one BMP picture
#       between other bytes, and the two pictures alone as FOLDER/Img_2.png and
#       FOLDER/Img_2.bmp, the files that extracting it must write.
#   expect_fixture_pictures FOLDER FIXTURE_FOLDER
#       FOLDER holds Img1 with exactly the fixture's two pictures, the same
#       bytes.
#   picture_tool TOOL ARGUMENT...
#       Runs ImageMagick's TOOL (convert, compare) on screenshots.
#   pixels_differing A B
#       Prints how many pixels of the pictures A and B differ (all of them
#       when their sizes differ).
#   drawing_in PICTURE X,Y,WIDTH,HEIGHT OUT
#       Writes to OUT the rectangle of PICTURE cut to what differs from its
#       top left pixel: the text drawn on a plain background, wherever the
#       rectangle lies and however wide it is.
#
# Also sets: work_win (testlib's $work as Windows names it), title (the main
# window's title), address and short_address (the maker's web address,
# PICX_WEB_ADDRESS, in full and as the link label shows it).
# Environment: PICX_EXE, PICX_WINE_DRIVER, PICX_WEB_ADDRESS, PICX_PROGRAM_MAP.

# shellcheck disable=SC2154  # source_root comes from testlib.sh
source "$source_root/scripts/wine-env.sh"
wine_env_start

work_win=$(wine_path "$work")
title=澄屿软件图片资源提取器
address=$PICX_WEB_ADDRESS
# The host name, by the rule of tools/description/web_address.h: the part
# before any path, query or fragment, without user, password and port.
short_address=${address#*://}
short_address=${short_address%%[/?#]*}
short_address=${short_address##*@}
short_address=${short_address%%:*}

drive_args=()     # picx's own arguments, for the next `drive`
drive_options=()  # the driver's
drive_trace=1     # 0: no trace, for a run whose every command a trace would slow down

# TEXT with every character outside ASCII as \u{HEX}, which the driver turns
# back (Wine passes on only what the system's code page holds).
escaped() {
  local LC_ALL=C.UTF-8 text=$1 out="" c i
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    if [[ $c == [[:ascii:]] ]]; then out+=$c; else out+=$(printf '\\u{%x}' "'$c"); fi
  done
  printf '%s' "$out"
}

drive() {
  local seconds
  seconds=$(wine_env_seconds "$1")
  shift
  seen=
  if ((seconds < 15)); then
    fail "the test's time is up: no session for $*"
    return 0
  fi
  # The driver ends the program and reports first; wine_exec's limit is for
  # a driver that hangs.
  local args=("${drive_options[@]}" --timeout "$((seconds - 10))")
  local arg
  for arg in "${drive_args[@]}"; do args+=(--arg "$(escaped "$arg")"); done
  local step
  for step in "$@"; do args+=(--step "$(escaped "$step")"); done
  RTLIB_HEAP_CHECK=1 RTLIB_TRACE=$drive_trace run wine_exec "$seconds" "$PICX_WINE_DRIVER" "${args[@]}" "$(wine_path "$PICX_EXE")"
  seen=$(sed -E -e 's/^window class=[^ ]* /window class=- /' \
    -e 's/^(open|folder) title=.* owner=/\1 title=- owner=/' "$stdout")
}

expect_seen() {
  if [[ $seen != "$1" ]]; then
    fail "the driver saw (< seen, > expected):"
    diff <(echo "$seen") <(echo "$1") | grep '^[<>]' | sed 's/^/    /' || true
    echo "  the end of picx's standard error:"
    tail -n 30 "$stderr" | sed 's/^/    /'
  fi
}

expect_no_live_blocks() {
  grep -qx 'rtlib: 0 heap blocks live at the end of the program' "$stderr" ||
    fail "heap blocks were left: $(grep 'heap block' "$stderr" || echo 'no heap report')"
}

expect_handlers() {
  local -A names=()
  local address size name offset ran=""
  while read -r address size name; do names[$((address))]=$name; done <"$PICX_PROGRAM_MAP"
  for offset in $(sed -nE 's/^rtlib: handler at code\+(0x[0-9a-f]+)\r?$/\1/p' "$stderr"); do
    ran+="${ran:+ }${names[$((offset))]:-$offset}"
  done
  [[ $ran == "$*" ]] || fail "the handlers that ran: ${ran:-none} (expected: $*)"
}

# Pictures are made of their marks and the fields the passes read (a PNG's
# marks, a bitmap's headers); the bytes around them hold neither mark ("BM",
# the PNG head or tail).
make_fixture() {
  local folder=$1
  mkdir -p "$folder"
  png_picture 'picture body' >"$folder/Img_2.png"
  # A bitmap of one red pixel, 58 bytes: the file header (size, pixels at 54),
  # a 40-byte info header (1 x 1, one plane, 24 bits, uncompressed), one row.
  { printf 'BM\x3a\x00\x00\x00'; head -c 4 /dev/zero; printf '\x36\x00\x00\x00\x28\x00\x00\x00'
    printf '\x01\x00\x00\x00\x01\x00\x00\x00\x01\x00\x18\x00'; head -c 24 /dev/zero
    printf '\x00\x00\xff\x00'; } >"$folder/Img_2.bmp"
  { printf 'lead '; cat "$folder/Img_2.png"; printf ' middle '; cat "$folder/Img_2.bmp"; printf ' end'; } \
    >"$folder/fixture.bin"
}

expect_fixture_pictures() {
  local folder=$1 fixture=$2 picture
  expect_tree "$folder" Img1 Img1/Img_2.bmp Img1/Img_2.png
  for picture in Img_2.png Img_2.bmp; do
    expect_same "$fixture/$picture" "$folder/Img1/$picture" "$picture and the fixture's picture"
  done
}

picture_tool() {
  local tool=/usr/bin/$1
  [[ -x $tool ]] || tool=$1
  "$tool" "${@:2}"
}

pixels_differing() {
  local differ
  differ=$(picture_tool compare -metric AE "$1" "$2" null: 2>&1) || true
  [[ $differ =~ ^[0-9]+$ ]] || differ=all
  echo "$differ"
}

drawing_in() {
  local x y w h
  IFS=, read -r x y w h <<<"$2"
  picture_tool convert "$1" -crop "${w}x${h}+${x}+${y}" +repage -trim +repage "$3"
}
