#!/usr/bin/env bash
# Many files at once, in two tables, each measured in the same run with a warm
# page cache, the commands taking turns.
#
# A folder of programs (FOLDER=1): picx on every file of a folder in one
# command, against the shell loop that runs picx once per file:
#   loop   for each file: picx FILE OUT/<file>   (one start, one Img1 each)
#   -j 1   picx -j 1 FOLDER OUT                  (one process, file after file)
#   picx   picx FOLDER OUT                       (a worker per processor)
# Every run is checked: for each file, the batch's folder for it holds exactly
# what the loop's run on that file alone wrote, byte for byte, and a file
# without pictures has no folder. The target: the batch in at most a third of
# the loop's time.
#
# Many small files (SMALL=1): a folder of SMALL_FILES (20,000) files of 3.4 KB
# on average, each holding one picture or two (half of them each), cut from
# one picx-sample file at points in its filler; against the floor of one
# process that reads them:
#   scan    bench/mark_scan.cpp on every file in turn (each opened, mapped,
#           scanned for every format's marks, unmapped, closed)
#   writes  bench/write_loop.c --sources: for each file, its folder made and
#           its pictures written by a plain loop of create, write, close (the
#           file opened once for them); scan + writes is the floor
#   -j 1, -j 2, picx   picx [-j N] FOLDER OUT, every format (picx's default)
#   list    picx --list FOLDER, against the scan
# Every batch's output is checked against the floor's, byte for byte, folder
# by folder. The targets: each batch within 1.2x the floor, and faster with
# more workers.
#
#   bench/batch.sh                 both: the installed Wine's i386 DLLs and
#                                  programs, and the small files
#   BATCH_DIR=/some/folder REPS=5 SMALL=0 bench/batch.sh
# Environment:
#   PICX_BUILD       picx and picx-sample (build/linux)
#   PICX_BENCH_WORK  scratch space (/tmp/picx-bench); the small files are kept
#                    in it, in small-<SMALL_FILES>, between runs
#   BATCH_DIR        the folder to read (default: Wine's i386-windows folder)
#   REPS             runs of each command (3)
#   FOLDER, SMALL    1: the table of the folder of programs, of the small files
#   SMALL_FILES      how many small files (20000)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
picx=${PICX_BUILD:-$root/build/linux}/picx
sample_tool=${PICX_BUILD:-$root/build/linux}/picx-sample
bench_work=${PICX_BENCH_WORK:-/tmp/picx-bench}
work=$bench_work/batch
reps=${REPS:-3}
with_folder=${FOLDER:-1} with_small=${SMALL:-1} small_files=${SMALL_FILES:-20000}
die() { echo "bench: $*" >&2; exit 1; }
note() { echo "bench: $*" >&2; }
[[ -x $picx ]] || die "build picx first (make build): no $picx"
# One benchmark at a time in a work folder (see run.sh): a second would remove
# this one's folder under it.
mkdir -p "$bench_work"
exec 9>> "$bench_work/.lock"
flock -n 9 || die "another benchmark is using $bench_work (wait for it, or set PICX_BENCH_WORK to another folder)"
rm -rf "$work" && mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }


