#!/usr/bin/env bash
# `make run FILE=... DIR=...` takes relative paths from the directory make was
# called from, `make -C` included, and makes nothing inside the checkout when
# DIR is elsewhere, as the README promises. (`-o build` keeps make from
# rebuilding: the test runs on the build that make run uses.)
# Usage: make_run_test.sh CHECKOUT
source "$(dirname "$0")/../testlib.sh"
checkout=$1

mkdir -p "$work/caller/in"
cp "$checkout/build/linux/sample.exe" "$work/caller/in/app.exe"
# What the checkout holds besides the builds (which tests running beside this
# one write to), and the default output folder build/run.
changes() {
  (cd "$checkout" && find . \( -path ./build -o -path ./.git \) -prune -o -newer "$work/caller/in/app.exe" -print)
  find "$checkout/build/run" -newer "$work/caller/in/app.exe" 2>/dev/null || true
}
before=$(changes)

cd "$work/caller"
run make -s -C "$checkout" -o build run FILE=in/app.exe DIR=out/new
test_case="make -C run"
expect_status 0
[[ -s $work/caller/out/new/Img1/Img_2.png ]] || fail "nothing written under the caller's out/new: $(cat "$stdout" "$stderr")"
mkdir -p sub
cd sub
run make -s -f "$checkout/Makefile" -C "$checkout" -o build run FILE=../in/app.exe DIR=..
test_case="make run with .."
expect_status 0
[[ -d $work/caller/Img1 ]] || fail "DIR=.. is not the caller's parent: $(cat "$stdout" "$stderr")"

test_case=
after=$(changes)
[[ $after == "$before" ]] || fail "make run changed the checkout: $(diff <(echo "$before") <(echo "$after"))"

finish "make run with relative paths: ok"
