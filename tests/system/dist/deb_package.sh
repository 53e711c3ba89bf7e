#!/usr/bin/env bash
# The Debian package, built by CPack from the Linux build as `make dist` builds
# it: its name and control fields, lintian without errors, the files it holds
# (the same that `cmake --install` puts under a prefix, as `make install`
# does), and the installed picx at work: unpacked into a scratch root and run
# through its link in usr/bin, it finds rtlib.rtm beside its real location and
# writes the sample's pictures. What users install must be what we test.
# Environment: PICX_CPACK, PICX_BUILD_DIR, PICX_VERSION, PICX_SAMPLE, PICX_LICENSE.
source "$(dirname "$0")/../testlib.sh"
source "$(dirname "$0")/../sample_pictures.sh"

run "$PICX_CPACK" -G DEB --config "$PICX_BUILD_DIR/CPackConfig.cmake" -B "$work/dist"
((status == 0)) || die "cpack could not build the package: $(cat "$stdout" "$stderr")"
deb=$work/dist/picx_${PICX_VERSION}_i386.deb
built=$(cd "$work/dist" && ls -- *.deb)
[[ $built == "${deb##*/}" ]] || die "cpack built '$built', not ${deb##*/}"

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

run lintian --fail-on error "$deb"
((status == 0)) || fail "lintian found errors:"$'\n'"$(cat "$stdout" "$stderr" | grep -v 'running with root privileges')"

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
run cmake --install "$PICX_BUILD_DIR" --prefix "$work/prefix" --strip
test_case="cmake --install"
expect_status 0
expect_same "$root/usr" "$work/prefix" "the package's files and those cmake --install makes"
test_case=

# The licence, in Debian's machine-readable form, with the text of LICENSE.
copyright=$root/usr/share/doc/picx/copyright
[[ $(head -n 1 "$copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
  fail "the copyright file is not in the machine-readable format"
expect_grep -x 'License: Expat' "$copyright"
sed -n '/^License:/,$p' "$copyright" | tail -n +2 | sed 's/^ //; s/^\.$//' >"$work/licence.txt"
sed -n '/^Permission/,$p' "$PICX_LICENSE" >"$work/LICENSE.text"
expect_same "$work/LICENSE.text" "$work/licence.txt" "the copyright file's licence text and the text of LICENSE"
zcat "$root/usr/share/doc/picx/changelog.gz" | head -n 1 | grep -q "^picx ($PICX_VERSION) " ||
  fail "the changelog does not open with version $PICX_VERSION"

# The installed picx, called as a user would, by its link on the PATH and by
# a link to that link elsewhere, from another folder: /proc/self/exe names the
# program's real location, where rtlib.rtm lies.
mkdir -p "$work/bin" "$work/elsewhere"
ln -s "$root/usr/bin/picx" "$work/bin/picx"
for launcher in "$root/usr/bin/picx" "$work/bin/picx"; do
  test_case=$launcher
  out=$(mktemp -d "$work/out.XXXXXX")
  cd "$work/elsewhere"
  run "$launcher" "$PICX_SAMPLE" "$out"
  cd - >/dev/null
  expect_status 0
  expect_text "$stdout" "图片资源已经提取到$out/Img1"
  if ((status == 0)); then expect_sample_pictures "$PICX_SAMPLE" "$out/Img1"; fi
done

finish "picx_${PICX_VERSION}_i386.deb: control fields, lintian, files as cmake --install makes them; the unpacked picx extracts the sample"
