#!/usr/bin/env bash
# Runs every fuzz target of a libFuzzer build for a bounded time each, starting
# from its seed corpus. New inputs go to BUILD/fuzz-corpus/<name> (the seeds in
# the tree stay as they are); an input that breaks a target is kept as
# BUILD/fuzz-findings/<name>/crash-... and fails the run.
# Usage: scripts/fuzz.sh BUILD SECONDS_PER_TARGET
set -uo pipefail
build=$1 seconds=$2
list="$build/fuzz_targets.txt"
[[ -s $list ]] || { echo "fuzz: no fuzz targets listed in $list"; exit 1; }
failed=0
while read -r name target seeds; do
  corpus="$build/fuzz-corpus/$name" findings="$build/fuzz-findings/$name"
  mkdir -p "$corpus" "$findings"
  echo "fuzz: $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$corpus" "$seeds" > "$build/fuzz-$name.log" 2>&1; then
    echo "fuzz: $name FOUND A FAULT: $(ls "$findings")"; tail -n 30 "$build/fuzz-$name.log"; failed=1
  else
    grep -E '^stat::number_of_executed_units' "$build/fuzz-$name.log" | sed "s/^/fuzz: $name: /"
  fi
done < "$list"
exit $failed
