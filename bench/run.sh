#!/usr/bin/env bash
# picx's time and peak memory on each file beside its floor, foremost and its
# own listing, all measured in the same run on the same files with a warm
# page cache, the commands taking turns. Each is run twice over: for PNG and
# BMP alone (picx --formats png,bmp, what picx wrote before it knew other
# formats) and for every format (picx's default, the resource step included):
#   scan      bench/mark_scan.cpp: one pass over the file for every chosen
#             format's mark, with picx's own rules (platform/pictures)
#   writes    bench/write_loop.c writing the pictures scan lists with a plain
#             loop of create, write, close; scan + writes is the floor
#   picx      picx [--formats png,bmp] FILE DIR, every picture written
#   list      picx [--formats png,bmp] --list FILE: the same passes, nothing written
#   json      picx [--formats png,bmp] --json FILE > /dev/null: the same list as
#             JSON Lines
#   foremost  Debian's foremost (-t png,bmp, or png,bmp,gif,jpg), a carver
#   picx.exe  the Windows build under Wine (PNG and BMP), beside write_loop.exe
#             under Wine, each less Wine's start-up (write_loop.exe with
#             nothing to write)
# Every picx run is checked: the names it wrote against scan's list (and, for
# the sample files, that list against picx-sample's manifest), and the first
# run's every file byte for byte against the input; the listing's rows too,
# and those of the JSON listing (one more run, untimed, its output kept).
#
#   bench/run.sh                      every row (about 25 minutes here, 12 of them the million pictures)
#   REPS=3 SIZES="1 64" DENSE=0 WINE=0 EMOJI=0 MANY=0 BIG=0 WINDOWS=0 bench/run.sh
# Environment:
#   PICX_BUILD      picx and picx-sample (build/linux)
#   PICX_WIN_BUILD  picx.exe (build/win32)
#   PICX_BENCH_WORK the files, kept between runs (/tmp/picx-bench; 2.9 GB)
#   REPS            runs of each command (5)
#   SIZES           sample files, in MiB ("1 64 512")
#   DENSE           1: the 512 MiB file with 13,400 pictures
#   WINE            1: the installed Wine's DLLs, joined
#   EMOJI           1: NotoColorEmoji.ttf (Debian's fonts-noto-color-emoji)
#   PICTURES        1: a tar of the picture files of three Debian packages
#                   (GIF, JPEG, ICO, CUR, WebP, ICNS, PNG)
#   MANY            1: the 256 MiB file with 100,000 pictures
#   MILLION         1: the 1 GiB file with 1,000,000 pictures (PNG and BMP
#                   alone, no foremost: see MILLION_REPS)
#   MILLION_REPS    runs of each command on that file (2: writing its pictures
#                   and removing them take two minutes a command here)
#   ICONS           1: a tar of the picture files of an icon theme, another
#                   icon theme and two packages of test images, made at each
#                   run from the packages (kept in the work folder)
#   BIG             1: the 1 GiB file with 4,096 pictures
#   WINDOWS         1: picx.exe under Wine too, on the rows it can take
#   WINDOWS_REPS    runs under Wine (3; once for a file of over 10,000 pictures)
#   ALL             1: the columns for every format too
#   PHASES          1: one more run under perf, timing picx's passes
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=${PICX_BUILD:-$root/build/linux}
win_build=${PICX_WIN_BUILD:-$root/build/win32}
work=${PICX_BENCH_WORK:-/tmp/picx-bench}
reps=${REPS:-5}
# shellcheck disable=SC2206  # a list of words
sizes=(${SIZES-1 64 512})
with_dense=${DENSE:-1} with_wine=${WINE:-1} with_emoji=${EMOJI:-1} with_many=${MANY:-1} with_big=${BIG:-1}
with_pictures=${PICTURES:-1} with_all=${ALL:-1} with_million=${MILLION:-1} million_reps=${MILLION_REPS:-2}
with_icons=${ICONS:-1}
with_windows=${WINDOWS:-1} windows_reps=${WINDOWS_REPS:-3} with_phases=${PHASES:-1}
started=$EPOCHREALTIME
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

picx=$build/picx
sample_tool=$build/picx-sample
die() { echo "bench: $*" >&2; exit 1; }
note() { echo "bench: $*" >&2; }
[[ -x $picx && -x $sample_tool ]] || die "build picx first (make build): no $picx or $sample_tool"
command -v foremost > /dev/null || die "foremost is missing (make deps installs it)"
gnu_time=/usr/bin/time
"$gnu_time" -f '%M' true > /dev/null 2>&1 || die "GNU time (/usr/bin/time, Debian package 'time') is missing: it measures peak memory"
mkdir -p "$work"
# One benchmark at a time in a work folder: its files (the lists, the times,
# each command's output) are every run's, and a second run's clean-up would
# remove the first one's pictures while its picx writes them: picx rightly
# says each was written, and the check then finds fewer in Img1.
exec 9>> "$work/.lock"
flock -n 9 || die "another benchmark is using $work (wait for it, or set PICX_BENCH_WORK to another folder)"
if [[ $with_phases == 1 ]] && ! perf stat -e raw_syscalls:sys_enter true > /dev/null 2>&1; then
  note "perf cannot trace system calls here (Debian package linux-perf, as root): picx's passes are not timed"
  with_phases=0
fi

