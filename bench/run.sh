#!/usr/bin/env bash
# picx's throughput and peak memory beside three references, all measured in
# the same run on the same files with a warm page cache:
#   cat       reading the file (cat FILE > /dev/null)
#   scan      bench/mark_scan.c: one pass over the file for both marks
#   foremost  Debian's foremost -t png,bmp, a carver that writes what it finds
#   floor     scan plus bench/write_loop.c writing the same pictures with a
#             plain loop of create, write, close: what no extractor can beat
#   picx.exe  the Windows build under Wine, beside write_loop.exe under Wine,
#             each less Wine's start-up (write_loop.exe with nothing to write)
# and picx --list, which runs picx's passes writing nothing (its rows are
# checked against mark_scan's list too).
# The files: sample files of 1, 64 and 512 MiB from picx-sample (pictures at
# random offsets in executable-like filler), a dense 512 MiB sample with
# 13,400 pictures, and every Windows DLL of the installed Wine joined into
# one file. Each command runs REPS times, the
# commands taking turns; the table gives the median time and the median peak
# resident memory. Every picx run's pictures are checked: their names against
# mark_scan's list, and for the samples that list against the manifest, and
# the first run's every file byte for byte against the input.
#
#   bench/run.sh              the whole table (about two minutes)
#   REPS=3 SIZES="1 64" WINE=0 bench/run.sh
# Environment: PICX_BUILD (default build/linux), PICX_BENCH_WORK (default
# /tmp/picx-bench; needs about 2.5 GB), REPS (5), SIZES (MiB, "1 64 512"),
# DENSE (1: include the dense sample), WINE (1: include the joined DLLs),
# PHASES (1: time picx's phases with strace), WINDOWS (1: the Windows build
# from PICX_WIN_BUILD, default build/win32, under Wine), WINDOWS_REPS (3;
# the dense file, whose two Windows runs take minutes under Wine, runs once).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=${PICX_BUILD:-$root/build/linux}
work=${PICX_BENCH_WORK:-/tmp/picx-bench}
reps=${REPS:-5}
sizes=(${SIZES:-1 64 512})
with_wine=${WINE:-1}
with_phases=${PHASES:-1}
with_dense=${DENSE:-1}
with_windows=${WINDOWS:-1}
windows_reps=${WINDOWS_REPS:-3}
win_build=${PICX_WIN_BUILD:-$root/build/win32}

picx=$build/picx
sample_tool=$build/picx-sample
die() { echo "bench: $*" >&2; exit 1; }
[[ -x $picx && -x $sample_tool ]] || die "build picx first (make build): no $picx or $sample_tool"
command -v foremost >/dev/null || die "foremost is missing (make deps installs it)"
gnu_time=/usr/bin/time
if ! "$gnu_time" -f '%M' true >/dev/null 2>&1; then
  echo "bench: GNU time (/usr/bin/time, Debian package 'time') is missing: peak memory is not measured" >&2
  gnu_time=
fi
mkdir -p "$work"

# --- the scan program ---------------------------------------------------------
# Built 32-bit like picx when the compiler can, so both run on the same C library.
scan=$work/mark_scan
if [[ ! -x $scan || $here/mark_scan.c -nt $scan ]]; then
  cc -O2 -m32 -o "$scan" "$here/mark_scan.c" 2>/dev/null || cc -O2 -o "$scan" "$here/mark_scan.c"
fi

# The floor's writing loop, for Linux and (with mingw-w64) for Windows.
write_loop=$work/write_loop
if [[ ! -x $write_loop || $here/write_loop.c -nt $write_loop ]]; then
  cc -O2 -m32 -o "$write_loop" "$here/write_loop.c" 2>/dev/null || cc -O2 -o "$write_loop" "$here/write_loop.c"
fi
if [[ $with_windows == 1 ]]; then
  if [[ ! -f $win_build/picx.exe ]] || ! command -v wine > /dev/null || ! command -v i686-w64-mingw32-gcc > /dev/null; then
    echo "bench: no $win_build/picx.exe, Wine or mingw-w64: the Windows build is left out" >&2
    with_windows=0
  else
    write_loop_exe=$work/write_loop.exe
    if [[ ! -f $write_loop_exe || $here/write_loop.c -nt $write_loop_exe ]]; then
      i686-w64-mingw32-gcc -O2 -o "$write_loop_exe" "$here/write_loop.c"
    fi
    source "$root/scripts/wine-env.sh"
    wine_env_start --no-display
    : > "$work/nothing"
  fi
