#!/usr/bin/env bash
# Several inputs in one command: the layout users and scripts rely on, what
# becomes of files that cannot be read among good ones, links, the output
# folder inside an input, and that many files at once give what one after
# another gives.
#
# picx INPUT... FOLDER writes one FOLDER/Img<n>; each file with pictures gets
# a folder of its own in it (a given file by its name, a file found below a
# given folder by that folder's name and its path below it), holding what a
# run on that file alone writes; files without pictures leave none, and two
# of the same name never share one. The listings cover every file, in input
# order. A name that cannot be read, for any reason, is named, counted and
# ends the run with 1; workers end with picx. Usage:
# batch_test.sh PICX RESOURCE_FIXTURE.DLL [FS_FAULTS.SO]
source "$(dirname "$0")/../testlib.sh"
picx=$1 fixture=$2 faults=${3:-}

mkdir -p "$work/in/sub/deeper" "$work/other" "$work/out"
{ printf 'MZ'; png_picture 'first'; printf 'xx'; png_picture 'second'; } > "$work/in/a.bin"
{ printf 'head'; png_picture 'third'; } > "$work/in/sub/deeper/b.bin"
printf 'no pictures at all' > "$work/in/plain.bin"
png_picture 'other a' > "$work/other/a.bin"
ln -s "$work/in/a.bin" "$work/in/link.bin"
ln -s "$work/other" "$work/in/linked-folder"

# alone FILE: what a run on FILE alone writes, as a folder to compare with.
alone() {
  rm -rf "$work/alone"
  mkdir "$work/alone"
  "$picx" "$1" "$work/alone" > /dev/null 2>&1
  echo "$work/alone/Img1"
}

run_picx "a folder and files of the same name" 0 "$picx" -j 1 "$work/in" "$work/other/a.bin" "$work/in/a.bin" "$work/out"
expect_text "$stdout" "图片资源已经提取到$work/out/Img1"
expect_tree "$work/out/Img1" in in/a.bin in/a.bin/Img_2.png in/a.bin/Img_3.png in/sub in/sub/deeper in/sub/deeper/b.bin \
  in/sub/deeper/b.bin/Img_2.png a.bin a.bin/Img_2.png a.bin_2 a.bin_2/Img_2.png a.bin_2/Img_3.png
expect_same "$(alone "$work/in/a.bin")" "$work/out/Img1/in/a.bin" "a file's folder and a run on it alone"
expect_same "$(alone "$work/in/sub/deeper/b.bin")" "$work/out/Img1/in/sub/deeper/b.bin" "a file below a folder and a run on it alone"
expect_same "$(alone "$work/other/a.bin")" "$work/out/Img1/a.bin" "the second input of its name and a run on it alone"
expect_grep -x "picx: 5 files read, 4 with pictures" "$stderr"
expect_grep -x "picx: 6 PNG and 0 BMP pictures ([0-9]* bytes) in $work/out/Img1" "$stderr"

# Many at once write exactly the same names and bytes.
mkdir "$work/out4"
run_picx "four at once" 0 "$picx" -j 4 "$work/in" "$work/other/a.bin" "$work/in/a.bin" "$work/out4"
expect_same "$work/out/Img1" "$work/out4/Img1" "-j 4 and -j 1"

# Listings: every file, in input order, the same rows at once as one after
# another; JSON names each picture's file.
run_picx "--list -j 1" 0 "$picx" --list -j 1 "$work/in" "$work/other/a.bin"
cp "$stdout" "$work/list1"
run_picx "--list -j 3" 0 "$picx" --list -j 3 "$work/in" "$work/other/a.bin"
expect_same "$work/list1" "$stdout" "the listing at once and one after another"
# (A batch's columns are as wide as the largest file a run reads allows, the
# resource table's columns there before FILE.)
expect_text "$work/list1" "Img_2.png                     2         0x2          62  png   1x1                            $work/in/a.bin
Img_3.png                    66        0x42          63  png   1x1                            $work/in/a.bin
Img_2.png                     4         0x4          62  png   1x1                            $work/in/sub/deeper/b.bin
Img_2.png                     0         0x0          64  png   1x1                            $work/other/a.bin"
mkdir "$work/json-out"
run_picx "--json of several files" 0 "$picx" --json "$work/in" "$work/other/a.bin" "$work/json-out"
[[ $(jq -r '.source' "$stdout" | tr '\n' ' ') == "$work/in/a.bin $work/in/a.bin $work/in/sub/deeper/b.bin $work/other/a.bin " ]] ||
  fail "JSON sources: $(jq -r '.source' "$stdout" | tr '\n' ' ')"