# --- the floor's programs ---------------------------------------------------------
# Built for the machine (64-bit here), the fastest plain way: picx, a 32-bit
# program, is held to what the machine can do, not to what 32-bit code can.
# mark_scan is compiled with picx's picture rules, so that the floor's rules
# and picx's are one and the same code.
floor_build="cc -O2 ($(cc -dumpmachine))"
scan_sources=("$here/mark_scan.cpp" "$root"/platform/pictures/*.cpp "$root"/platform/pictures/*.h "$root"/format/bytes.h)
for source in "${scan_sources[@]}"; do
  if [[ ! -x $work/mark_scan || $source -nt $work/mark_scan ]]; then
    c++ -O2 -std=c++17 -I"$root" -o "$work/mark_scan" "$here/mark_scan.cpp" "$root"/platform/pictures/*.cpp -lz || die "cannot build mark_scan"
    break
  fi
done
if [[ ! -x $work/write_loop || $here/write_loop.c -nt $work/write_loop ]]; then
  cc -O2 -o "$work/write_loop" "$here/write_loop.c" || die "cannot build write_loop"
fi
scan=$work/mark_scan write_loop=$work/write_loop

# --- the formats ---------------------------------------------------------------------
# Two sets: PNG and BMP (picx --formats png,bmp), and every format (picx's
# default). mark_scan's counts name its formats: "bytes N png_marks K png P ...".
"$picx" --help 2>&1 | grep -q -- --formats || die "this picx has no --formats option"
: > "$work/empty"
all_formats=$("$scan" "$work/empty" | awk '{ for (i = 3; i < NF; i += 4) printf "%s%s", (i > 3 ? "," : ""), $(i + 2) }')
[[ -n $all_formats ]] || die "mark_scan names no format"
# foremost's types for a set of formats (it has none for the others)
foremost_types() {
  tr ',' '\n' <<< "$1" | awk '
    { t = $1 == "jpeg" ? "jpg" : $1 }
    t == "png" || t == "bmp" || t == "gif" || t == "jpg" { printf "%s%s", (n++ ? "," : ""), t }'
}
base_formats=(--formats png,bmp)
# Every picture format and the resource step: picx's default but for the
# containers, whose members no floor here unpacks (bench/containers.sh
# measures them against inflating).
every_formats=(--formats "$("$picx" --help 2>&1 | awk '/--formats LIST/ { f = 1; next } f && /^  -/ { f = 0 } f' | tr -d ' \n' | sed 's/,containers//')")
[[ ${every_formats[1]} == png,bmp,* ]] || die "cannot read picx's formats from its --help"
foremost_base=$(foremost_types png,bmp) foremost_all=$(foremost_types "$all_formats")

if [[ $with_windows == 1 ]]; then
  if [[ ! -f $win_build/picx.exe ]] || ! command -v wine > /dev/null || ! command -v i686-w64-mingw32-gcc > /dev/null; then
    note "no $win_build/picx.exe, Wine or mingw-w64: the Windows build is left out"
    with_windows=0
  else
    write_loop_exe=$work/write_loop.exe
    if [[ ! -f $write_loop_exe || $here/write_loop.c -nt $write_loop_exe ]]; then
      i686-w64-mingw32-gcc -O2 -o "$write_loop_exe" "$here/write_loop.c"
    fi
  fi
fi

# --- the rows -------------------------------------------------------------------------
# The scratch folder: each command's output while it is checked, and the files
# made afresh at each run (files/); this run's own, so that its clean-up
# never touches what is not.
scratch=$(mktemp -d "$work/out.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
inputs=()
# reps_of: a row's runs of each command where they are not $reps; lean_of:
# why a row is measured for PNG and BMP alone, without foremost and perf.
declare -A label_of manifest_of make_of no_windows_of reps_of lean_of
# sample LABEL NAME NO_WINDOWS_REASON PICX_SAMPLE_OPTIONS...: a row whose file
# picx-sample makes (again when the tool or the options changed).
sample() {
  local label=$1 file=$work/$2 reason=$3
  shift 3
  inputs+=("$file")
  label_of[$file]=$label
  manifest_of[$file]=$file.txt
  make_of[$file]="$*"
  [[ -n $reason ]] && no_windows_of[$file]=$reason
  return 0
}
for mib in "${sizes[@]}"; do
  case $mib in
    1) count=6 ;;
    64) count=100 ;;
    *) count=400 ;;
  esac
  sample "sample $mib MiB" "sample-${mib}M.exe" "" --size "${mib}M" --seed "$mib" --pngs "$count" --bmps "$count"
done
[[ $with_dense == 1 ]] && sample "dense 512 MiB" dense-512M.exe "" --size 512M --seed 5120 --pngs 6700 --bmps 6700
[[ $with_many == 1 ]] && sample "256 MiB, 100,000 pictures" many-256M.exe \
  "Wine creates n files in a folder in time that grows with n squared: hours here" \
  --size 256M --seed 2560 --pngs 50000 --bmps 50000 --largest-side 32
[[ $with_big == 1 ]] && sample "1 GiB, 4,096 pictures" big-1G.exe "larger than picx.exe can read under Wine (0.9 GB)" \
  --size 1G --seed 1024 --pngs 2048 --bmps 2048
# A million pictures of 0.65 KB on average, 0.37 KB of filler between them.
# Each command that writes them takes about 35 s, and removing its 1,000,000
# files about 90 s more (ext4 here): the row's commands run MILLION_REPS
# times, PNG and BMP alone (the file holds nothing else), without foremost
# and the run under perf.
if [[ $with_million == 1 ]]; then
  sample "1 GiB, 1,000,000 pictures" million-1G.exe "Wine creates n files in a folder in time that grows with n squared" \
    --size 1G --seed 10000 --pngs 500000 --bmps 500000 --largest-side 32
  reps_of[$work/million-1G.exe]=$million_reps
  lean_of[$work/million-1G.exe]="writing and removing its pictures take two minutes a command"
fi
if [[ $with_wine == 1 ]]; then
  wine_dir=
  for d in /usr/lib/i386-linux-gnu/wine/i386-windows /usr/lib/wine/i386-windows /usr/lib/x86_64-linux-gnu/wine/i386-windows; do
    if compgen -G "$d/*.dll" > /dev/null; then wine_dir=$d; break; fi
  done
  if [[ -z $wine_dir ]]; then
    note "no Wine DLLs found; leaving them out"
  else
    file=$work/wine-dlls.bin
    dlls=("$wine_dir"/*.dll)  # the glob sorts, so the join is the same every time
    if [[ ! -s $file || $file -ot $wine_dir ]]; then
      note "joining ${#dlls[@]} DLLs of $wine_dir"
      cat "${dlls[@]}" > "$file"
    fi
    inputs+=("$file")
    label_of[$file]="Wine's ${#dlls[@]} DLLs"
  fi
fi
# leave_out LABEL REASON: a row that cannot be measured; the tables end with
# a line for it.
left_out=()
leave_out() { note "leaving $1 out: $2"; left_out+=("$1: $2"); }
# fetched FILE LABEL MAKE PACKAGE...: a row whose file is made once (and kept
# in the work folder) from Debian packages: they are downloaded and unpacked
# into $work/debs-<file's name>/root, MAKE (a function, in that folder) makes
# FILE, and FILE.version says which packages it came from. Left out, with a
# note, when they cannot be had.
fetched() {
  local file=$1 label=$2 make=$3 debs
  shift 3
  debs=$work/debs-$(basename "$file")
  if [[ ! -s $file ]]; then
    note "fetching $*"
    rm -rf "$debs" && mkdir -p "$debs/root"
    if (cd "$debs" && apt-get download "$@" > log 2>&1 && for deb in *.deb; do dpkg-deb -x "$deb" root || exit 1; done &&
      cd root && "$make" "$file"); then
      for deb in "$debs"/*.deb; do dpkg-deb -W --showformat='${Package} ${Version}' "$deb"; echo; done | paste -sd, > "$file.version"
    else
      rm -f "$file"
      leave_out "$label" "cannot fetch $* (see $debs/log)"
    fi
    rm -rf "$debs/root"
  fi
  if [[ -s $file ]]; then
    inputs+=("$file")
    label_of[$file]=$label
  fi
}
emoji_font() { cp usr/share/fonts/truetype/noto/NotoColorEmoji.ttf "$1"; }
# Every picture file of the packages, in one tar, in name order, so that the
# file is the same every time.
picture_files() {
  find . -type f | grep -iE '\.(png|bmp|gif|jpe?g|ico|cur|webp|ani|icns)$' | LC_ALL=C sort |
    tar --create --file "$1" --no-recursion --owner=0 --group=0 --numeric-owner --mtime=@0 --files-from -
}
[[ $with_emoji == 1 ]] && fetched "$work/NotoColorEmoji.ttf" NotoColorEmoji.ttf emoji_font fonts-noto-color-emoji
# Pictures of other formats stored whole, as real programs ship them:
# Lazarus's sources (GIFs, ICOs, CURs, ICNSs, JPEGs), GNOME's backgrounds
# (WebPs) and Tk (GIFs).
[[ $with_pictures == 1 ]] &&
  fetched "$work/debian-pictures.tar" "pictures of 3 Debian packages" picture_files lazarus-src-2.2 gnome-backgrounds libtk8.6
# unpacked FILE LABEL PACKAGE...: a row whose file is made afresh at each run
# in $scratch/files from Debian packages: the packages are downloaded once
# into $work/debs-<file's name> (a rerun needs no network; a package is
# fetched again only when no .deb of it is there), unpacked, and every
# picture file of them is put in one plain tar (picture_files). FILE.version
# in the work folder says which packages it came from. Left out, with a note,
# when the packages cannot be had.
unpacked() {
  local file=$scratch/files/$1 label=$2 debs=$work/debs-$1 package missing=()
  shift 2
  mkdir -p "$debs" "$scratch/files"
  for package in "$@"; do
    compgen -G "$debs/${package}_*.deb" > /dev/null || missing+=("$package")
  done
  if ((${#missing[@]} > 0)); then
    note "fetching ${missing[*]}"
    if ! (cd "$debs" && apt-get download "${missing[@]}" > log 2>&1); then
      leave_out "$label" "cannot fetch ${missing[*]} (see $debs/log)"
      return 0
    fi
  fi
  local tree=$scratch/files/tree-$1 deb versions=()
  rm -rf "$tree" && mkdir -p "$tree"
  for package in "$@"; do
    for deb in "$debs/${package}"_*.deb; do
      dpkg-deb -x "$deb" "$tree" || { leave_out "$label" "cannot unpack $deb"; rm -rf "$tree"; return 0; }
      versions+=("$(dpkg-deb -W --showformat='${Package} ${Version}' "$deb")")
    done
  done
  (IFS=,; echo "${versions[*]}") > "$work/$1.version"
  (cd "$tree" && picture_files "$file") || { leave_out "$label" "cannot make $file"; rm -rf "$tree" "$file"; return 0; }
  rm -rf "$tree"
  inputs+=("$file")
  label_of[$file]=$label
}
# Pictures as desktops ship them: two icon themes (thousands of small PNGs),
# ImageMagick's documentation (JPEGs, GIFs, ICOs, PNGs) and wxWidgets'
# examples (BMPs, ICOs, CURs, ANIs, GIFs, JPEGs).
[[ $with_icons == 1 ]] &&
  unpacked icons-and-test-images.tar "icons and test images of 4 Debian packages" \
    adwaita-icon-theme oxygen-icon-theme imagemagick-6-doc wx3.2-examples
((${#inputs[@]} > 0)) || die "no file to measure"

# The files still to make, and room for the largest file's pictures beside
# them (one command's output at a time) and 512 MiB to spare.
to_make=0 largest=0
for file in "${inputs[@]}"; do
  [[ -n ${make_of[$file]:-} ]] || continue
  bytes=$(awk -v s="$(sed 's/.*--size \([^ ]*\).*/\1/' <<< "${make_of[$file]}")" 'BEGIN {
    n = s + 0; u = substr(s, length(s)); printf "%.0f", n * (u == "K" ? 1024 : u == "M" ? 1048576 : u == "G" ? 1073741824 : 1) }')
  # its pictures take a block of 4 KiB each at least
  out=$(awk '{ for (i = 1; i < NF; ++i) if ($i == "--pngs" || $i == "--bmps") n += $(i + 1) } END { printf "%.0f", n * 4096 }' <<< "${make_of[$file]}")
  ((bytes + out > largest)) && largest=$((bytes + out))
  if [[ ! -s $file || $sample_tool -nt $file || $(cat "$file.options" 2> /dev/null) != "${make_of[$file]}" ]]; then
    to_make=$((to_make + bytes))
  fi
done
for file in "${inputs[@]}"; do
  bytes=$(stat -c %s "$file" 2> /dev/null || echo 0)
  ((bytes > largest)) && largest=$bytes
done
avail=$(df -B1 --output=avail "$work" | tail -n 1)
need=$((to_make + largest + (512 << 20)))
((avail >= need)) || die "$work has $((avail >> 20)) MiB free; these rows need $((need >> 20)) MiB (set PICX_BENCH_WORK, or leave rows out)"
for file in "${inputs[@]}"; do
  [[ -n ${make_of[$file]:-} ]] || continue
  if [[ ! -s $file || $sample_tool -nt $file || $(cat "$file.options" 2> /dev/null) != "${make_of[$file]}" ]]; then
    note "writing $file"
    # shellcheck disable=SC2086  # the options are words
    "$sample_tool" ${make_of[$file]} --manifest "$file.txt" "$file"
    echo "${make_of[$file]}" > "$file.options"
  fi
done

if [[ $with_windows == 1 ]]; then
  source "$root/scripts/wine-env.sh"
  wine_env_start --no-display 9>&-  # the wineserver, which may outlive this run, holds no lock
fi

# --- measuring ---------------------------------------------------------------------------
[[ $with_windows == 1 ]] && trap 'rm -rf "$scratch"; wine_env_stop' EXIT

# measure NAME FILE: runs the command once; appends "seconds peak_kib" to
# $work/times.NAME and leaves any output in $scratch/NAME. picx failing (its
# exit status other than 0) is noted in failed[FILE,NAME] with its reason;
# any other command failing ends the benchmark.
measure() {
  local name=$1 file=$2
  local out=$scratch/$name
  rm -rf "$out"
  local -a cmd
  case $name in
    scan) cmd=("$scan" "${base_formats[@]}" "$file") ;;
    picx) mkdir -p "$out"; cmd=("$picx" "${base_formats[@]}" "$file" "$out") ;;
    list) cmd=("$picx" "${base_formats[@]}" --list "$file") ;;
    json) cmd=("$picx" "${base_formats[@]}" --json "$file") ;;
    foremost) cmd=(foremost -Q -t "$foremost_base" -i "$file" -o "$out") ;;
    writes) mkdir -p "$out"; cmd=("$write_loop" "$work/list" "$file" "$out") ;;
    scan-all) cmd=("$scan" "$file") ;;
    picx-all) mkdir -p "$out"; cmd=("$picx" "${every_formats[@]}" "$file" "$out") ;;
    list-all) cmd=("$picx" "${every_formats[@]}" --list "$file") ;;
    json-all) cmd=("$picx" "${every_formats[@]}" --json "$file") ;;
    foremost-all) cmd=(foremost -Q -t "$foremost_all" -i "$file" -o "$out") ;;
    writes-all) mkdir -p "$out"; cmd=("$write_loop" "$work/list-all" "$file" "$out") ;;
    picx.exe) mkdir -p "$out"; cmd=(wine "$win_build/picx.exe" "${base_formats[@]}" "$(wine_path "$file")" "$(wine_path "$out")") ;;
    writes.exe) mkdir -p "$out"; cmd=(wine "$write_loop_exe" "$(wine_path "$work/list")" "$(wine_path "$file")" "$(wine_path "$out")") ;;
    wine-start) cmd=(wine "$write_loop_exe" "$(wine_path "$work/empty")" "$(wine_path "$file")" "$(wine_path "$scratch")") ;;
  esac
  local stdout=$work/stdout.$name
  [[ $name == json* ]] && stdout=/dev/null
  local start=$EPOCHREALTIME status=0
  "$gnu_time" -f '%M' -o "$work/peak" "${cmd[@]}" > "$stdout" 2> "$work/stderr.$name" || status=$?
  local end=$EPOCHREALTIME
  echo "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", e - s }') $(tail -n 1 "$work/peak")" >> "$work/times.$name"
  ((status == 0)) && return 0
  [[ $name == picx* || $name == list* || $name == json* ]] || die "$name failed on $file: $(tail -n 3 "$work/stderr.$name")"
  # The reason: picx's first line of English (the program's own message comes first).
  [[ -n ${failed[$file,$name]:-} ]] ||
    failed[$file,$name]="exit $status: $(LC_ALL=C grep -av $'[\x80-\xff]' "$work/stderr.$name" | head -n 1 | sed "s|$file|FILE|g")"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# json_rows FILE: picx --json's objects as scan's rows, "name offset length".
