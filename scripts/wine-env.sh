# shellcheck shell=bash
# wine-env.sh: a throwaway Wine prefix and a private X display for picx's
# Windows tests. Source it from a bash script; it defines:
#
#   wine_env_start [--no-display]
#       Makes a fresh prefix under /tmp (a copy of a template prefix that is
#       made once per machine and Wine version, under a lock, so parallel tests
#       share it), starts a persistent wineserver for it and, unless
#       --no-display, an Xvfb of its own on a free display. Exports WINEPREFIX,
#       DISPLAY, WINEDEBUG, WINEDLLOVERRIDES and WINE_ENV_DIR (this run's
#       scratch directory, removed at the end). Arranges for wine_env_stop to
#       run when the script exits, whether it succeeds, fails or is
#       interrupted: through on_exit in a test (tests/system/testlib.sh),
#       else by taking over the script's EXIT, INT and TERM traps.
#   wine_env_prepare
#       Only makes the template prefix (if this machine and Wine version have
#       none yet). The CTest fixture wine_prefix_template runs it once before
#       the Wine tests, so no test pays for it inside its own time limit.
#   wine_exec SECONDS PROGRAM [ARGUMENT...]
#       Runs a Windows program through `wine` under $PICX_WINE_LOCALE and
#       kills it after SECONDS, or sooner when the test's time (below) runs
#       out first. Its status is the program's exit code, low byte only (so
#       -1 shows as 255), or 124 when it was killed; a program killed so
#       takes every program of the prefix with it (what it started runs in
#       processes of its own, which no signal to it reaches), and the prefix's
#       server is started afresh. Wine is unreliable with pipes: send its
#       streams to files, as testlib's `run wine_exec ...` does.
#   wine_env_seconds SECONDS
#       Prints SECONDS, or the seconds left of the test's time when fewer
#       (0 or less once it is up). The test's time is PICX_TEST_TIMEOUT (the
#       CTest TIMEOUT, which tests/system/wine/CMakeLists.txt passes on) from
#       the test's start, less a margin for the cleaning up; without it there
#       is no limit but SECONDS.
#   wine_path ABSOLUTE_UNIX_PATH
#       Prints the path as the Windows programs see it (Z:\...).
#   wine_env_stop
#       Kills the prefix's wineserver with every process in it, stops Xvfb and
#       removes WINE_ENV_DIR. Safe to call more than once.
#
# A script killed outright (CTest ends a test past its TIMEOUT with SIGKILL,
# which no trap sees, and the prefix's programs and server are not its
# children) is cleaned up after all: wine_env_start leaves a guard, a process
# of its own outside the script's tree, which does what wine_env_stop does
# once the script is gone, and which wine_env_stop ends.
#
# The template prefix has the crash dialog switched off (a crash would wait
# for a click forever), a virtual desktop "Default" of 800x600 (so windows
# get title bars without a window manager) and Wine's own fonts in
# windows\Fonts (caption buttons need them). Programs run with
# LC_ALL=zh_CN.UTF-8, which makes Wine's ANSI code page 936 (GBK).
#
# Wine takes Unix file names and command lines in the Unix locale's encoding,
# and a locale that glibc lacks is ASCII: names outside it are garbled. So the
# locales that tests use (zh_CN, en_US, ko_KR, in UTF-8) are compiled once per
# machine beside the template and found through LOCPATH.
#
# Settings, from the environment:
#   PICX_WINE_TEMPLATE  where the template lives (/tmp/picx-wine-template-<uid>)
#   PICX_WINE_LOCALE    LC_ALL for Windows programs (zh_CN.UTF-8)
#   PICX_WINE_KEEP=1    keep WINE_ENV_DIR (prefix, logs) for a look afterwards
#
# To answer a program's windows as a user would (message boxes, closing
# its window), use the driver tests/system/wine/wine_driver.cpp (CMake target
# picx_wine_driver in the Windows build), run with wine_exec in the prefix;
# tests/system/wine/window_session.sh does that for picx's main window.
#
# Example, in a test of tests/system/wine:
#   source "$(dirname "$0")/../testlib.sh"
#   source "$source_root/scripts/wine-env.sh"
#   wine_env_start
#   run wine_exec 30 "$build/picx.exe"
#   expect_status 0

