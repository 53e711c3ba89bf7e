#!/usr/bin/env bash
# Runs every fuzz target of a libFuzzer build for a bounded time each, starting
# from its seed corpus. New inputs go to BUILD/fuzz-corpus/<name> (the seeds in
# the tree stay as they are); an input that breaks a target is kept as
# BUILD/fuzz-findings/<name>/crash-... and fails the run. At the end a table
# gives each target's runs and libFuzzer's last coverage figures: cov (edges
# of the instrumented code reached), ft (features: edges with hit counts,
# comparisons) and the entries of its corpus.
# Usage: scripts/fuzz.sh BUILD SECONDS_PER_TARGET
set -uo pipefail
build=$1 seconds=$2
list="$build/fuzz_targets.txt"
[[ -s $list ]] || { echo "fuzz: no fuzz targets listed in $list"; exit 1; }
failed=0
table=()
while read -r name target seeds; do
  corpus="$build/fuzz-corpus/$name" findings="$build/fuzz-findings/$name" log="$build/fuzz-$name.log"
  mkdir -p "$corpus" "$findings"
  echo "fuzz: $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$corpus" "$seeds" > "$log" 2>&1; then
    echo "fuzz: $name FOUND A FAULT: $(ls "$findings")"; tail -n 30 "$log"; failed=1
  fi
  # The last status line, "#RUNS DONE cov: N ft: N corp: ENTRIES/SIZE ...".
  table+=("$(awk -v name="$name" '
    / cov: / { runs = $1; sub("#", "", runs)
               for (i = 2; i < NF; i++) { if ($i == "cov:") cov = $(i + 1); if ($i == "ft:") ft = $(i + 1)
                                          if ($i == "corp:") { corp = $(i + 1); sub("/.*", "", corp) } } }
    END { printf "%-12s %10s %7s %7s %7s", name, runs, cov, ft, corp }' "$log")")
done < "$list"
printf 'fuzz: %-12s %10s %7s %7s %7s\n' target runs cov ft corpus
printf 'fuzz: %s\n' "${table[@]}"
exit $failed
