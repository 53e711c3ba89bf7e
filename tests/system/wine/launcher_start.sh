#!/usr/bin/env bash
# The Windows launcher under Wine, with stand-in runtime modules
# (probe_module.cpp): which module it starts from, what the start routine is
# given, and the failure message, found, read and dismissed with its OK button
# as a user would. Each case has its own copy of picx.exe; the registry is
# set with `wine reg` as an installer would. A user who sees the message
# box must have a reason, and a runtime that is found must be started right.
# Environment: PICX_EXE, PICX_PROGRAM_IMAGE, PICX_WINE_DRIVER, PICX_PROBE_DIR.
source "$(dirname "$0")/../testlib.sh"
source "$source_root/scripts/wine-env.sh"
wine_env_start

image_start=$(od -An -tx1 -N16 "$PICX_PROGRAM_IMAGE" | tr -d ' \n')
# The window's words first, then the launcher's documented sentence, whole
# on a line of its own.
message_box="box caption=错误 text=找不到运行库或运行库无法使用，请把 rtlib.rtm 放在 picx.exe 旁边。
The runtime library was not found or is not usable! buttons=OK"

# new_case NAME: a fresh app directory with picx.exe and an empty registry
# (the key may not be there: reg's status does not matter).
new_case() {
  test_case=$1
  case_dir=$work/cases/$test_case
  mkdir -p "$case_dir/app" "$case_dir/Run"
  cp "$PICX_EXE" "$case_dir/app/picx.exe"
  run wine_exec 30 reg delete 'HKCU\Software\RtLib' /f
}

# place KIND FILE: a stand-in runtime module (usable, no_export, null_start).
place() { cp "$PICX_PROBE_DIR/probe_$1.dll" "$2"; }

set_install_path() {
  run wine_exec 30 reg add 'HKCU\Software\RtLib\Install' /v Path /t REG_SZ /d "$1" /f
  ((status == 0)) || fail "wine reg add failed: $(cat "$stdout" "$stderr")"
}

# start: runs the case's picx.exe through the driver; the driver's report is
# in $stdout, the start routine's in $case_dir/report. (The driver's status
# is picx's; expect_driver checks its report, which says it.)
start() {
  export PICX_PROBE_REPORT
  PICX_PROBE_REPORT=$(wine_path "$case_dir/report")
  run wine_exec 60 "$PICX_WINE_DRIVER" --timeout 30 "$(wine_path "$case_dir/app/picx.exe")"
}

expect_driver() {
  local seen
  seen=$(cat "$stdout")
  if [[ $seen != "$1" ]]; then
    fail "the driver saw:"
    sed 's/^/    /' <<<"$seen"
    echo "  expected:"
    sed 's/^/    /' <<<"$1"
  fi
}

# expect_started_from MODULE_FILE: exit 0 after the start routine of that
# module got 1000 and the image, which lies at the start of .data and runs.
expect_started_from() {
  expect_driver "exit 0"
  local expected
  expected=$(printf 'request=1000\nmodule=%s\nimage=%s\nimage_offset_in_data=0\nimage_runs=yes' \
    "$(wine_path "$1")" "$image_start")
  if [[ ! -f $case_dir/report ]]; then
    fail "no start routine ran"
  elif [[ $(tr -d '\r' <"$case_dir/report") != "$expected" ]]; then
    fail "the start routine reported:"
    sed 's/^/    /' "$case_dir/report"
    echo "  expected:"
    sed 's/^/    /' <<<"$expected"
  fi
}

expect_failure_message() {
  expect_driver "$message_box"$'\n'"exit -1"
  [[ ! -f $case_dir/report ]] || fail "a start routine ran: $(cat "$case_dir/report")"
}

new_case beside
place usable "$case_dir/app/rtlib.rtm"
start
expect_started_from "$case_dir/app/rtlib.rtm"

new_case install_path
place usable "$case_dir/Run/rtlib.rtl"
set_install_path "$(wine_path "$case_dir/Run")"
start
expect_started_from "$case_dir/Run/rtlib.rtl"

new_case install_path_with_backslash
place usable "$case_dir/Run/rtlib.rtl"
set_install_path "$(wine_path "$case_dir/Run")\\"
start
expect_started_from "$case_dir/Run/rtlib.rtl"

new_case no_runtime
start
expect_failure_message

# The box is the system's own: under the code pages whose fonts hold Chinese
# (936, 949) every character of it is drawn. The launcher can choose no font
# (it imports nothing for it), so under 1252 Wine draws the Chinese line as
# boxes; the English sentence is what stays legible there.
for locale_and_page in zh_CN.UTF-8:936 ko_KR.UTF-8:949; do
  test_case="no_runtime, code page ${locale_and_page#*:}"
  PICX_WINE_LOCALE=${locale_and_page%:*} run wine_exec 60 "$PICX_WINE_DRIVER" --no-window --timeout 30 \
    --step wait --step inspect --step box "$(wine_path "$case_dir/app/picx.exe")"
  probe=$(sed -n 's/^probe //p' "$stdout")
  [[ $probe =~ " missing=0"($'\n'|$) && ! $probe =~ " missing="[1-9] ]] ||
    fail "the box's font lacks characters of its text: $probe"
  [[ $(tail -n 1 "$stdout") == "exit -1" ]] || fail "the driver saw: $(cat "$stdout")"
done

for kind in no_export null_start; do
  new_case "beside_$kind"
  place "$kind" "$case_dir/app/rtlib.rtm"
  place usable "$case_dir/Run/rtlib.rtl"
  set_install_path "$(wine_path "$case_dir/Run")"
  start
  expect_failure_message
done

test_case=
finish "launcher under Wine: all cases passed"
