#!/usr/bin/env bash
# picx.exe and rtlib.rtm unpacked into a folder named in Chinese on a system
# whose ANSI code page cannot write that name (1252, Western: LC_ALL=en_US.UTF-8,
# as code_pages.sh shows): the launcher finds the runtime beside itself, and
# under an install path of such a name from the registry, and picx.exe
# --version prints the version. Through the ANSI functions both names come
# back with '?' for each Chinese character, and nothing is found.
# Environment: PICX_EXE, PICX_RTLIB, PICX_VERSION.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/wine-env.sh"
wine_env_start --no-display
export PICX_WINE_LOCALE=en_US.UTF-8

failures=0
fail() { echo "FAIL [$1]: $2"; failures=$((failures + 1)); }

# expect_version CASE FOLDER: picx.exe in FOLDER prints the version, exit 0.
expect_version() {
  local status=0
  wine_run 60 "$2/picx.exe" --version || status=$?
  [[ $status == 0 && $(cat "$WINE_OUT") == "picx $PICX_VERSION" ]] ||
    fail "$1" "picx.exe --version ended with $status: $(cat "$WINE_OUT" "$WINE_ERR")"
}

beside="$WINE_ENV_DIR/图片提取 工具"
mkdir -p "$beside"
cp "$PICX_EXE" "$beside/picx.exe"
cp "$PICX_RTLIB" "$beside/rtlib.rtm"
expect_version beside "$beside"

app=$WINE_ENV_DIR/app installed="$WINE_ENV_DIR/运行库"
mkdir -p "$app" "$installed"
cp "$PICX_EXE" "$app/picx.exe"
cp "$PICX_RTLIB" "$installed/rtlib.rtl"
wine_run 30 reg add 'HKCU\Software\RtLib\Install' /v Path /t REG_SZ /d "$(wine_path "$installed")" /f ||
  fail "install path" "wine reg add failed: $(cat "$WINE_OUT" "$WINE_ERR")"
expect_version "install path" "$app"

((failures == 0)) || exit 1
echo "picx.exe in a Chinese folder under code page 1252: the runtime found beside it and under the install path"
