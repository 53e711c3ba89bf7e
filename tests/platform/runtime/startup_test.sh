#!/usr/bin/env bash
# Start-up of the whole program through the runtime module: ImageEntry calls
# RegisterImageRoutine (3 and the second empty routine; 4 and one file's
# extraction, ExtractFile), OpenStartWindow
# (0x52010001), RunProgram (0) and EndProgram in this order, and the program
# ends with no heap block left. And the runtime sees exactly the image file's
# bytes: an image cut short is refused for the reason `dump` gives.
set -euo pipefail
tool=$1 image=$2 map=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'no pictures here' > "$work/input.bin"

# A file without pictures is a normal run: exit 0.
start_status=0
RTLIB_TRACE=1 RTLIB_HEAP_CHECK=1 "$tool" run "$image" "$work/input.bin" "$work" 2> "$work/trace" >/dev/null || start_status=$?
if [[ $start_status != 0 ]]; then
  echo "the start-up run gave status $start_status, not 0:"; cat "$work/trace"; exit 1
fi
routine() { printf "0x%x" "$(( 16#$(awk -v name="$1" '$3 == name { sub("^0x", "", $1); print $1 }' "$map") ))"; }
empty2=$(routine EmptyRoutine2)
extract_file=$(routine ExtractFile)

order=$(grep -E '^rtlib: (RegisterImageRoutine|OpenStartWindow|RunProgram|EndProgram)\(' "$work/trace" | sed 's/^rtlib: //')
expected="RegisterImageRoutine(3, code+$empty2)
RegisterImageRoutine(4, code+$extract_file)
OpenStartWindow(0x52010001)
RunProgram(0)
EndProgram(0)"
if [[ "$order" != "$expected" ]]; then
  echo "start-up order differs:"; diff <(echo "$expected") <(echo "$order") || true; cat "$work/trace"; exit 1
fi
grep -qx 'rtlib: 0 heap blocks live at the end of the program' "$work/trace" || { echo "heap blocks left:"; cat "$work/trace"; exit 1; }
head -c 2000 "$image" > "$work/cut.img"
dump_status=0
"$tool" dump "$work/cut.img" > /dev/null 2> "$work/dump" || dump_status=$?
dump_reason=$(sed 's/^picx-image: [^:]*: //' "$work/dump")
if [[ $dump_status != 1 || -z $dump_reason ]]; then
  echo "dump of a cut image gave status $dump_status, not 1, and: $(cat "$work/dump")"; exit 1
fi
run_status=0
"$tool" run "$work/cut.img" "$work/input.bin" "$work" > /dev/null 2> "$work/run" || run_status=$?
if [[ $run_status != 3 || $(cat "$work/run") != "rtlib: the program image cannot be used: $dump_reason" ]]; then
  echo "a cut image: run gave status $run_status and: $(cat "$work/run"); dump: $dump_reason"; exit 1
fi
echo "start-up order and heap, a cut image: ok"
