#!/usr/bin/env bash
# The Windows zip, built by CPack from the Windows build as `make dist` builds
# it: exactly picx.exe, rtlib.rtm (the very files the other Wine tests run),
# README.txt and LICENSE, with no folder around them; unpacked into a scratch
# folder, picx.exe runs from there under Wine, finds rtlib.rtm beside itself
# and writes the sample's pictures. What users unpack must be what we test.
# Environment: PICX_CPACK, PICX_BUILD_DIR, PICX_VERSION, PICX_SAMPLE, PICX_EXE,
# PICX_RTLIB.
source "$(dirname "$0")/../testlib.sh"
source "$(dirname "$0")/../sample_pictures.sh"
source "$source_root/scripts/wine-env.sh"
wine_env_start --no-display

run "$PICX_CPACK" -G ZIP --config "$PICX_BUILD_DIR/CPackConfig.cmake" -B "$work/dist"
((status == 0)) || die "cpack could not build the zip: $(cat "$stdout" "$stderr")"
zip=$work/dist/picx-${PICX_VERSION}-win32.zip
built=$(cd "$work/dist" && ls -- *.zip)
[[ $built == "${zip##*/}" ]] || die "cpack built '$built', not ${zip##*/}"

unpacked=$work/picx
mkdir "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$zip") || die "the zip does not unpack"
expect_tree "$unpacked" LICENSE README.txt picx.exe rtlib.rtm
expect_same "$unpacked/picx.exe" "$PICX_EXE" "the zip's picx.exe and the build's"
expect_same "$unpacked/rtlib.rtm" "$PICX_RTLIB" "the zip's rtlib.rtm and the build's"
# Text files for Windows: every line ends in CRLF.
for text in README.txt LICENSE; do
  [[ -s $unpacked/$text ]] || { fail "$text is empty"; continue; }
  ! grep -q $'[^\r]$' "$unpacked/$text" || fail "$text has lines without CRLF"
done
expect_grep "^Version $PICX_VERSION\." "$unpacked/README.txt"
# UTF-8's byte-order mark, by which Notepad reads the README's Chinese on any
# code page (wine/readme_text.sh shows it).
[[ $(head -c 3 "$unpacked/README.txt" | od -An -tx1 | tr -d ' ') == efbbbf ]] || fail "README.txt does not start with UTF-8's byte-order mark"

# The console host, with nothing in the prefix's registry: only rtlib.rtm
# beside picx.exe can be found.
cp "$PICX_SAMPLE" "$work/sample.exe"
cp "$(dirname "$PICX_SAMPLE")/sample-pictures.txt" "$work/"
mkdir "$work/out"
run wine_exec 60 "$unpacked/picx.exe" "$(wine_path "$work/sample.exe")" "$(wine_path "$work/out")"
test_case="picx.exe from the zip"
expect_status 0
if ((status == 0)); then expect_sample_pictures "$work/sample.exe" "$work/out/Img1"; fi

finish "picx-${PICX_VERSION}-win32.zip: the four files; picx.exe from it extracts the sample under Wine"
