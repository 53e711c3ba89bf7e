#!/usr/bin/env bash
# Many files at once: picx on every file of a folder in one command, against
# the shell loop that runs picx once per file, all measured in the same run
# with a warm page cache, the commands taking turns:
#   loop   for each file: picx FILE OUT/<file>   (one start, one Img1 each)
#   -j 1   picx -j 1 FOLDER OUT                  (one process, file after file)
#   picx   picx FOLDER OUT                       (a worker per processor)
# Every run is checked: for each file, the batch's folder for it holds exactly
# what the loop's run on that file alone wrote, byte for byte, and a file
# without pictures has no folder. The target: the batch in at most a third of
# the loop's time.
#
#   bench/batch.sh                 the installed Wine's i386 DLLs and programs
#   BATCH_DIR=/some/folder REPS=5 bench/batch.sh
# Environment:
#   PICX_BUILD       picx (build/linux)
#   PICX_BENCH_WORK  scratch space (/tmp/picx-bench)
#   BATCH_DIR        the folder to read (default: Wine's i386-windows folder)
#   REPS             runs of each command (3)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
picx=${PICX_BUILD:-$root/build/linux}/picx
work=${PICX_BENCH_WORK:-/tmp/picx-bench}/batch
reps=${REPS:-3}
die() { echo "bench: $*" >&2; exit 1; }
[[ -x $picx ]] || die "build picx first (make build): no $picx"

dir=${BATCH_DIR:-}
if [[ -z $dir ]]; then
  for d in /usr/lib/i386-linux-gnu/wine/i386-windows /usr/lib/wine/i386-windows; do
    if [[ -d $d ]]; then dir=$d; break; fi
  done
fi
[[ -n $dir && -d $dir ]] || die "no folder to read: set BATCH_DIR (Wine's i386-windows folder is not installed)"
mapfile -t files < <(find "$dir" -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort)
((${#files[@]} > 0)) || die "$dir holds no file"
# A folder below the given one would get a folder of its own in the batch;
# the loop here reads the files straight inside it only.
[[ -z $(find "$dir" -mindepth 1 -maxdepth 1 ! -type f -print -quit) ]] || die "$dir holds more than files"
name=$(basename "$dir")
rm -rf "$work" && mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cat "${files[@]/#/$dir/}" > /dev/null  # warm the page cache

run_loop() {
  local out=$1 f
  for f in "${files[@]}"; do
    mkdir -p "$out/$f"
    "$picx" "$dir/$f" "$out/$f" > /dev/null 2>&1 || die "picx failed on $dir/$f"
  done
}

# check OUT: the batch in OUT wrote for each file what the loop did.
check() {
  local out=$1/Img1/$name f
  for f in "${files[@]}"; do
    if [[ -z $(ls -A "$work/loop/$f/Img1") ]]; then
      [[ ! -e $out/$f ]] || die "$1: a folder for $f, which has no pictures"
    else
      diff -r "$work/loop/$f/Img1" "$out/$f" > /dev/null || die "$1: the pictures of $f differ from a run on it alone"
    fi
  done
  local folders
  folders=$(find "$out" -mindepth 1 -maxdepth 1 | wc -l)
  ((folders == $(find "$work/loop" -mindepth 2 -maxdepth 2 -name Img1 ! -empty | wc -l))) || die "$1: folders for files the loop gave none"
}

declare -A times=()
for ((r = 1; r <= reps; ++r)); do
  for t in loop j1 picx; do
    out=$work/$t-run
    [[ $t == loop && $r == 1 ]] && out=$work/loop  # what the batches are checked against
    rm -rf "$out" && mkdir -p "$out"
    start=$EPOCHREALTIME
    case $t in
      loop) run_loop "$out" ;;
      j1) "$picx" -j 1 "$dir" "$out" > /dev/null 2> "$work/stderr" || die "picx -j 1 failed: $(tail -n 2 "$work/stderr")" ;;
      picx) "$picx" "$dir" "$out" > /dev/null 2> "$work/stderr" || die "picx failed: $(tail -n 2 "$work/stderr")" ;;
    esac
    times[$t]+="$(awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.3f", e - s }') "
    [[ $t == loop ]] || check "$out"
    [[ $out == "$work/loop" ]] || rm -rf "$out"
  done
done

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
loop=$(median <<< "${times[loop]}") j1=$(median <<< "${times[j1]}") all=$(median <<< "${times[picx]}")
pictures=$(find "$work/loop" -type f | wc -l)
with=$(find "$work/loop" -mindepth 2 -maxdepth 2 -name Img1 ! -empty | wc -l)
target=$(awk -v a="$all" -v l="$loop" 'BEGIN { print (a <= l / 3 ? "met" : "MISSED") }')
echo "Many files at once: $dir, ${#files[@]} files ($with with pictures, $pictures pictures); $reps runs each, medians, $(nproc) processors"
echo
echo "| command | seconds | against the loop |"
echo "|---|---:|---:|"
echo "| loop of picx FILE FOLDER | $loop | 1.00 |"
echo "| picx -j 1 FOLDER OUT | $j1 | $(awk -v a="$j1" -v l="$loop" 'BEGIN { printf "%.2f", a / l }') |"
echo "| picx FOLDER OUT | $all | $(awk -v a="$all" -v l="$loop" 'BEGIN { printf "%.2f", a / l }') |"
echo
echo "Target, the batch in at most a third of the loop's time: $target"
