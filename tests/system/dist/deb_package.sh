#!/usr/bin/env bash
# The Debian package, built by CPack from the Linux build as `make dist` builds
# it: its name and control fields, lintian without errors, the files it holds
# (the same that `cmake --install` puts under a prefix, as `make install`
# does), and the installed picx at work: unpacked into a scratch root and run
# through its link in usr/bin, it finds rtlib.rtm beside its real location and
# writes the sample's pictures.
# Environment: PICX_CPACK, PICX_BUILD_DIR, PICX_VERSION, PICX_SAMPLE, PICX_LICENSE.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/sample_pictures.sh"
work=$(mktemp -d /tmp/picx-deb-XXXXXX)
trap 'rm -rf "$work"' EXIT

if ! "$PICX_CPACK" -G DEB --config "$PICX_BUILD_DIR/CPackConfig.cmake" -B "$work/dist" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack could not build the package"
  exit 1
fi
deb=$work/dist/picx_${PICX_VERSION}_i386.deb
built=$(cd "$work/dist" && ls -- *.deb)
[[ $built == "${deb##*/}" ]] || { echo "FAIL: cpack built '$built', not ${deb##*/}"; exit 1; }

# Control fields. The dependencies come from the programs' own libraries, and
# must name i386 packages, not the 64-bit system's 32-bit compatibility ones.
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == picx ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$PICX_VERSION" ]] || fail "Version is '$(field Version)', not $PICX_VERSION"
[[ $(field Architecture) == i386 ]] || fail "Architecture is '$(field Architecture)'"
depends=$(field Depends)
for package in libc6 libstdc++6; do
  [[ ", $depends," == *", $package ("* ]] || fail "Depends does not name $package: $depends"
done
[[ $depends != *lib32* ]] || fail "Depends names a 64-bit system's compatibility library: $depends"

if ! lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1; then
  fail "lintian found errors:"$'\n'"$(grep -v 'running with root privileges' "$work/lintian.log")"
fi

# What the package holds: exactly these paths, and the link relative.
listing=$(dpkg-deb -c "$deb" | awk '{ print $1, $6, $7, $8 }' | sed 's|^\(.\)[^ ]* \./|\1 |; s| *$||' | grep -v '^d')
expected="l usr/bin/picx -> ../lib/i386-linux-gnu/picx/picx
- usr/lib/i386-linux-gnu/picx/picx
- usr/lib/i386-linux-gnu/picx/rtlib.rtm
- usr/share/doc/picx/changelog.gz
- usr/share/doc/picx/copyright
- usr/share/man/man1/picx.1.gz"
[[ $listing == "$expected" ]] || fail "the package holds (< held, > expected):"$'\n'"$(diff <(echo "$listing") <(echo "$expected"))"

root=$work/root
dpkg-deb -x "$deb" "$root"
# `make install`: the same files, byte for byte, under any prefix.
cmake --install "$PICX_BUILD_DIR" --prefix "$work/prefix" --strip >"$work/install.log" 2>&1 ||
  fail "cmake --install failed: $(cat "$work/install.log")"
diff -r --no-dereference "$root/usr" "$work/prefix" >"$work/install.diff" 2>&1 ||
  fail "cmake --install made other files than the package holds:"$'\n'"$(cat "$work/install.diff")"

# The licence, in Debian's machine-readable form, with the text of LICENSE.
copyright=$root/usr/share/doc/picx/copyright
[[ $(head -n 1 "$copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
  fail "the copyright file is not in the machine-readable format"
grep -qx 'License: Expat' "$copyright" || fail "the copyright file names no Expat (MIT) licence"
sed -n '/^License:/,$p' "$copyright" | tail -n +2 | sed 's/^ //; s/^\.$//' >"$work/licence.txt"
sed -n '/^Permission/,$p' "$PICX_LICENSE" | diff - "$work/licence.txt" >/dev/null ||
  fail "the copyright file's licence text is not the text of LICENSE"
zcat "$root/usr/share/doc/picx/changelog.gz" | head -n 1 | grep -q "^picx ($PICX_VERSION) " ||
  fail "the changelog does not open with version $PICX_VERSION"

# The installed picx, called as a user would, by its link on the PATH and by
# a link to that link elsewhere, from another folder: /proc/self/exe names the
# program's real location, where rtlib.rtm lies.
mkdir -p "$work/bin" "$work/elsewhere"
ln -s "$root/usr/bin/picx" "$work/bin/picx"
for launcher in "$root/usr/bin/picx" "$work/bin/picx"; do
  out=$(mktemp -d "$work/out.XXXXXX")
  status=0
  (cd "$work/elsewhere" && "$launcher" "$PICX_SAMPLE" "$out") >"$work/stdout" 2>"$work/stderr" || status=$?
  if ((status != 0)) || [[ $(cat "$work/stdout") != "图片资源已经提取到$out/Img1" ]]; then
    fail "$launcher ended with $status: $(cat "$work/stdout" "$work/stderr")"
    continue
  fi
  expect_sample_pictures "$PICX_SAMPLE" "$out/Img1"
done

finish "picx_${PICX_VERSION}_i386.deb: control fields, lintian, files as cmake --install makes them; the unpacked picx extracts the sample"
