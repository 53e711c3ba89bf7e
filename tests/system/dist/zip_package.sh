#!/usr/bin/env bash
# The Windows zip, built by CPack from the Windows build as `make dist` builds
# it: exactly picx.exe, rtlib.rtm (the very files the other Wine tests run),
# README.txt and LICENSE, with no folder around them; unpacked into a scratch
# folder, picx.exe runs from there under Wine, finds rtlib.rtm beside itself
# and writes the sample's pictures.
# Environment: PICX_CPACK, PICX_BUILD_DIR, PICX_VERSION, PICX_SAMPLE, PICX_EXE,
# PICX_RTLIB.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/sample_pictures.sh"
source "$here/../../../scripts/wine-env.sh"
wine_env_start --no-display || exit 1
work=$WINE_ENV_DIR/work
mkdir -p "$work"

if ! "$PICX_CPACK" -G ZIP --config "$PICX_BUILD_DIR/CPackConfig.cmake" -B "$work/dist" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack could not build the zip"
  exit 1
fi
zip=$work/dist/picx-${PICX_VERSION}-win32.zip
built=$(cd "$work/dist" && ls -- *.zip)
[[ $built == "${zip##*/}" ]] || { echo "FAIL: cpack built '$built', not ${zip##*/}"; exit 1; }

unpacked=$work/picx
mkdir "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$zip") || { echo "FAIL: the zip does not unpack"; exit 1; }
held=$(cd "$unpacked" && find . -mindepth 1 | sort | tr '\n' ' ')
[[ $held == "./LICENSE ./README.txt ./picx.exe ./rtlib.rtm " ]] || fail "the zip holds: $held"
cmp -s "$unpacked/picx.exe" "$PICX_EXE" || fail "picx.exe is not the build's"
cmp -s "$unpacked/rtlib.rtm" "$PICX_RTLIB" || fail "rtlib.rtm is not the build's"
# Text files for Windows: every line ends in CRLF.
for text in README.txt LICENSE; do
  [[ -s $unpacked/$text ]] || { fail "$text is empty"; continue; }
  ! grep -q $'[^\r]$' "$unpacked/$text" || fail "$text has lines without CRLF"
done
grep -q "^Version $PICX_VERSION\." "$unpacked/README.txt" || fail "README.txt does not name version $PICX_VERSION"

# The console host, with nothing in the prefix's registry: only rtlib.rtm
# beside picx.exe can be found.
cp "$PICX_SAMPLE" "$work/sample.exe"
cp "$(dirname "$PICX_SAMPLE")/sample-pictures.txt" "$work/"
mkdir "$work/out"
status=0
wine_run 60 "$unpacked/picx.exe" "$(wine_path "$work/sample.exe")" "$(wine_path "$work/out")" || status=$?
if ((status != 0)); then
  fail "picx.exe from the zip ended with $status: $(cat "$WINE_OUT" "$WINE_ERR")"
else
  expect_sample_pictures "$work/sample.exe" "$work/out/Img1"
fi

finish "picx-${PICX_VERSION}-win32.zip: the four files; picx.exe from it extracts the sample under Wine"
