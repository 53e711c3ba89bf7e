#!/usr/bin/env bash
# A Wine test that is ended from outside, or whose program hangs, must leave
# nothing running: a prefix's programs and its server are no children of the
# test's script (Wine starts each program in a session of its own), so
# neither CTest's kill of the script's tree nor a kill of the program that
# wine_exec started reaches them, and a machine that runs the tests again and
# again fills up with servers, windows and displays.
#
# A test script (testlib and scripts/wine-env.sh, as every Wine test) whose
# wine_exec runs picx.exe under the driver for minutes is ended as CTest ends
# one past its TIMEOUT (SIGKILL to its whole tree: no trap runs) and as a
# user's kill would (SIGTERM to the script alone: handled at once, not after
# the program): within seconds no program of its prefix, no server and no
# Xvfb is left, and its scratch folders are gone. And wine_exec's own limit
# ends the program it started together with what that started, and the next
# wine_exec runs as before.
# Environment: PICX_EXE, PICX_WINE_DRIVER.
source "$(dirname "$0")/../testlib.sh"

# The processes of a prefix: its programs (they carry WINEPREFIX; the
# scripts' own shells and tools do too, and do not count) and its server
# (whose folder is named for the prefix's device and inode).
# (The server's name is taken while the prefix is there.)
declare -A server_of=()
prefix_processes() {
  local prefix=$1 server p comm
  [[ -n ${server_of[$prefix]:-} ]] ||
    server_of[$prefix]=server-$(stat -c %D "$prefix")-$(printf %x "$(stat -c %i "$prefix")")
  server=${server_of[$prefix]}
  for p in /proc/[0-9]*; do
    comm=$(cat "$p/comm" 2>/dev/null) || continue
    case $comm in bash | timeout | sleep | cat | grep | tr | Xvfb) continue ;; esac
    if grep -qz "^WINEPREFIX=$prefix\$" "$p/environ" 2>/dev/null ||
      [[ $(readlink "$p/cwd" 2>/dev/null) == */"$server" ]]; then
      echo "${p#/proc/} $comm"
    fi
  done
}

# A stand-in for a Wine test that hangs: its prefix, display and scratch
# folder go into INFO, then picx.exe waits under the driver for a title that
# never comes.
cat >"$work/hanging.sh" <<'EOF'
source "$1/tests/system/testlib.sh"
source "$source_root/scripts/wine-env.sh"
wine_env_start
echo "$WINEPREFIX $WINE_ENV__XVFB_PID $WINE_ENV_DIR $testlib__root" >"$2.part" && mv "$2.part" "$2"
run wine_exec 200 "$PICX_WINE_DRIVER" --timeout 190 --step title=never "$(wine_path "$PICX_EXE")"
finish "not reached"
EOF

for signal in KILL TERM; do
  test_case="SIG$signal"
  info=$work/info-$signal
  setsid bash "$work/hanging.sh" "$source_root" "$info" </dev/null >"$work/hanging-$signal.log" 2>&1 &
  script=$!
  wait_for '[[ -s $info ]]' 60 || die "the hanging test never started: $(cat "$work/hanging-$signal.log")"
  read -r prefix xvfb env_dir scratch <"$info"
  prefix_processes "$prefix" >/dev/null
  wait_for '[[ $(prefix_processes "$prefix") == *picx.exe* ]]' 60 ||
    die "picx.exe never ran: $(prefix_processes "$prefix")"
  if [[ $signal == KILL ]]; then
    kill -KILL -- "-$script"  # its whole process group, as CTest kills a test's tree
  else
    kill -TERM "$script"
  fi
  wait_for '! kill -0 "$script" 2>/dev/null' 15 || fail "the script still runs 15 s after SIG$signal"
  wait "$script" 2>/dev/null || true
  wait_for '[[ -z $(prefix_processes "$prefix") ]]' 30 ||
    fail "left running after SIG$signal: $(prefix_processes "$prefix" | tr '\n' ' ')"
  wait_for '[[ $(cat "/proc/$xvfb/comm" 2>/dev/null) != Xvfb ]]' 10 || fail "Xvfb ($xvfb) still runs"
  wait_for '[[ ! -e $env_dir && ! -e $scratch ]]' 10 || fail "left behind: $(ls -d "$env_dir" "$scratch" 2>/dev/null)"
done

# wine_exec's own limit, within a test that goes on.
test_case="wine_exec's limit"
source "$source_root/scripts/wine-env.sh"
wine_env_start
run wine_exec 8 "$PICX_WINE_DRIVER" --timeout 60 --step title=never "$(wine_path "$PICX_EXE")"
expect_status 124
[[ -z $(prefix_processes "$WINEPREFIX" | grep -v wineserver) ]] ||
  fail "left running after the limit: $(prefix_processes "$WINEPREFIX" | tr '\n' ' ')"
run wine_exec 30 "$PICX_EXE" --version
expect_status 0
expect_grep "picx $PICX_VERSION" "$stdout"

finish "a hanging Wine test killed (SIGKILL to its tree, SIGTERM to the script) leaves no program, server, display or folder; wine_exec's limit ends what the program started, and the prefix goes on"
