#!/usr/bin/env bash
# `make run FILE=... DIR=...` takes relative paths from the directory make was
# called from, `make -C` included, and makes nothing inside the checkout when
# DIR is elsewhere. (`-o build` keeps make from rebuilding: the test runs on
# the build that make run uses.) Usage: make_run_test.sh CHECKOUT
set -uo pipefail
checkout=$1
work=$(mktemp -d /tmp/picx-make-run-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "$work/caller/in"
cp "$checkout/build/linux/sample.exe" "$work/caller/in/app.exe"
# What the checkout holds besides the builds (which tests running beside this
# one write to), and the default output folder build/run.
changes() {
  cd "$checkout" && find . \( -path ./build -o -path ./.git \) -prune -o -newer "$work/caller/in/app.exe" -print
  find "$checkout/build/run" -newer "$work/caller/in/app.exe" 2>/dev/null
}
before=$(changes)

cd "$work/caller" || exit 1
make -s -C "$checkout" -o build run FILE=in/app.exe DIR=out/new > "$work/stdout" 2>&1 || fail "make -C run: $(cat "$work/stdout")"
[[ -s $work/caller/out/new/Img1/Img_2.png ]] || fail "make -C run wrote nothing under the caller's out/new: $(cat "$work/stdout")"
mkdir -p sub && cd sub || exit 1
make -s -f "$checkout/Makefile" -C "$checkout" -o build run FILE=../in/app.exe DIR=.. > "$work/stdout" 2>&1 ||
  fail "make run with ..: $(cat "$work/stdout")"
[[ -d $work/caller/Img1 ]] || fail "DIR=.. is not the caller's parent: $(cat "$work/stdout")"

after=$(changes)
[[ $after == "$before" ]] || fail "make run changed the checkout: $(diff <(echo "$before") <(echo "$after"))"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "make run with relative paths: ok"
