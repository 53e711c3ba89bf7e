#!/usr/bin/env bash
# picx's cost per picture written, beside its floor: a file with COUNT small
# PNGs and a file of the same size with none are each run REPS times (taking
# turns); the difference of the medians over COUNT is what one picture costs
# picx. bench/write_floor.c writes as many files of that size the plainest way
# (create, write, close) and the way picx makes a picture appear whole
# (O_TMPFILE, then linkat).
#
#   bench/per_picture.sh          COUNT=20000 SIZE=256 REPS=7
# Environment: PICX_BUILD (default build/linux), PICX_BENCH_WORK (default
# /tmp/picx-bench), COUNT, SIZE (bytes per picture), REPS.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${PICX_BUILD:-$(dirname "$here")/build/linux}
work=${PICX_BENCH_WORK:-/tmp/picx-bench}
count=${COUNT:-20000} size=${SIZE:-256} reps=${REPS:-7}
picx=$build/picx
[[ -x $picx ]] || { echo "bench: build picx first (make build): no $picx" >&2; exit 1; }
mkdir -p "$work"
# One benchmark at a time in a work folder (see run.sh): a second would write
# the picture files over while picx reads them.
exec 9>> "$work/.lock"
flock -n 9 || { echo "bench: another benchmark is using $work (wait for it, or set PICX_BENCH_WORK to another folder)" >&2; exit 1; }
floor=$work/write_floor
if [[ ! -x $floor || $here/write_floor.c -nt $floor ]]; then
  cc -O2 -m32 -o "$floor" "$here/write_floor.c" 2>/dev/null || cc -O2 -o "$floor" "$here/write_floor.c"
fi

# A PNG as the pass sees one: the signature, then chunks that chain to an
# IEND (IHDR, one IDAT that fills the size, IEND; 57 bytes besides the IDAT's
# data); the filler file has the same length and no mark.
with=$work/pictures-$count-$size.exe without=$work/no-pictures-$count-$size.exe
python3 - "$with" "$without" "$count" "$size" <<'PY'
import sys, zlib
with_path, without_path, count, size = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
def chunk(kind, data):
    # Real CRCs: the pass checks IEND's (the same in every PNG)
    return len(data).to_bytes(4, 'big') + kind + data + zlib.crc32(kind + data).to_bytes(4, 'big')
ihdr = (1).to_bytes(4, 'big') * 2 + bytes([8, 2, 0, 0, 0])
picture = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', b'p' * (size - 57)) + chunk(b'IEND', b'')
content = b'MZ' + b'..'.join([picture] * count)
open(with_path, 'wb').write(content)
open(without_path, 'wb').write(b'MZ' + b'.' * (len(content) - 2))
PY

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
declare -A seconds
for _ in $(seq 1 "$reps"); do
  for kind in with without create unnamed; do
    out=$(mktemp -d "$work/out-XXXXXX")
    case $kind in
      with | without)
        file=$with; [[ $kind == without ]] && file=$without
        start=$EPOCHREALTIME
        "$picx" "$file" "$out" > /dev/null
        end=$EPOCHREALTIME
        t=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", e - s }')
        if [[ $kind == with ]]; then
          written=$(ls "$out/Img1" | wc -l)
          ((written == count)) || { echo "bench: picx wrote $written of $count pictures" >&2; exit 1; }
        fi ;;
      *) t=$("$floor" "$kind" "$out" "$count" "$size") ;;
    esac
    seconds[$kind]+="$t "
    rm -rf "$out"
  done
done
for kind in with without create unnamed; do
  seconds[$kind]=$(tr ' ' '\n' <<<"${seconds[$kind]}" | grep . | median)
done
us() { awk -v t="$1" -v n="$count" 'BEGIN { printf "%.1f", t * 1e6 / n }'; }
picx_cost=$(awk -v a="${seconds[with]}" -v b="${seconds[without]}" 'BEGIN { printf "%.6f", a - b }')
echo "| per picture ($count pictures of $size bytes, median of $reps) | µs |"
echo "|---|---:|"
echo "| picx (run with them - run without) | $(us "$picx_cost") |"
echo "| create, write, close | $(us "${seconds[create]}") |"
echo "| O_TMPFILE, write, linkat, close | $(us "${seconds[unnamed]}") |"
