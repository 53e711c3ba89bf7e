#!/usr/bin/env bash
# The benchmarks share a work folder (PICX_BENCH_WORK) between runs: what one
# run removes must be its own. A second run that swept the folder's output
# while the first one's picx was writing a million pictures left that run
# with fewer pictures than picx had rightly said it wrote.
#
# A run must leave another run's output alone, and a benchmark started while
# another uses the work folder must refuse at once and touch nothing.
# Usage: bench_work_test.sh BUILD_DIR (with picx and picx-sample)
source "$(dirname "$0")/../testlib.sh"
build=$1
bench=$source_root/bench
command -v foremost > /dev/null || skip "no foremost (bench/run.sh needs it)"
command -v flock > /dev/null || skip "no flock"
bench_work=$work/bench
quiet=(REPS=1 SIZES=1 DENSE=0 WINE=0 EMOJI=0 PICTURES=0 MANY=0 MILLION=0 ICONS=0 BIG=0 WINDOWS=0 ALL=0 PHASES=0)

# What another run has made there: its pictures in the output folder an
# earlier benchmark named "out", its own scratch folder, the batches' folder.
others=(out/picx/Img1/Img_1.png out.other/picx/Img1/Img_1.png batch/picx/Img1/Img_1.png)
for f in "${others[@]}"; do
  mkdir -p "$(dirname "$bench_work/$f")"
  echo other > "$bench_work/$f"
done
expect_others() {
  local f
  for f in "${others[@]}"; do
    [[ -f $bench_work/$f ]] || fail "$f, another run's, was removed"
  done
}

test_case="a whole run"
run env "${quiet[@]}" PICX_BUILD="$build" PICX_BENCH_WORK="$bench_work" "$bench/run.sh"
expect_status 0
expect_grep -F "| sample 1 MiB | 1.0 | 12/12 |" "$stdout"
expect_others
[[ -z $(compgen -G "$bench_work/out.??????") ]] || fail "its scratch folder was left: $(compgen -G "$bench_work/out.??????")"

# Another benchmark holds the work folder (as each does while it runs).
(
  exec 8>> "$bench_work/.lock"
  flock -n 8
  touch "$work/held"
  exec sleep 60
) > /dev/null 2>&1 &
holder=$!
on_exit "kill $holder 2> /dev/null || true"
wait_for '[[ -e $work/held ]]' 10 || die "the lock was never taken"
for script in run.sh per_picture.sh batch.sh; do
  test_case="$script while another runs"
  run env "${quiet[@]}" COUNT=10 FOLDER=0 SMALL_FILES=10 PICX_BUILD="$build" PICX_BENCH_WORK="$bench_work" "$bench/$script"
  expect_status 1
  expect_grep -F "bench: another benchmark is using $bench_work" "$stderr"
  expect_others
done
kill "$holder"

finish "a benchmark removes only its own files, and none starts while another uses the work folder"