# A file that cannot be read is named, the others go on, and the status says so.
mkdir "$work/out-missing"
run_picx "a missing file among good ones" 1 "$picx" "$work/in/a.bin" "$work/missing.bin" "$work/other/a.bin" "$work/out-missing"
expect_grep -x "picx: cannot read $work/missing.bin: No such file or directory" "$stderr"
expect_grep -x "picx: 2 files read, 2 with pictures, 1 could not be read" "$stderr"
expect_tree "$work/out-missing/Img1" a.bin a.bin/Img_2.png a.bin/Img_3.png a.bin_2 a.bin_2/Img_2.png

# The output folder inside an input folder is never read.
mkdir -p "$work/self/out"
cp "$work/in/a.bin" "$work/self/"
"$picx" "$work/self/a.bin" "$work/self/out" > /dev/null 2>&1
run_picx "the output folder inside the input" 0 "$picx" "$work/self" "$work/self/out"
expect_tree "$work/self/out/Img2" self self/a.bin self/a.bin/Img_2.png self/a.bin/Img_3.png

# Every name that cannot be read is named with its reason and counted, and
# the run ends with 1, however the walk or the run met it; a batch that reads
# no file at all ends with the program's message and leaves no Img<n>.
# bad_case CASE LINE COUNTS INPUT...: LINE (a pattern) on standard error,
# then COUNTS, exit status 1, no folder of pictures for an unread file.
bad_case() {
  local out="$work/bad-$((++bad_runs))" line=$2 counts=$3 case=$1
  shift 3
  mkdir "$out"
  run_picx "$case" 1 "$picx" "$@" "$out"
  expect_grep -x -- "$line" "$stderr"
  expect_grep -x -- "$counts" "$stderr"
  if ! grep -q '^picx: [1-9][0-9]* files\? read' "$stderr"; then expect_tree "$out"; fi
}
bad_runs=0
mkdir -p "$work/bad/locked" "$work/bad/empty" "$work/bad/special" "$work/bad/korean"
cp "$work/in/a.bin" "$work/bad/special/"
mkfifo "$work/bad/special/fifo"
# 1,300 names of characters GBK lacks: the mapped codes hold 1,222 of them.
for ((c = 0xAC00; c < 0xAC00 + 1300; c++)); do
  printf -v name "$(printf '\\x%02x\\x%02x\\x%02x' $((0xE0 | c >> 12)) $((0x80 | (c >> 6 & 63))) $((0x80 | (c & 63))))"
  : > "$work/bad/korean/$name.bin"
done
bad_case "an empty folder" "picx: 无法读取文件：$work/bad/empty" "picx: 0 files read, 0 with pictures" "$work/bad/empty"
bad_case "only missing names" "picx: cannot read $work/bad/gone2: No such file or directory" \
  "picx: 0 files read, 0 with pictures, 2 could not be read" "$work/bad/gone1" "$work/bad/gone2"
bad_case "a FIFO below a folder" "picx: cannot read $work/bad/special/fifo: it is a FIFO, not a regular file" \
  "picx: 1 file read, 1 with pictures, 1 could not be read" "$work/bad/special"
bad_case "names past the mapped codes" \
  "picx: cannot read $work/bad/korean/[^/]*\.bin: its name cannot be carried: this run's paths hold more than 1222 different characters that the program's code page (GBK) lacks" \
  "picx: 1222 files read, 0 with pictures, 78 could not be read" "$work/bad/korean"
[[ $(grep -c "cannot be carried" "$stderr") == 78 ]] || fail "$(grep -c "cannot be carried" "$stderr") names said, not 78"
# A folder that cannot be listed: as root, the run drops to nobody.
cp "$work/in/a.bin" "$work/bad/locked/"
chmod 000 "$work/bad/locked"
if ((EUID != 0)); then
  bad_case "a folder without permission" "picx: cannot read $work/bad/locked: Permission denied" \
    "picx: 1 file read, 1 with pictures, 1 could not be read" "$work/bad/locked" "$work/in/a.bin"