json_rows() {
  python3 -c '
import json, sys
for line in open(sys.argv[1], encoding="utf-8", errors="surrogateescape"):
    row = json.loads(line)
    print(row["name"], row["offset"], row["length"])' "$1"
}

# list_of NAME: the scan list a command's pictures are checked against.
list_of() { [[ $1 == *-all ]] && echo "$work/list-all" || echo "$work/list"; }

# check_picx FILE NAME [bytes]: the pictures in $scratch/NAME/Img1 are exactly
# those of scan's list, by name; with "bytes", each holds its stretch of the
# input. Prints "written/expected". (No row's file has a resource table with
# pictures, so the default run's resource step must write nothing.)
check_picx() {
  local file=$1 name=$2 mode=${3:-names} dir=$scratch/$2/Img1 list
  local expected written
  list=$(list_of "$name")
  expected=$(wc -l < "$list")
  written=$(find "$dir" -type f 2> /dev/null | wc -l)
  if ! diff -q <(cut -d' ' -f1 "$list" | sort) <(ls "$dir" 2> /dev/null | sort) > /dev/null; then
    die "$file: $name wrote $written pictures, other than the $expected of $list"
  fi
  if [[ $mode == bytes ]]; then
    "$write_loop" --compare "$list" "$file" "$dir" > /dev/null || die "$file: $name wrote other bytes"
  fi
  echo "$written/$expected"
}