# --- a folder of programs, against the loop --------------------------------------------------
folder_table() {
  local dir=${BATCH_DIR:-} d f t out start name files loop j1 all pictures with target
  dir=${BATCH_DIR:-}
  if [[ -z $dir ]]; then
    for d in /usr/lib/i386-linux-gnu/wine/i386-windows /usr/lib/wine/i386-windows; do
      if [[ -d $d ]]; then dir=$d; break; fi
    done
  fi
  if [[ -z $dir || ! -d $dir ]]; then
    note "no folder to read: set BATCH_DIR (Wine's i386-windows folder is not installed); leaving the folder of programs out"
    return 0
  fi
  mapfile -t files < <(find "$dir" -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort)
  ((${#files[@]} > 0)) || die "$dir holds no file"
  # A folder below the given one would get a folder of its own in the batch;
  # the loop here reads the files straight inside it only.
  [[ -z $(find "$dir" -mindepth 1 -maxdepth 1 ! -type f -print -quit) ]] || die "$dir holds more than files"
  name=$(basename "$dir")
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
}

# --- many small files, against the floor -------------------------------------------------------
# make_small_files FOLDER COUNT: COUNT files of one picture or two, cut from
# one picx-sample file (3 pictures for 2 files, of 0.65 KB on average) at
# points in the filler between them; made again when picx-sample is newer or
# the count changed. The sample screens its filler for chance pictures as a
# whole, and a piece of it holds no mark the whole did not.
make_small_files() {
  local folder=$1 count=$2 options
  options="--size $((count * 3400 / 1024))K --seed $count --pngs $((count * 3 / 4)) --bmps $((count * 3 / 4)) --largest-side 32"
  if [[ -d $folder && $(cat "$folder.options" 2> /dev/null) == "$options" && ! $sample_tool -nt $folder.options ]]; then
    return 0
  fi
  [[ -x $sample_tool ]] || die "build picx first (make build): no $sample_tool"
  note "writing $count files into $folder"
  rm -rf "$folder" "$folder.options" && mkdir -p "$folder"
  # shellcheck disable=SC2086  # the options are words
  "$sample_tool" $options --manifest "$work/small.txt" "$work/small.exe" > /dev/null
  python3 - "$work/small.exe" "$work/small.txt" "$folder" "$count" <<'PY'
import random, sys
sample, manifest, folder, count = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
data = open(sample, 'rb').read()
pictures = [tuple(int(v) for v in (line.split()[0], line.split()[2])) for line in open(manifest)]
# Half the files hold two pictures, half one, in a shuffled order; a file ends
# at a random point of the filler after its last picture.
random.seed(count)
sizes = [2] * (count // 2) + [1] * (count - count // 2)
random.shuffle(sizes)
assert sum(sizes) == len(pictures), (sum(sizes), len(pictures))
start, taken = 0, 0
for n, size in enumerate(sizes):
    taken += size
    last_end = pictures[taken - 1][0] + pictures[taken - 1][1]
    end = len(data) if taken == len(pictures) else random.randint(last_end, pictures[taken][0])
    with open(f"{folder}/small-{n + 1:05d}.exe", 'wb') as out:
        out.write(data[start:end])
    start = end
PY
  rm -f "$work/small.exe" "$work/small.txt"
  echo "$options" > "$folder.options"
}

small_table() {
  local folder=$bench_work/small-$small_files name t out start status peak r
  local scan=$work/mark_scan write_loop=$work/write_loop
  make_small_files "$folder" "$small_files"
  name=$(basename "$folder")
  c++ -O2 -std=c++17 -I"$root" -o "$scan" "$here/mark_scan.cpp" "$root"/platform/pictures/*.cpp -lz || die "cannot build mark_scan"
  cc -O2 -o "$write_loop" "$here/write_loop.c" || die "cannot build write_loop"
  local -a files
  mapfile -t files < <(cd "$(dirname "$folder")" && find "$name" -maxdepth 1 -type f | LC_ALL=C sort)
  cd "$(dirname "$folder")"  # the files by short names: 20,000 of them on one command line
  cat "${files[@]}" > /dev/null  # warm the page cache
  "$scan" --list "${files[@]}" > "$work/small.list" 2> /dev/null
  local expected pictures_in
  expected=$(wc -l < "$work/small.list")
  pictures_in=$(cut -d' ' -f1 "$work/small.list" | uniq | wc -l)
  ((pictures_in == ${#files[@]})) || die "$folder: $pictures_in of its ${#files[@]} files hold a picture"
  declare -A times=() peaks=()
  for ((r = 1; r <= reps; ++r)); do
    for t in scan writes j1 j2 picx list; do
      out=$work/small-$t
      [[ $t == writes && $r == 1 ]] && out=$work/small-floor  # what the batches are checked against
      rm -rf "$out" && mkdir -p "$out"
      local -a cmd
      case $t in
        scan) cmd=("$scan" "${files[@]}") ;;
        writes) cmd=("$write_loop" --sources "$work/small.list" "$out") ;;
        j1) cmd=("$picx" -j 1 "$name" "$out") ;;
        j2) cmd=("$picx" -j 2 "$name" "$out") ;;
        picx) cmd=("$picx" "$name" "$out") ;;
        list) cmd=("$picx" --list "$name") ;;
      esac
      start=$EPOCHREALTIME status=0
      /usr/bin/time -f '%M' -o "$work/peak" "${cmd[@]}" > "$work/stdout" 2> "$work/stderr" || status=$?
      times[$t]+="$(awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.3f", e - s }') "
      ((status == 0)) || die "$t failed on $folder: $(tail -n 2 "$work/stderr")"
      peaks[$t]+="$(tail -n 1 "$work/peak") "
      case $t in
        j1 | j2 | picx) diff -r "$work/small-floor" "$out/Img1/$name" > /dev/null || die "picx ($t) on $folder wrote other than the floor" ;;
        list)
          # rows "name offset hex length format size file": against scan's "file name offset length"
          if ((r == 1)) && ! diff -q <(awk '{ print $NF, $1, $2, $4 }' "$work/stdout" | sort) <(sort "$work/small.list") > /dev/null; then
            die "picx --list on $folder differs from mark_scan's list ($expected pictures)"
          fi ;;
      esac
      [[ $out == "$work/small-floor" ]] || rm -rf "$out"
    done
  done
  cd - > /dev/null
  local -A s=() m=()
  for t in scan writes j1 j2 picx list; do
    s[$t]=$(median <<< "${times[$t]}")
    m[$t]=$(median <<< "${peaks[$t]}" | awk '{ printf "%.1f", $1 / 1024 }')
  done
  local floor
  floor=$(awk -v a="${s[scan]}" -v b="${s[writes]}" 'BEGIN { printf "%.3f", a + b }')
  local targets=() met
  for t in j1 j2 picx; do
    met=$(awk -v a="${s[$t]}" -v f="$floor" 'BEGIN { print (a <= 1.2 * f ? "met" : "MISSED") }')
    targets+=("$t ≤1.2x floor: $met")
  done
  targets+=("-j 2 faster than -j 1: $(awk -v a="${s[j2]}" -v b="${s[j1]}" 'BEGIN { print (a < b ? "met" : "MISSED") }')")
  targets+=("default faster than -j 2: $(awk -v a="${s[picx]}" -v b="${s[j2]}" 'BEGIN { print (a < b ? "met" : "MISSED") }')")
  echo
  echo "Many small files: $folder, ${#files[@]} files of $(du -sb "$folder" | awk -v n="${#files[@]}" '{ printf "%.1f", $1 / n / 1024 }') KiB on average, $expected pictures (every format); $reps runs each, medians, $(nproc) processors; floor = scan + writes, each one process"
  echo
  echo "| command | seconds | against the floor | peak MiB |"
  echo "|---|---:|---:|---:|"
  echo "| scan: mark_scan FILE... | ${s[scan]} | - | ${m[scan]} |"
  echo "| writes: write_loop --sources (a folder a file, create, write, close a picture) | ${s[writes]} | - | ${m[writes]} |"
  echo "| floor | $floor | 1.00 | - |"
  echo "| picx -j 1 FOLDER OUT | ${s[j1]} | $(ratio "${s[j1]}" "$floor") | ${m[j1]} |"
  echo "| picx -j 2 FOLDER OUT | ${s[j2]} | $(ratio "${s[j2]}" "$floor") | ${m[j2]} |"
  echo "| picx FOLDER OUT ($(nproc) workers) | ${s[picx]} | $(ratio "${s[picx]}" "$floor") | ${m[picx]} |"
  echo "| picx --list FOLDER | ${s[list]} | $(ratio "${s[list]}" "${s[scan]}") of the scan | ${m[list]} |"
  echo
  local IFS=';'
  echo "Targets: ${targets[*]}" | sed 's/;/; /g'
}

[[ $with_folder == 1 ]] && folder_table
[[ $with_small == 1 ]] && small_table
exit 0
