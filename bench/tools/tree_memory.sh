#!/usr/bin/env bash
# Peak memory (/usr/bin/time's maximum resident set, the largest of the runs) and wall time of `fcomp /L /R /D`
# and `fcomp /L /R` on generated trees of several sizes, for one or more builds: shows
# whether memory grows with the trees. Each figure is the fastest of RUNS runs (default
# 3) after one run that brings the trees into the page cache.
# Usage: [SIZES="10000 50000"] [RUNS=n] bench/tools/tree_memory.sh WORK_DIR FCOMP_BINARY...
# WORK_DIR/N gets the trees of gen_trees.py for N files (kept for later runs).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1
shift
sizes=${SIZES:-10000 50000 200000}
runs=${RUNS:-3}
printf 'files\tbuild\toptions\tpeak_kb\tseconds\n'
for n in $sizes; do
  dir="$work/$n"
  if [ ! -f "$dir/expected.txt" ] || [ "$(cat "$dir/files" 2>/dev/null)" != "$n" ]; then
    mkdir -p "$dir"
    python3 "$here/gen_trees.py" "$dir" "$n" > /dev/null
    echo "$n" > "$dir/files"
  fi
  for build in "$@"; do
    for opts in "/L /R /D" "/L /R"; do
      # shellcheck disable=SC2086  # the options are words
      "$build" $opts "$dir/T1" "$dir/T2" > /dev/null 2>&1 < /dev/null || true
      best_kb="" best_s=""
      for _ in $(seq "$runs"); do
        # shellcheck disable=SC2086
        /usr/bin/time -f "%M %e" -o "$dir/time.txt" "$build" $opts "$dir/T1" "$dir/T2" \
          > /dev/null 2>&1 < /dev/null || true
        read -r kb seconds < <(tail -n 1 "$dir/time.txt")
        if [ -z "$best_s" ] || awk "BEGIN{exit !($seconds < $best_s)}"; then best_s=$seconds; fi
        if [ -z "$best_kb" ] || [ "$kb" -gt "$best_kb" ]; then best_kb=$kb; fi
      done
      printf '%s\t%s\t%s\t%s\t%s\n' "$n" "$build" "$opts" "$best_kb" "$best_s"
    done
  done
done