# No .NET or HTML engine installers, and no menu entries or file
# associations written into the home directory.
WINE_ENV__OVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

wine_path() {
    local path=$1
    printf 'Z:%s\n' "${path//\//\\}"
}

wine_env__template() {
    local template=${PICX_WINE_TEMPLATE:-/tmp/picx-wine-template-$(id -u)}
    local version
    version=$(wine --version)
    (
        flock 9
        if [[ -f $template/.picx-template && $(<"$template/.picx-template") == "$version" ]]; then
            exit 0
        fi
        # Whatever an interrupted run left behind goes first.
        rm -rf "$template" "$template".building.*
        local building
        building=$(mktemp -d "$template.building.XXXXXX")
        cat >"$building.reg" <<'EOF'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="800x600"
EOF
        # Made without a display, which is twice as fast.
        if ! (export WINEPREFIX=$building WINEDEBUG=-all WINEDLLOVERRIDES=$WINE_ENV__OVERRIDES && unset DISPLAY &&
            timeout 180 wineboot --init &&
            timeout 60 wine regedit /S "$(wine_path "$building.reg")" &&
            timeout 60 wineserver -w) >"$building.log" 2>&1; then
            echo "wine-env: making the template prefix failed; log:" >&2
            cat "$building.log" >&2
            rm -rf "$building" "$building.reg" "$building.log"
            exit 1
        fi
        cp /usr/share/wine/fonts/* "$building/drive_c/windows/Fonts/"
        printf '%s' "$version" >"$building/.picx-template"
        rm -f "$building.reg" "$building.log"
        mv "$building" "$template"
    ) 9>"$template.lock" || return 1
    WINE_ENV__TEMPLATE=$template
}

wine_env__locales() {
    local locales=${PICX_WINE_TEMPLATE:-/tmp/picx-wine-template-$(id -u)}-locales
    (
        flock 9
        [[ -f $locales/.done ]] && exit 0
        rm -rf "$locales"
        mkdir -p "$locales"
        local name pids=()
        for name in zh_CN en_US ko_KR; do
            localedef -i "$name" -f UTF-8 "$locales/$name.UTF-8" >/dev/null 2>&1 &
            pids+=($!)
        done
        local pid
        for pid in "${pids[@]}"; do wait "$pid" || true; done
        for name in zh_CN en_US ko_KR; do
            [[ -f $locales/$name.UTF-8/LC_CTYPE ]] || { echo "wine-env: the locale $name.UTF-8 cannot be made" >&2; exit 1; }
        done
        touch "$locales/.done"
    ) 9>"$locales.lock" || return 1
    export LOCPATH=$locales
}

wine_env_prepare() {
    wine_env__template && wine_env__locales
}

wine_env__start_display() {
    local display_file=$WINE_ENV_DIR/display
    : >"$display_file"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$display_file" \
        >"$WINE_ENV_DIR/xvfb.log" 2>&1 &
    WINE_ENV__XVFB_PID=$!
    local tries
    for ((tries = 0; tries < 100; tries++)); do
        [[ -s $display_file ]] && break
        kill -0 "$WINE_ENV__XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    if [[ ! -s $display_file ]]; then
        echo "wine-env: Xvfb did not start; log:" >&2
        cat "$WINE_ENV_DIR/xvfb.log" >&2
        return 1
    fi
    export DISPLAY=:$(tr -d '\n' <"$display_file")
    xdpyinfo >/dev/null 2>&1 || { echo "wine-env: display $DISPLAY does not answer" >&2; return 1; }
}

wine_env_start() {
    local display=1
    [[ ${1:-} == --no-display ]] && display=0
    WINE_ENV_DIR=$(mktemp -d /tmp/picx-wine.XXXXXX)
    export WINE_ENV_DIR
    if declare -F on_exit >/dev/null; then
        on_exit wine_env_stop
    else
        WINE_ENV__TRAPS=1
        trap wine_env_stop EXIT
        trap 'exit 130' INT
        trap 'exit 143' TERM
    fi

    wine_env__template || return 1
    wine_env__locales || return 1
    export WINEPREFIX=$WINE_ENV_DIR/prefix
    cp -a "$WINE_ENV__TEMPLATE" "$WINEPREFIX"
    export WINEDEBUG=-all WINEDLLOVERRIDES=$WINE_ENV__OVERRIDES
    if ((display)); then
        wine_env__start_display || return 1
    else
        unset DISPLAY
    fi
    # One server for the whole run: each wine call then starts in a moment.
    wineserver -p || return 1
    wine_env__guard
}

# The guard: started twice removed (so that it is nobody's child in the
# script's tree) in a session of its own, it waits for the script to go and
# then stops what the script started. Its process id is in WINE_ENV_DIR.
wine_env__guard() {
    local scratch=
    [[ ${PICX_WINE_KEEP:-} == 1 || ${PICX_TEST_KEEP:-} == 1 ]] || scratch=${testlib__root:-}
    # shellcheck disable=SC2016  # the guard's own script
    (setsid bash -c '
        script=$1 prefix=$2 xvfb=$3 dir=$4 keep=$5 scratch=$6
        echo $$ >"$dir/guard.pid"
        while kill -0 "$script" 2>/dev/null; do sleep 0.5; done
        WINEPREFIX=$prefix wineserver -k
        WINEPREFIX=$prefix timeout 10 wineserver -w
        [[ -n $xvfb && $(cat "/proc/$xvfb/comm" 2>/dev/null) == Xvfb ]] && kill "$xvfb"
        [[ $keep == 1 ]] || rm -rf "$dir"
        [[ -z $scratch ]] || rm -rf "$scratch"
    ' wine-env-guard "$$" "$WINEPREFIX" "${WINE_ENV__XVFB_PID:-}" "$WINE_ENV_DIR" "${PICX_WINE_KEEP:-}" "$scratch" \
        </dev/null >/dev/null 2>&1 &)
}

wine_env_seconds() {
    local want=$1
    [[ -n ${PICX_TEST_TIMEOUT:-} ]] || { echo "$want"; return; }
    # What the cleaning up may take: the server's end (10 s at most) and a little.
    local left=$((${testlib__started:-$WINE_ENV__STARTED} + PICX_TEST_TIMEOUT - 15 - EPOCHSECONDS))
    echo $((left < want ? left : want))
}
WINE_ENV__STARTED=$EPOCHSECONDS

# Every program of the prefix, and its server, which then starts afresh.
wine_env__end_programs() {
    wineserver -k >/dev/null 2>&1 || true
    timeout 10 wineserver -w >/dev/null 2>&1 || true
    wineserver -p >/dev/null 2>&1 || true
}

wine_exec() {
    local seconds
    seconds=$(wine_env_seconds "$1")
    shift
    if ((seconds <= 0)); then
        echo "wine-env: the test's time is up; $1 was not started" >&2
        return 124
    fi
    # Waited for in the background, so that a signal to the script is
    # handled at once rather than after the program.
    local status=0
    env LC_ALL="${PICX_WINE_LOCALE:-zh_CN.UTF-8}" timeout -k 5 "$seconds" wine "$@" &
    wait "$!" || status=$?
    ((status != 124 && status != 137)) || wine_env__end_programs
    return "$status"
}

wine_env_stop() {
    if [[ -n ${WINE_ENV__TRAPS:-} ]]; then
        trap - EXIT INT TERM
        WINE_ENV__TRAPS=
    fi
    if [[ -n ${WINEPREFIX:-} && -d $WINEPREFIX ]]; then
        wineserver -k >/dev/null 2>&1 || true
        timeout 10 wineserver -w >/dev/null 2>&1 || true
    fi
    if [[ -n ${WINE_ENV__XVFB_PID:-} ]]; then
        kill "$WINE_ENV__XVFB_PID" 2>/dev/null || true
        wait "$WINE_ENV__XVFB_PID" 2>/dev/null || true
        WINE_ENV__XVFB_PID=
    fi
    if [[ -n ${WINE_ENV_DIR:-} && -f $WINE_ENV_DIR/guard.pid ]]; then
        kill "$(<"$WINE_ENV_DIR/guard.pid")" 2>/dev/null || true
        rm -f "$WINE_ENV_DIR/guard.pid"
    fi
    if [[ -n ${WINE_ENV_DIR:-} && -d $WINE_ENV_DIR ]]; then
        if [[ ${PICX_WINE_KEEP:-} == 1 ]]; then
            echo "wine-env: kept $WINE_ENV_DIR" >&2
        else
            rm -rf "$WINE_ENV_DIR"
        fi
    fi
}