declare -A result=() checked=() checked_exe=() foremost_found=() phases=() failed=()
all_tools=(scan writes picx list json foremost)
[[ $with_all == 1 ]] && all_tools+=(scan-all writes-all picx-all list-all json-all foremost-all)
for file in "${inputs[@]}"; do
  tools=("${all_tools[@]}") file_reps=${reps_of[$file]:-$reps}
  [[ -n ${lean_of[$file]:-} ]] && tools=(scan writes picx list json)
  file_windows_reps=0 windows_tools=()
  if [[ $with_windows == 1 && -z ${no_windows_of[$file]:-} ]]; then
    windows_tools=(wine-start picx.exe writes.exe)
    file_windows_reps=$windows_reps
  fi
  cat "$file" > /dev/null; cat "$file" > /dev/null  # warm the page cache
  "$scan" "${base_formats[@]}" --list "$file" 2> /dev/null | sort -k2,2n > "$work/list"
  "$scan" --list "$file" 2> /dev/null | sort -k2,2n > "$work/list-all"
  if ((file_windows_reps > 1 && $(wc -l < "$work/list") > 10000)); then file_windows_reps=1; fi
  note "${label_of[$file]}: $file_reps runs of ${tools[*]}; $file_windows_reps of ${windows_tools[*]:-no Windows build}"
  if [[ -n ${manifest_of[$file]:-} ]]; then
    # The manifest lists "offset kind length"; scan lists "name offset length".
    diff -q <(awk '$1 ~ /\.(png|bmp)$/ { print $2, substr($1, length($1) - 2), $3 }' "$work/list") "${manifest_of[$file]}" > /dev/null ||
      die "$file: mark_scan's PNGs and BMPs differ from the manifest"
  fi
  # Wine's first start of a program after a while is much slower than the
  # rest (its DLLs are found and mapped afresh): both start once untimed.
  if ((file_windows_reps > 0)); then
    wine "$write_loop_exe" "$(wine_path "$work/empty")" "$(wine_path "$file")" "$(wine_path "$work")" > /dev/null 2>&1
    wine "$win_build/picx.exe" --version > /dev/null 2>&1
  fi
  rm -f "$work"/times.*
  for ((r = 1; r <= file_reps || r <= file_windows_reps; ++r)); do
    run_tools=()
    ((r <= file_reps)) && run_tools+=("${tools[@]}")
    ((r <= file_windows_reps)) && run_tools+=("${windows_tools[@]}")
    for t in "${run_tools[@]}"; do
      measure "$t" "$file"
      if [[ -n ${failed[$file,$t]:-} ]]; then
        # Whatever it wrote before it stopped, by name.
        if ((r == 1)) && [[ $t != list* && $t != json* ]]; then
          check=$(find "$scratch/$t/Img1" -type f 2> /dev/null | wc -l)/$(wc -l < "$(list_of "$t")")
          [[ $t == picx.exe ]] && checked_exe[$file]=$check || checked[$file,$t]=$check
        fi
        rm -rf "${scratch:?}/$t"
        continue
      fi
      case $t in
        picx | picx-all | picx.exe)
          grep -q "Img1" "$work/stdout.$t" || die "$t did not finish on $file: $(cat "$work/stdout.$t")"
          if ((r == 1)); then
            check=$(check_picx "$file" "$t" bytes) || exit 1
            [[ $t == picx.exe ]] && checked_exe[$file]=$check || checked[$file,$t]=$check
          else
            check_picx "$file" "$t" > /dev/null || exit 1
          fi ;;
        list | list-all)
          if ((r == 1)) && ! diff -q <(awk '{ print $1, $2, $4 }' "$work/stdout.$t" | sort) <(sort "$(list_of "$t")") > /dev/null; then
            die "$file: picx --list differs from mark_scan's list (see $work/stdout.$t, $(list_of "$t"))"
          fi ;;
        json | json-all)
          # The timed runs write to /dev/null; one more, untimed, is checked.
          if ((r == 1)); then
            formats=("${base_formats[@]}")
            [[ $t == json-all ]] && formats=("${every_formats[@]}")
            "$picx" "${formats[@]}" --json "$file" > "$work/json.$t" 2> /dev/null || die "$file: picx --json failed on its second run"
            json_rows "$work/json.$t" | sort | diff -q - <(sort "$(list_of "$t")") > /dev/null ||
              die "$file: picx --json differs from mark_scan's list (see $work/json.$t, $(list_of "$t"))"
            rm -f "$work/json.$t"
          fi ;;
        foremost | foremost-all)
          if ((r == 1)); then foremost_found[$file,$t]=$(find "$scratch/$t" -type f ! -name audit.txt | wc -l); fi ;;
      esac
      rm -rf "${scratch:?}/$t"
    done
  done
  for t in "${tools[@]}" "${windows_tools[@]}"; do
    [[ -s $work/times.$t ]] || continue
    result[$file,$t]="$(cut -d' ' -f1 "$work/times.$t" | median) $(cut -d' ' -f2 "$work/times.$t" | median)"
  done

  # One more run, under perf, recording picx's system calls that open a file,
  # map one and end the process (i386 numbers: picx is a 32-bit program; the
  # kernel's tracepoint, so the run is hardly slower). A pass begins where the
  # whole file is mapped after an open (the passes open the file each; a split
  # maps it whole again without one): from the first mapping (the loader's)
  # to the first pass, then from each pass to the next, the last until the
  # process ends.
  if [[ $with_phases == 1 && -z ${lean_of[$file]:-} ]]; then
    rm -rf "$scratch/picx" "$work/perf.data"; mkdir -p "$scratch/picx"
    phases[$file]="- | - | -"
    # (picx's exit status is perf's: a failing run's passes show too)
    perf record -q -o "$work/perf.data" -e raw_syscalls:sys_enter --filter 'id == 5 || id == 192 || id == 252 || id == 295' \
      -- "$picx" "${base_formats[@]}" "$file" "$scratch/picx" > /dev/null 2> "$work/perf.log" || true
    if [[ -s $work/perf.data ]]; then
      phases[$file]=$(perf script -i "$work/perf.data" -F time,trace 2> /dev/null | awk -v size="$(printf '%x' "$(stat -c %s "$file")")" '
        function hex(s, i, n) { for (i = 1; i <= length(s); ++i) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1; return n }
        { time = $1 + 0; call = $3; gsub(/[(),]/, " "); if (first == "") first = time }
        call == 5 || call == 295 { opened = 1 }
        # mmap2(address, length, protection, flags, fd, page offset): the whole file, not anonymous
        call == 192 && $5 == size && $9 == "0" && int(hex($7) / 32) % 2 == 0 && opened { pass[++n] = time; opened = 0 }
        call == 252 { end = time }
        END {
          if (n == 0 || end == "") { print "- | - | -"; exit }
          printf "%.3f |", pass[1] - first
          for (i = 1; i <= n; ++i) printf " %.3f", (i < n ? pass[i + 1] : end) - pass[i]
          printf " | %d", n
        }')
    fi
    rm -rf "$scratch/picx" "$work/perf.data"
  fi
done

# --- the tables -----------------------------------------------------------------------------
missed=() judged=0 missed_count=0
# verdict NAME VALUE LIMIT less|more LABEL: adds "NAME: met" or "NAME: MISSED"
# to targets (and a line to missed).
verdict() {
  local name=$1 value=$2 limit=$3 way=$4 label=$5
  [[ -n $targets ]] && targets+="; "
  judged=$((judged + 1))
  if awk -v v="$value" -v l="$limit" -v w="$way" 'BEGIN { exit !(w == "less" ? v <= l : v > l) }'; then
    targets+="$name: met"
  else
    missed+=("$label: $name ($value against $limit)")
    missed_count=$((missed_count + 1))
    targets+="$name: MISSED"
  fi
}
calc() { awk -v a="$2" -v b="$3" "BEGIN { printf \"%.${4:-2}f\", $1 }"; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
# row_times FILE SUFFIX: the medians of a row's commands for one set of
# formats ("" PNG and BMP, "-all" every format), and the floor they make.
row_times() {
  read -r scan_s _ <<< "${result[$1,scan$2]}"
  read -r writes_s _ <<< "${result[$1,writes$2]}"
  read -r picx_s picx_k <<< "${result[$1,picx$2]}"
  read -r list_s _ <<< "${result[$1,list$2]}"
  read -r json_s _ <<< "${result[$1,json$2]}"
  foremost_s=-
  [[ -n ${result[$1,foremost$2]:-} ]] && read -r foremost_s _ <<< "${result[$1,foremost$2]}"
  floor=$(calc 'a + b' "$scan_s" "$writes_s" 3)
}
# listing_cells FILE SUFFIX NAME LABEL [judge]: list_cell and vs_scan for a
# listing (list or json) against the scan; with "judge", its target too.
listing_cells() {
  local seconds
  read -r seconds _ <<< "${result[$1,$3$2]}"
  if [[ -n ${failed[$1,$3$2]:-} ]]; then
    list_cell=failed vs_scan=-
    if [[ ${5:-} == judge ]]; then
      targets+="; picx --$3 fails"
      missed+=("$4: picx --$3 fails (${failed[$1,$3$2]})")
      judged=$((judged + 1)) missed_count=$((missed_count + 1))
    fi
  else
    list_cell=$(calc a "$seconds" 0 3) vs_scan=$(calc 'a / b' "$seconds" "$scan_s")
    [[ ${5:-} == judge ]] && verdict "$3 ≤1.2x scan" "$vs_scan" 1.2 less "$4"
  fi
  return 0
}
# reps_note: the rows measured other than $reps times, for a caption.
reps_note() {
  local file text=
  for file in "${inputs[@]}"; do
    [[ -n ${reps_of[$file]:-} ]] && text+="; ${label_of[$file]}: median of ${reps_of[$file]}"
  done
  echo "$text"
}
# table_head CAPTION HEADER RULE: a table's caption, and its first two lines
# after an empty one.
table_head() { printf '%s\n\n%s\n%s\n' "$1" "$2" "$3"; }
{
  table_head "Linux, PNG and BMP (picx --formats png,bmp), seconds (median of $reps$(reps_note)); floor = scan + writes; peak: the resident set's, GNU time's %M; picx --json to /dev/null." \
    "| file | MiB | pictures written / expected | scan | writes | floor | picx | picx / floor | foremost (found) | foremost / picx | picx peak MiB | peak / file | peak − file MiB | picx --list | list / scan | picx --json | json / scan | targets |" \
    "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"
  for file in "${inputs[@]}"; do
    bytes=$(stat -c %s "$file")
    row_times "$file" ""
    label=${label_of[$file]}
    targets=
    if [[ -n ${failed[$file,picx]:-} ]]; then
      picx_cell=failed vs_floor=- vs_foremost=- peak=- x_file=- over_file=-
      targets="picx fails (${failed[$file,picx]})"
      missed+=("$label: picx fails (${failed[$file,picx]}): its three targets")
      judged=$((judged + 3)) missed_count=$((missed_count + 3))
    else
      picx_cell=$(calc a "$picx_s" 0 3) peak=$(mib "$picx_k")
      vs_floor=$(calc 'a / b' "$picx_s" "$floor")
      x_file=$(calc 'a * 1024 / b' "$picx_k" "$bytes")
      over_file=$(calc '(a * 1024 - b) / 1048576' "$picx_k" "$bytes" 1)
      verdict '≤1.2x floor' "$vs_floor" 1.2 less "$label"
      vs_foremost=-
      if [[ $foremost_s != - ]]; then
        vs_foremost=$(calc 'a / b' "$foremost_s" "$picx_s")
        verdict 'beats foremost' "$vs_foremost" 1 more "$label"
      fi
      verdict '≤ file + 64 MiB' "$over_file" 64 less "$label"
    fi
    foremost_cell=-
    [[ $foremost_s != - ]] && foremost_cell="$(calc a "$foremost_s" 0 3) (${foremost_found[$file,foremost]})"
    listing_cells "$file" "" list "$label" judge
    list_cells="$list_cell | $vs_scan"
    listing_cells "$file" "" json "$label" judge
    printf '| %s | %s | %s | %.3f | %.3f | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' \
      "$label" "$(mib $((bytes / 1024)))" "${checked[$file,picx]}" "$scan_s" "$writes_s" "$floor" "$picx_cell" "$vs_floor" \
      "$foremost_cell" "$vs_foremost" "$peak" "$x_file" "$over_file" "$list_cells" "$list_cell" \
      "$vs_scan" "$targets"
  done
  if [[ $with_all == 1 ]]; then
    echo
    table_head "Every format (picx's default: the passes of all nine formats, then the resource step), seconds (median of $reps); the floor is scan + writes for every format's marks, the resource step left out of it (no row's file has a resource table with pictures). The target, ≤1.5x the floor, is judged on the dense file and the DLLs; \"against PNG and BMP alone\" is picx's time here over its time with --formats png,bmp." \
      "| file | pictures written / expected | scan | writes | floor | picx | picx / floor | foremost (found) | foremost / picx | picx peak MiB | peak − file MiB | picx --list | list / scan | picx --json | json / scan | against PNG and BMP alone | target |" \
      "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"
    for file in "${inputs[@]}"; do
      [[ -z ${lean_of[$file]:-} ]] || continue
      bytes=$(stat -c %s "$file")
      read -r base_s _ <<< "${result[$file,picx]}"
      row_times "$file" -all
      label=${label_of[$file]}
      targets=
      if [[ -n ${failed[$file,picx-all]:-} ]]; then
        picx_cell=failed vs_floor=- vs_foremost=- peak=- over_file=- vs_base=-
        targets="picx fails (${failed[$file,picx-all]})"
        case $label in dense* | Wine*)
          missed+=("$label, every format: picx fails (${failed[$file,picx-all]})")
          judged=$((judged + 1)) missed_count=$((missed_count + 1)) ;;
        esac
      else
        picx_cell=$(calc a "$picx_s" 0 3) peak=$(mib "$picx_k")
        vs_floor=$(calc 'a / b' "$picx_s" "$floor")
        vs_foremost=$(calc 'a / b' "$foremost_s" "$picx_s")
        over_file=$(calc '(a * 1024 - b) / 1048576' "$picx_k" "$bytes" 1)
        vs_base=-
        [[ -z ${failed[$file,picx]:-} ]] && vs_base=$(calc 'a / b' "$picx_s" "$base_s")
        case $label in dense* | Wine*) verdict '≤1.5x floor' "$vs_floor" 1.5 less "$label, every format" ;; esac
        # On executables every format's marks cost the most (the ICO and CUR
        # marks among their 0x01s and 0x02s): held to PNG and BMP's time too.
        [[ $label == Wine* && $vs_base != - ]] && verdict '≤1.5x PNG and BMP' "$vs_base" 1.5 less "$label, every format"
      fi
      listing_cells "$file" -all list "$label"
      list_cells="$list_cell | $vs_scan"
      listing_cells "$file" -all json "$label"
      printf '| %s | %s | %.3f | %.3f | %s | %s | %s | %.3f (%s) | %s | %s | %s | %s | %s | %s | %s | %s |\n' \
        "$label" "${checked[$file,picx-all]}" "$scan_s" "$writes_s" "$floor" "$picx_cell" "$vs_floor" \
        "$foremost_s" "${foremost_found[$file,foremost-all]}" "$vs_foremost" "$peak" "$over_file" "$list_cells" \
        "$list_cell" "$vs_scan" "$vs_base" "$targets"
    done
    for file in "${inputs[@]}"; do
      [[ -n ${lean_of[$file]:-} ]] && echo && echo "PNG and BMP alone, without foremost: ${label_of[$file]} (${lean_of[$file]})."
    done
  fi
  if [[ $with_windows == 1 ]]; then
    echo
    table_head "Under Wine, seconds (median of $windows_reps, once for a file of over 10,000 pictures): Wine's start-up (write_loop.exe writing nothing) is taken off writes.exe and picx.exe; the floor is scan + writes.exe." \
      "| file | pictures written / expected | Wine start-up | writes.exe | floor | picx.exe | picx.exe / floor | picx.exe peak MiB (− file) | target |" \
      "|---|---:|---:|---:|---:|---:|---:|---:|---|"
    for file in "${inputs[@]}"; do
      [[ -z ${no_windows_of[$file]:-} ]] || continue
      bytes=$(stat -c %s "$file")
      read -r scan_s _ <<< "${result[$file,scan]}"
      read -r start_s _ <<< "${result[$file,wine-start]}"
      read -r wwrites_s _ <<< "${result[$file,writes.exe]}"
      read -r exe_s exe_k <<< "${result[$file,picx.exe]}"
      wwrites=$(calc 'a - b' "$wwrites_s" "$start_s" 3)
      wfloor=$(calc 'a + b' "$scan_s" "$wwrites" 3)
      targets=
      if [[ -n ${failed[$file,picx.exe]:-} ]]; then
        exe=failed exe_vs=- exe_peak=-
        targets="picx.exe fails (${failed[$file,picx.exe]})"
        missed+=("${label_of[$file]} under Wine: picx.exe fails (${failed[$file,picx.exe]})")
        judged=$((judged + 1)) missed_count=$((missed_count + 1))
      else
        exe=$(calc 'a - b' "$exe_s" "$start_s" 3)
        exe_vs=$(calc 'a / b' "$exe" "$wfloor")
        exe_peak="$(mib "$exe_k") ($(calc '(a * 1024 - b) / 1048576' "$exe_k" "$bytes" 1))"
        verdict '≤1.3x floor' "$exe_vs" 1.3 less "${label_of[$file]} under Wine"
      fi
      echo "| ${label_of[$file]} | ${checked_exe[$file]} | $(calc a "$start_s" 0 3) | $wwrites | $wfloor | $exe | $exe_vs | $exe_peak | $targets |"
    done
    for file in "${inputs[@]}"; do
      [[ -n ${no_windows_of[$file]:-} ]] && echo && echo "Not under Wine: ${label_of[$file]} (${no_windows_of[$file]})."
    done
  fi
  if ((${#phases[@]} > 0)); then
    echo
    table_head "picx's passes (one more run, its system calls recorded by perf; seconds): start-up until the first pass maps the file, each pass until the next (the last until the process has ended)." \
      "| file | start-up | passes | how many |" \
      "|---|---:|---|---:|"
    for file in "${inputs[@]}"; do
      [[ -n ${phases[$file]:-} ]] && echo "| ${label_of[$file]} | ${phases[$file]} |"
    done
  fi
  if ((${#left_out[@]} > 0)); then
    echo
    for m in "${left_out[@]}"; do echo "Left out: $m."; done
  fi
  echo
  if ((${#missed[@]} == 0)); then
    echo "Every target met."
  else
    echo "Targets missed: $missed_count of $judged."
    echo
    for m in "${missed[@]}"; do echo "- $m"; done
  fi
  echo
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'); $(uname -srm); $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) CPUs," \
    "$(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo) RAM; load average $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after;" \
    "$("$picx" --version) ($(git -C "$root" rev-parse --short HEAD 2> /dev/null || echo '?')); formats png,bmp and $all_formats; floor built with $floor_build;" \
    "foremost $(foremost -V 2>&1 | head -n 1) -t $foremost_base and $foremost_all; $(cat "$work"/*.version 2> /dev/null | paste -sd, -);" \
    "$(awk -v s="$started" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.0f", (e - s) / 60 }') minutes."
} | tee "$work/results.md"
