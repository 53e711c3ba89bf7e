#!/usr/bin/env bash
# picx.exe must start from a folder whose name the system's ANSI code page
# cannot write.
#
# picx.exe and rtlib.rtm unpacked into a folder named in Chinese on a system
# whose ANSI code page cannot write that name (1252, Western: LC_ALL=en_US.UTF-8,
# as code_pages.sh shows): the launcher finds the runtime beside itself, and
# under an install path of such a name from the registry, and picx.exe
# --version prints the version. Through the ANSI functions both names come
# back with '?' for each Chinese character, and nothing is found.
# Environment: PICX_EXE, PICX_RTLIB, PICX_VERSION.
source "$(dirname "$0")/../testlib.sh"
source "$source_root/scripts/wine-env.sh"
wine_env_start --no-display
export PICX_WINE_LOCALE=en_US.UTF-8

# expect_version CASE FOLDER: picx.exe in FOLDER prints the version, exit 0.
expect_version() {
  test_case=$1
  run wine_exec 60 "$2/picx.exe" --version
  expect_status 0
  expect_text "$stdout" "picx $PICX_VERSION"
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
test_case="install path"
run wine_exec 30 reg add 'HKCU\Software\RtLib\Install' /v Path /t REG_SZ /d "$(wine_path "$installed")" /f
expect_status 0
expect_version "install path" "$app"

finish "picx.exe in a Chinese folder under code page 1252: the runtime found beside it and under the install path"
