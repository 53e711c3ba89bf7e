#!/usr/bin/env bash
# What a picture costs in system calls: on a file of many small pictures the
# calls are what the run's time is made of, and a plain create, write, close
# is three. picx's way (an unnamed file, the write, linkat, a share of one
# close_range and of the file's stamp read every 32 pictures at most) must
# stay near that: a call more per picture costs a tenth of the time.
#
# Counted with strace, as the difference between a file with pictures and a
# file of the same size with none, over the pictures. Then the same run with
# few file handles left, where the put-off closes must make room; then a tar
# whose members take turns between folders.
# Usage: picture_calls_test.sh PICX PICX_SAMPLE
source "$(dirname "$0")/../testlib.sh"
picx=$1 sample=$2
command -v strace > /dev/null || skip "no strace"
strace -f -qq -o /dev/null true 2> /dev/null || skip "strace cannot trace here"

count=2000
"$sample" --size 2M --seed 77 --pngs $((count / 2)) --bmps $((count / 2)) --largest-side 16 "$work/with.exe" > /dev/null
"$sample" --size 2M --seed 77 --pngs 0 --bmps 0 "$work/without.exe" > /dev/null

# calls FILE OUT: the system calls of picx --formats png,bmp FILE OUT, every
# process and every mode counted.
calls() {
  mkdir "$2"
  strace -f -qq -c -o "$work/calls.txt" "$picx" --formats png,bmp "$1" "$2" > /dev/null 2> "$work/run.err" ||
    fail "picx failed on $1: $(cat "$work/run.err")"
  awk '$NF == "total" { n += $4 } END { print n + 0 }' "$work/calls.txt"
}

test_case="calls per picture"
with=$(calls "$work/with.exe" "$work/out-with")
without=$(calls "$work/without.exe" "$work/out-without")
written=$(find "$work/out-with/Img1" -type f | wc -l)
[[ $written == "$count" ]] || fail "$written pictures written, not $count"
per_picture=$(awk -v a="$with" -v b="$without" -v n="$count" 'BEGIN { printf "%.2f", (a - b) / n }')
# Three, the closes' share (1/32) and at worst a stamp reading each.
awk -v p="$per_picture" 'BEGIN { exit !(p <= 4.1) }' ||
  fail "$per_picture system calls per picture ($with with the pictures, $without without)"

# Twelve handles: the standard streams, the folders, the file and its view
# leave a few for pictures, fewer than the closes put off.
test_case="few file handles"
mkdir "$work/out-few"
run bash -c 'ulimit -n 12 && exec "$@"' - "$picx" --formats png,bmp "$work/with.exe" "$work/out-few"
expect_status 0
written=$(find "$work/out-few/Img1" -type f | wc -l)
[[ $written == "$count" ]] || fail "$written pictures written, not $count"
expect_same "$work/out-with/Img1" "$work/out-few/Img1"

# A tar whose members take turns between two folders (a/x/1.svg, b/x/1.svg,
# a/x/2.svg, ...), as a package's tar of two icon sets does: each picture
# must still cost its three calls, not the folders below a/ and b/ made and
# opened again at every turn, and each must land in its own folder.
# interleaved_tar OUT KIND: 400 members, SVGs or text of the same sizes.
interleaved_tar() {
  python3 - "$1" "$2" <<'PY'
import io, sys, tarfile
out, kind = sys.argv[1], sys.argv[2]
with tarfile.open(out, "w", format=tarfile.USTAR_FORMAT) as t:
    for i in range(200):
        for top in ("a", "b"):
            name = "%s/x/%d.svg" % (top, i)
            if kind == "svg":
                data = ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="1"><title>%s</title></svg>' % (i + 1, name)).encode()
            else:
                data = ("plain text, no picture: %s %s" % (name, "." * 50)).encode()
            info = tarfile.TarInfo(name)
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
PY
}
test_case="calls per picture in a tar that takes turns between folders"
count=400
interleaved_tar "$work/with.tar" svg
interleaved_tar "$work/without.tar" text
calls_of() {
  mkdir "$2"
  strace -f -qq -c -o "$work/calls.txt" "$picx" "$1" "$2" > /dev/null 2> "$work/run.err" ||
    fail "picx failed on $1: $(cat "$work/run.err")"
  awk '$NF == "total" { n += $4 } END { print n + 0 }' "$work/calls.txt"
}
with=$(calls_of "$work/with.tar" "$work/tar-with")
without=$(calls_of "$work/without.tar" "$work/tar-without")
mkdir "$work/unpacked"
tar -xf "$work/with.tar" -C "$work/unpacked"
expect_same "$work/unpacked" "$work/tar-with/Img1" "the tar's members and the pictures written"
per_picture=$(awk -v a="$with" -v b="$without" -v n="$count" 'BEGIN { printf "%.2f", (a - b) / n }')
awk -v p="$per_picture" 'BEGIN { exit !(p <= 4.1) }' ||
  fail "$per_picture system calls per picture ($with with the pictures, $without without)"

finish "three system calls per picture and a share, in a tar that takes turns between folders too; few handles left cost none"