elif command -v setpriv > /dev/null; then
  chmod a+rx "$work/.." "$work" "$work/bad" "$work/in" "$work/in/a.bin"
  mkdir -m 777 "$work/bad/nobody-out"
  # The build may lie where nobody cannot go (a checkout in a private folder):
  # nobody runs a copy of picx and its runtime.
  mkdir -m 755 "$work/nobody-bin"
  cp "$picx" "$(dirname "$picx")/rtlib.rtm" "$work/nobody-bin/"
  chmod a+rx "$work/nobody-bin/"*
  run_picx "a folder without permission" 1 setpriv --reuid=65534 --regid=65534 --clear-groups "$work/nobody-bin/$(basename "$picx")" "$work/bad/locked" "$work/in/a.bin" "$work/bad/nobody-out"
  expect_grep -x "picx: cannot read $work/bad/locked: Permission denied" "$stderr"
  expect_grep -x "picx: 1 file read, 1 with pictures, 1 could not be read" "$stderr"
fi
chmod 755 "$work/bad/locked"

# The output folder inside an input is skipped, never the input: picx DIR
# DIR reads DIR, picx DIR DIR/sub reads sub, but not the Img<n> picx wrote.
mkdir -p "$work/same/sub"
cp "$work/in/a.bin" "$work/same/"
cp "$work/in/sub/deeper/b.bin" "$work/same/sub/"
run_picx "the output folder is the input" 0 "$picx" "$work/same" "$work/same"
expect_tree "$work/same/Img1" same same/a.bin same/a.bin/Img_2.png same/a.bin/Img_3.png same/sub same/sub/b.bin same/sub/b.bin/Img_2.png
run_picx "the output folder is the input, again" 0 "$picx" "$work/same" "$work/same"
expect_same "$work/same/Img1" "$work/same/Img2" "a second run beside the first's Img1"
mkdir -p "$work/inner/sub"
cp "$work/in/a.bin" "$work/inner/"
cp "$work/in/sub/deeper/b.bin" "$work/inner/sub/"
run_picx "the output folder inside the input" 0 "$picx" "$work/inner" "$work/inner/sub"
expect_tree "$work/inner/sub/Img1" inner inner/a.bin inner/a.bin/Img_2.png inner/a.bin/Img_3.png inner/sub inner/sub/b.bin inner/sub/b.bin/Img_2.png

# A link given by name is what it names, a folder too.
ln -s "$work/in/sub" "$work/sub-link"
mkdir "$work/link-out"
run_picx "a link to a folder given" 0 "$picx" "$work/sub-link" "$work/in/a.bin" "$work/link-out"
expect_tree "$work/link-out/Img1" sub-link sub-link/deeper sub-link/deeper/b.bin sub-link/deeper/b.bin/Img_2.png a.bin a.bin/Img_2.png a.bin/Img_3.png

# Problem lines name their file, at once as one after another.
cut_at=$("$picx" --json "$fixture" | jq -r 'select(.name == "Icon_2_0407.ico") | .offset + 24')
mkdir "$work/damaged"
head -c "$cut_at" "$fixture" > "$work/damaged/cut.dll"
cp "$work/in/a.bin" "$work/damaged/"
run_picx "problem lines, -j 1" 0 "$picx" --list -j 1 "$work/damaged" "$work/in/a.bin"
expect_grep "^picx: $work/damaged/cut.dll: icon group 2, language 0407: .*; skipped\(; .*\)\{0,1\}\$" "$stderr"
cp "$stderr" "$work/problems1"
run_picx "problem lines, -j 3" 0 "$picx" --list -j 3 "$work/damaged" "$work/in/a.bin"
expect_same "$work/problems1" "$stderr" "standard error at once and one after another"

# Many small files go to the workers in groups, several to a message: what
# they write, list and say is still what one after another gives, in order.
mkdir -p "$work/groups/a" "$work/groups/b"
for i in $(seq 100 399); do
  folder=$work/groups/a
  ((i % 2)) && folder=$work/groups/b
  case $((i % 3)) in
    0) png_picture "g$i" ;;
    1) { printf 'MZ'; png_picture "g$i"; printf 'yy'; png_picture "h$i"; } ;;
    2) printf 'no picture %d' "$i" ;;
  esac > "$folder/$i.bin"
