#!/usr/bin/env bash
# picx starts and runs where /proc is not mounted (a container, a chroot): its
# arguments come from main(), its own path and its image's extent from the
# loader. In a mount namespace of its own with an empty tmpfs over /proc:
# --version, a run on a sample (writing what a run with /proc writes), both
# started as the package starts picx, through a symbolic link from a folder
# that holds no runtime.
# Usage: no_proc_test.sh PICX PICX_SAMPLE  (exit 77 when no such namespace can be made)
set -uo pipefail
picx=$1 sample_tool=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Root needs a mount namespace only; anyone else gets one in a user namespace.
if [[ $(id -u) == 0 ]]; then hidden=(unshare -m --propagation private); else hidden=(unshare -rm --propagation private); fi
if ! "${hidden[@]}" sh -c 'mount -t tmpfs none /proc && ! test -e /proc/self' 2>/dev/null; then
  echo "SKIP: no mount namespace can be made here to hide /proc"
  exit 77
fi
# without_proc COMMAND...: runs COMMAND in the work folder with /proc hidden.
without_proc() {
  (cd "$work" && "${hidden[@]}" sh -c 'mount -t tmpfs none /proc && exec "$@"' without_proc "$@")
}

mkdir -p "$work/lib/picx" "$work/bin"
cp "$picx" "$(dirname "$picx")/rtlib.rtm" "$work/lib/picx/"
ln -s ../lib/picx/picx "$work/bin/picx"
"$sample_tool" --size 300000 --seed 11 "$work/sample.bin" || { echo "FAIL: no sample"; exit 1; }

status=0
version=$(without_proc bin/picx --version 2>&1) || status=$?
[[ $status == 0 && $version == "picx "* ]] || fail "--version gave status $status: $version"

"$picx" "$work/sample.bin" "$work/with" >/dev/null 2>&1 || fail "the run with /proc failed"
status=0
without_proc bin/picx sample.bin without >"$work/out" 2>"$work/err" || status=$?
[[ $status == 0 && $(cat "$work/out") == "图片资源已经提取到without/Img1" ]] ||
  fail "the run gave status $status: $(cat "$work/out" "$work/err")"
[[ -n $(ls "$work/with/Img1" 2>/dev/null) ]] || fail "the sample has no pictures"
diff -r "$work/with/Img1" "$work/without/Img1" >/dev/null 2>&1 || fail "the run wrote other files than with /proc"

((failures == 0)) || exit 1
echo "picx without /proc: --version and a run through a link, as with /proc"