fi

# --- the files ----------------------------------------------------------------
inputs=()   # paths
declare -A manifest_of label_of
for mib in "${sizes[@]}"; do
  case $mib in
    1) pngs=6 bmps=6 ;;
    64) pngs=100 bmps=100 ;;
    *) pngs=400 bmps=400 ;;
  esac
  file=$work/sample-${mib}M.exe
  # Same options, same bytes: a file is made again only when the tool changed.
  if [[ ! -s $file || ! -s $file.txt || $sample_tool -nt $file ]]; then
    echo "bench: writing $file" >&2
    "$sample_tool" --size "${mib}M" --seed "$mib" --pngs "$pngs" --bmps "$bmps" --manifest "$file.txt" "$file"
  fi
  inputs+=("$file")
  manifest_of[$file]=$file.txt
  label_of[$file]="sample ${mib} MiB"
done
if [[ $with_dense == 1 ]]; then
  file=$work/dense-512M.exe
  if [[ ! -s $file || ! -s $file.txt || $sample_tool -nt $file ]]; then
    echo "bench: writing $file" >&2
    "$sample_tool" --size 512M --seed 5120 --pngs 6700 --bmps 6700 --manifest "$file.txt" "$file"
  fi
  inputs+=("$file")
  manifest_of[$file]=$file.txt
  label_of[$file]="dense 512 MiB"