done
head -c "$cut_at" "$fixture" > "$work/groups/a/250cut.dll"
mkdir "$work/groups-1" "$work/groups-4"
run_picx "many files, -j 1" 0 "$picx" -j 1 "$work/groups" "$work/groups-1"
expect_grep -x "picx: 301 files read, 201 with pictures" "$stderr"
run_picx "many files, -j 4" 0 "$picx" -j 4 "$work/groups" "$work/groups-4"
expect_grep -x "picx: 301 files read, 201 with pictures" "$stderr"
expect_same "$work/groups-1/Img1" "$work/groups-4/Img1" "many files: -j 4 and -j 1"
run_picx "many files listed, -j 1" 0 "$picx" --list -j 1 "$work/groups"
cp "$stdout" "$work/groups-list1"
cp "$stderr" "$work/groups-problems1"
expect_grep "^picx: $work/groups/a/250cut.dll: icon group 2, language 0407: " "$stderr"
[[ $(grep -c "^Img_" "$work/groups-list1") -gt 300 ]] || fail "$(grep -c "^Img_" "$work/groups-list1") rows listed"
for jobs in 2 4; do
  run_picx "many files listed, -j $jobs" 0 "$picx" --list -j "$jobs" "$work/groups"
  expect_same "$work/groups-list1" "$stdout" "the listing of many files, -j $jobs and -j 1"
  expect_same "$work/groups-problems1" "$stderr" "standard error of many files, -j $jobs and -j 1"
done

# Faults brought about by the stand-in: workers that die, none started again,
# names swapped for links after the walk, picx stopped midway.
if [[ -n $faults ]]; then
  # Each die.bin ends its worker after its first picture; new workers take
  # the rest, or, when none can be started (PICX_FAULT_FORKS=2), the parent
  # reads them. Either way the dead files' pictures are counted with their
  # bytes, the files themselves as not read.
  mkdir -p "$work/dying/0" "$work/dying/1"
  cp "$work/in/a.bin" "$work/dying/0/die.bin"
  cp "$work/in/a.bin" "$work/dying/1/die.bin"
  cp "$work/in/a.bin" "$work/dying/x.bin"
  cp "$work/in/sub/deeper/b.bin" "$work/dying/y.bin"
  for forks in "" 2; do
    out="$work/dying-out$forks"
    mkdir "$out"
    run_picx "workers die${forks:+, none starts again}" 1 env LD_PRELOAD="$faults" ${forks:+PICX_FAULT_FORKS=$forks} \
      PICX_FAULT_DIE_IN=die.bin "$picx" -j 2 "$work/dying" "$out"
    expect_grep -x "picx: cannot read $work/dying/0/die.bin: its run ended early (exit status 137)" "$stderr"
    expect_grep -x "picx: 2 files read, 2 with pictures, 2 could not be read" "$stderr"
    expect_tree "$out/Img1" dying dying/0 dying/0/die.bin dying/0/die.bin/Img_2.png dying/1 dying/1/die.bin \
      dying/1/die.bin/Img_2.png dying/x.bin dying/x.bin/Img_2.png dying/x.bin/Img_3.png dying/y.bin dying/y.bin/Img_2.png
    bytes=$(find "$out/Img1" -type f -printf '%s\n' | paste -sd+ | bc)
    expect_grep -x "picx: 5 PNG and 0 BMP pictures ($bytes bytes) in $out/Img1" "$stderr"
  done

  # A worker lost in the middle of a group costs its file only: the files it
  # did before it in the group are told as done (their records were not sent
  # yet), the files after it go to another worker, or back to the one left.
  mkdir -p "$work/dying-groups/150" "$work/dying-groups-ref"
  for i in $(seq 100 299); do png_picture "d$i" > "$work/dying-groups/$i.bin"; done
  cp "$work/in/a.bin" "$work/dying-groups/150/die.bin"
  "$picx" -j 1 "$work/dying-groups" "$work/dying-groups-ref" > /dev/null 2>&1
  rm "$work/dying-groups-ref/Img1/dying-groups/150/die.bin/Img_3.png"  # the picture the worker dies at
  for forks in "" 2; do
    out="$work/dying-groups-out$forks"
    mkdir "$out"
    run_picx "a worker dies inside a group${forks:+, none starts again}" 1 env LD_PRELOAD="$faults" \
      ${forks:+PICX_FAULT_FORKS=$forks} PICX_FAULT_DIE_IN=die.bin "$picx" -j 2 "$work/dying-groups" "$out"
    expect_grep -x "picx: cannot read $work/dying-groups/150/die.bin: its run ended early (exit status 137)" "$stderr"
    expect_grep -x "picx: 200 files read, 200 with pictures, 1 could not be read" "$stderr"
    expect_grep -x "picx: 201 PNG and 0 BMP pictures ([^)]*) in $out/Img1" "$stderr"
    expect_same "$work/dying-groups-ref/Img1" "$out/Img1" "a worker lost inside a group${forks:+, none started again}"
  done

  # Swapped for a link once the walk is done (when a.bin is opened): a file,
  # and a folder on the way to one. Never read through the link.
  mkdir -p "$work/decoy" "$work/swap/sub"
  png_picture 'decoy' > "$work/decoy/z.bin"
  cp "$work/decoy/z.bin" "$work/decoy/b.bin"
  cp "$work/in/a.bin" "$work/swap/a.bin"
  cp "$work/in/a.bin" "$work/swap/z.bin"
  cp "$work/in/a.bin" "$work/swap/sub/b.bin"
  for victim in z.bin sub; do
    rm -rf "$work/swap-out"
    mkdir "$work/swap-out"
    run_picx "$victim swapped for a link after the walk" 1 env LD_PRELOAD="$faults" \
      PICX_FAULT_SWAP="a.bin:$work/swap/$victim:$work/decoy$([[ $victim == sub ]] || echo /z.bin)" "$picx" -j 1 "$work/swap" "$work/swap-out"
    expect_grep -x "picx: cannot read $work/swap/$([[ $victim == sub ]] && echo sub/b.bin || echo z.bin): a link is in its place, and picx follows no link below a folder" "$stderr"
    if grep -rq decoy "$work/swap-out"; then fail "read through the link"; fi
    rm "$work/swap/$victim"
    mv "$work/swap/$victim.moved" "$work/swap/$victim"
  done

  # Stopped midway: the workers end with picx, and no picture appears after.
  mkdir "$work/many" "$work/many-out"
  for i in $(seq 10 49); do { printf 'MZ'; png_start $((256 << 10)); head -c $((256 << 10)) /dev/zero; png_end; } > "$work/many/$i.bin"; done
  test_case="TERM mid-batch"
  rm -f "$work/mark"
  env LD_PRELOAD="$faults" PICX_FAULT_SLOW_WRITES="$work/mark" "$picx" -j 4 "$work/many" "$work/many-out" > /dev/null 2>&1 &
  pid=$!
  wait_for '[[ -e $work/mark ]]' 10 || fail "no picture was being written"
  workers=$(pgrep -P "$pid" || true)
  [[ -n $workers ]] || fail "no worker seen"
  kill -TERM "$pid"
  status=0
  wait "$pid" || status=$?
  [[ $status == 143 ]] || fail "exit status $status, expected 143"
  for w in $workers; do
    if kill -0 "$w" 2> /dev/null; then fail "worker $w still runs"; fi
  done
  before=$(find "$work/many-out" -type f | wc -l)
  sleep 1
  after=$(find "$work/many-out" -type f | wc -l)
  [[ $before == "$after" ]] || fail "$before pictures when picx ended, $after a second later"