fi
if [[ $with_wine == 1 ]]; then
  wine_dir=
  for d in /usr/lib/i386-linux-gnu/wine/i386-windows /usr/lib/wine/i386-windows /usr/lib/x86_64-linux-gnu/wine/i386-windows; do
    if compgen -G "$d/*.dll" >/dev/null; then wine_dir=$d; break; fi
  done
  if [[ -z $wine_dir ]]; then
    echo "bench: no Wine DLLs found; leaving them out" >&2
  else
    file=$work/wine-dlls.bin
    dlls=("$wine_dir"/*.dll)  # the glob sorts, so the join is the same every time
    if [[ ! -s $file || $file -ot $wine_dir ]]; then
      echo "bench: joining ${#dlls[@]} DLLs of $wine_dir" >&2
      cat "${dlls[@]}" > "$file"
    fi
    inputs+=("$file")
    label_of[$file]="Wine's ${#dlls[@]} DLLs"
  fi
fi

# --- measuring ----------------------------------------------------------------
scratch=$work/out
rm -rf "$scratch"
if [[ $with_windows == 1 ]]; then
  trap 'rm -rf "$scratch"; wine_env_stop' EXIT
else
  trap 'rm -rf "$scratch"' EXIT
fi

# measure NAME FILE: runs the command once; appends "seconds peak_kib" to
# $work/times.NAME and leaves any output in $scratch/NAME.
measure() {
  local name=$1 file=$2
  local out=$scratch/$name
  rm -rf "$out"
  local -a cmd
  case $name in
    cat) cmd=(sh -c 'exec cat "$1" > /dev/null' cat "$file") ;;
    scan) cmd=("$scan" "$file") ;;
    picx) mkdir -p "$out"; cmd=("$picx" "$file" "$out") ;;
    list) cmd=("$picx" --list "$file") ;;
    foremost) cmd=(foremost -Q -t png,bmp -i "$file" -o "$out") ;;
    writes) mkdir -p "$out"; cmd=("$write_loop" "$work/list" "$file" "$out") ;;
    picx.exe) mkdir -p "$out"; cmd=(wine "$win_build/picx.exe" "$(wine_path "$file")" "$(wine_path "$out")") ;;
    writes.exe) mkdir -p "$out"; cmd=(wine "$write_loop_exe" "$(wine_path "$work/list")" "$(wine_path "$file")" "$(wine_path "$out")") ;;
    wine-start) cmd=(wine "$write_loop_exe" "$(wine_path "$work/nothing")" "$(wine_path "$file")" "$(wine_path "$scratch")") ;;
  esac
  local start=$EPOCHREALTIME peak=0
  if [[ -n $gnu_time ]]; then
    "$gnu_time" -f '%M' -o "$work/peak" "${cmd[@]}" > "$work/stdout.$name" 2> "$work/stderr.$name"
    peak=$(tail -n 1 "$work/peak")
  else
    "${cmd[@]}" > "$work/stdout.$name" 2> "$work/stderr.$name"
  fi
  local end=$EPOCHREALTIME
  echo "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", e - s }') $peak" >> "$work/times.$name"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# check FILE: picx's pictures in $scratch/picx/Img1 are exactly those that
# mark_scan lists, and (samples) that list is the manifest. With "bytes", every
# file is compared with its stretch of the input. Prints "written/expected".
check_picx() {
  local file=$1 mode=${2:-names} dir=$scratch/${3:-picx}/Img1
  "$scan" --list "$file" 2> /dev/null | sort -k2,2n > "$work/expected"
  if [[ -n ${manifest_of[$file]:-} ]]; then
    # The manifest lists offset kind length; mark_scan lists name offset length.
    if ! diff -q <(awk '{ k = substr($1, length($1) - 2); print $2, k, $3 }' "$work/expected") "${manifest_of[$file]}" > /dev/null; then
      die "$file: mark_scan's pictures differ from the manifest"
    fi
  fi
  local expected written
  expected=$(wc -l < "$work/expected")
  written=$(find "$dir" -type f 2> /dev/null | wc -l)
  if ! diff -q <(cut -d' ' -f1 "$work/expected" | sort) <(ls "$dir" 2> /dev/null | sort) > /dev/null; then
    die "$file: picx wrote $written pictures, other than the $expected expected (see $work/expected)"
  fi
  if [[ $mode == bytes ]]; then
    local name offset length
    while read -r name offset length; do
      [[ $(stat -c %s "$dir/$name") == "$length" ]] || die "$file: $name has the wrong length"
      dd if="$file" iflag=skip_bytes,count_bytes skip="$offset" count="$length" bs=64K status=none |
        cmp -s - "$dir/$name" || die "$file: $name differs from the input at offset $offset"
    done < "$work/expected"
  fi
  echo "$written/$expected"
}

declare -A phases=()  # [file] = "start-up png bmp"
tools=(cat scan picx list foremost writes)
windows_tools=()
[[ $with_windows == 1 ]] && windows_tools=(wine-start picx.exe writes.exe)
declare -A result   # [file,tool] = "seconds peak_kib"
declare -A checked foremost_found checked_exe
for file in "${inputs[@]}"; do
  file_windows_reps=$windows_reps
  [[ ${label_of[$file]} == dense* ]] && file_windows_reps=1
  echo "bench: ${label_of[$file]}: $reps runs of ${tools[*]}; $file_windows_reps of ${windows_tools[*]:-no Windows build}" >&2
  cat "$file" > /dev/null; cat "$file" > /dev/null  # warm the page cache
  "$scan" --list "$file" 2> /dev/null > "$work/list"
  # Wine's first start of a program after a while is much slower than the
  # rest (its DLLs are found and mapped afresh): both programs start once
  # untimed, so that no column pays for that.
  if [[ $with_windows == 1 ]]; then
    wine "$write_loop_exe" "$(wine_path "$work/nothing")" "$(wine_path "$file")" "$(wine_path "$work")" > /dev/null 2>&1
    wine "$win_build/picx.exe" --version > /dev/null 2>&1
  fi
  rm -f "$work"/times.*
  for ((r = 1; r <= reps || r <= file_windows_reps; ++r)); do
    run_tools=()
    ((r <= reps)) && run_tools+=("${tools[@]}")
    ((r <= file_windows_reps)) && run_tools+=("${windows_tools[@]}")
    for t in "${run_tools[@]}"; do
      measure "$t" "$file"
      if [[ $t == picx.exe ]]; then
        grep -q "Img1" "$work/stdout.picx.exe" || die "picx.exe did not finish on $file: $(cat "$work/stdout.picx.exe")"
        checked_exe[$file]=$(check_picx "$file" names picx.exe) || exit 1
      fi
      if [[ $t == picx ]]; then
        grep -q "Img1" "$work/stdout.picx" || die "picx did not finish on $file: $(cat "$work/stdout.picx")"
        if ((r == 1)); then checked[$file]=$(check_picx "$file" bytes) || exit 1; else check_picx "$file" > /dev/null; fi
      fi
      if [[ $t == list && $r == 1 ]] &&
        ! diff -q <(awk '{ print $1, $2, $4 }' "$work/stdout.list" | sort) <(sort "$work/expected") > /dev/null; then
        die "$file: picx --list differs from mark_scan's list (see $work/stdout.list, $work/expected)"
      fi
      if [[ $t == foremost && $r == 1 ]]; then
        foremost_found[$file]=$(find "$scratch/foremost" -type f \( -name '*.png' -o -name '*.bmp' \) | wc -l)
      fi
      rm -rf "$scratch/$t"
    done
  done
  for t in "${tools[@]}" "${windows_tools[@]}"; do
    result[$file,$t]="$(cut -d' ' -f1 "$work/times.$t" | median) $(cut -d' ' -f2 "$work/times.$t" | median)"
  done
done

# --- picx's phases --------------------------------------------------------------
# One extra run under strace (only open and exit traced): start-up until the
# PNG pass opens the file, the PNG pass until the BMP pass opens it, the BMP
# pass until the process has ended.
if [[ $with_phases == 1 ]] && command -v strace > /dev/null; then
  for file in "${inputs[@]}"; do
    rm -rf "$scratch/picx"; mkdir -p "$scratch/picx"
    start=$EPOCHREALTIME
    strace -ttt -e trace=openat -o "$work/strace" "$picx" "$file" "$scratch/picx" > /dev/null 2>&1
    phases[$file]=$(awk -v start="$start" -v f="\"$file\"" '
      index($0, f) && /openat/ { open[++n] = $1 }
      /\+\+\+ exited/ { end = $1 }
      END { printf "%.3f %.3f %.3f", open[1] - start, open[2] - open[1], end - open[2] }' "$work/strace")
  done
fi

# --- the table ------------------------------------------------------------------
mbps() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.0f", b / 1e6 / s }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
{
  echo "| file | size | pictures written / expected | cat MB/s | scan MB/s | picx MB/s | picx --list MB/s | foremost MB/s (found) | picx peak MiB (x file) | scan peak MiB | foremost peak MiB | picx / foremost | scan / picx | targets |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"
  for file in "${inputs[@]}"; do
    bytes=$(stat -c %s "$file")
    declare -A tp pk
    for t in "${tools[@]}"; do
      read -r s k <<< "${result[$file,$t]}"
      tp[$t]=$(mbps "$bytes" "$s")
      pk[$t]=$k
    done
    vs_foremost=$(awk -v a="${tp[picx]}" -v b="${tp[foremost]}" 'BEGIN { printf "%.2f", a / b }')
    vs_scan=$(awk -v a="${tp[scan]}" -v b="${tp[picx]}" 'BEGIN { printf "%.2f", a / b }')
    x_file=$(awk -v k="${pk[picx]}" -v b="$bytes" 'BEGIN { printf "%.2f", k * 1024 / b }')
    targets="-"
    if ((bytes >= 64 << 20)); then
      met=()
      [[ ${checked[$file]%/*} == "${checked[$file]#*/}" ]] && met+=("all written: met") || met+=("all written: MISSED")
      awk -v r="$vs_foremost" 'BEGIN { exit !(r >= 5) }' && met+=(">=5x foremost: met") || met+=(">=5x foremost: MISSED")
      awk -v r="$vs_scan" 'BEGIN { exit !(r <= 3.5) }' && met+=("<=3.5x scan: met") || met+=("<=3.5x scan: MISSED")
      if [[ ${pk[picx]} == 0 ]]; then met+=("memory: not measured")
      else awk -v r="$x_file" 'BEGIN { exit !(r <= 2.2) }' && met+=("<=2.2x memory: met") || met+=("<=2.2x memory: MISSED"); fi
      targets=$(IFS=';'; echo "${met[*]}" | sed 's/;/; /g')
    fi
    echo "| ${label_of[$file]} | $(mib $((bytes / 1024))) MiB | ${checked[$file]} | ${tp[cat]} | ${tp[scan]} | ${tp[picx]} | ${tp[list]} | ${tp[foremost]} (${foremost_found[$file]}) | $(mib "${pk[picx]}") ($x_file) | $(mib "${pk[scan]}") | $(mib "${pk[foremost]}") | $vs_foremost | $vs_scan | $targets |"
  done
  if ((${#phases[@]} > 0)); then
    echo
    echo "picx's phases (one run under strace, seconds): start-up, PNG pass (read, split, write), BMP pass and exit"
    echo
    echo "| file | start-up | PNG pass | BMP pass + exit |"
    echo "|---|---:|---:|---:|"
    for file in "${inputs[@]}"; do
      [[ -n ${phases[$file]:-} ]] || continue
      read -r a b c <<< "${phases[$file]}"
      echo "| ${label_of[$file]} | $a | $b | $c |"
    done
  fi
  echo
  echo "The floor and the Windows build, in seconds: the floor is scan + writes (bench/write_loop.c); under Wine, Wine's start-up (write_loop.exe with nothing to write) is taken off writes.exe and picx.exe."
  echo
  echo "| file | pictures | scan | writes | floor | picx | picx / floor | picx peak (x file) | Wine start-up | writes.exe | floor under Wine | picx.exe | picx.exe / floor | picx.exe peak (x file) | targets |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"
  # calc EXPRESSION a b: the expression of a and b, to three places.
  calc() { awk -v a="$2" -v b="$3" "BEGIN { printf \"%.3f\", $1 }"; }
  # target WHAT RATIO LIMIT: adds "WHAT: met" or "WHAT: MISSED" to met.
  target() { awk -v r="$2" -v l="$3" 'BEGIN { exit !(r <= l) }' && met+=("$1: met") || met+=("$1: MISSED"); }
  # figures SECONDS PEAK_KIB WRITES_SECONDS: the floor, the run over the
  # floor, and the peak over the file's size.
  figures() {
    local floor
    floor=$(calc 'a + b' "$scan_s" "$3")
    echo "$floor $(calc 'a / b' "$1" "$floor") $(calc 'a * 1024 / b' "$2" "$bytes")"
  }
  for file in "${inputs[@]}"; do
    bytes=$(stat -c %s "$file")
    read -r scan_s _ <<< "${result[$file,scan]}"
    read -r writes_s _ <<< "${result[$file,writes]}"
    read -r picx_s picx_k <<< "${result[$file,picx]}"
    read -r floor vs_floor x_file <<< "$(figures "$picx_s" "$picx_k" "$writes_s")"
    met=()
    target "<=1.3x floor" "$vs_floor" 1.3
    target "<=1.2x memory" "$x_file" 1.2
    win="- | - | - | - | - | -"
    if [[ $with_windows == 1 ]]; then
      read -r start_s _ <<< "${result[$file,wine-start]}"
      read -r wwrites_s _ <<< "${result[$file,writes.exe]}"
      read -r exe_s exe_k <<< "${result[$file,picx.exe]}"
      wwrites=$(calc 'a - b' "$wwrites_s" "$start_s")
      exe=$(calc 'a - b' "$exe_s" "$start_s")
      read -r wfloor exe_vs exe_x <<< "$(figures "$exe" "$exe_k" "$wwrites")"
      target "Wine <=1.3x floor" "$exe_vs" 1.3
      target "Wine <=1.2x memory" "$exe_x" 1.2
      win="$start_s | $wwrites | $wfloor | $exe | $exe_vs | $(mib "$exe_k") ($exe_x)"
    fi
    targets=$(IFS=';'; echo "${met[*]}" | sed 's/;/; /g')
    ((bytes >= 64 << 20)) || targets="-"  # below that a row measures starting processes
    echo "| ${label_of[$file]} | ${checked[$file]} | $scan_s | $writes_s | $floor | $picx_s | $vs_floor | $(mib "$picx_k") ($x_file) | $win | $targets |"
  done
  echo
  echo "$reps runs each ($windows_reps under Wine, the dense file once), median; MB = 10^6 bytes. $(uname -srm); $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) CPUs, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo) RAM; foremost $(foremost -V 2>&1 | head -n 1)."
} | tee "$work/results.md"