fi

# The progress line: on a terminal, once the work takes half a second (the
# writes made slow here), never in a pipe or a file.
if [[ -n $faults ]] && command -v script > /dev/null; then
  test_case="progress on a terminal"
  { png_start $((1 << 20)); head -c $((1 << 20)) /dev/zero; png_end; } > "$work/in/big.bin"
  mkdir "$work/tty-out" "$work/pipe-out"
  script -qec "PICX_FAULT_SLOW_WRITES='$work/mark' LD_PRELOAD='$faults' '$picx' -j 1 '$work/in' '$work/tty-out'" /dev/null > "$work/tty" 2>&1
  expect_grep -a 'picx: [0-9]/4 files, [0-9]/1 MB, [0-9]* pictures' "$work/tty"
  grep -aq $'\r\e\[K' "$work/tty" || fail "the progress line is not cleared at the end"
  test_case="no progress in a pipe"
  PICX_FAULT_SLOW_WRITES="$work/mark2" LD_PRELOAD="$faults" "$picx" -j 1 "$work/in" "$work/pipe-out" 2>&1 | cat > "$work/piped"
  if grep -aq $'\r' "$work/piped"; then fail "progress in a pipe: $(cat -v "$work/piped")"; fi
fi

finish "several inputs: one folder each file, same names apart, every unreadable name said and counted, -j equal to one after another, workers ending with picx, links followed only as given"
