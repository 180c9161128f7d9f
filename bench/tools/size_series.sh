#!/usr/bin/env bash
# The cost of fcomp and GNU diff against the input size: each pair of gen_pairs.py at
# 10,000 to 10,000,000 lines, the fastest of RUNS runs (default 3) of each tool, then a
# fit of time = a * lines^b per pair and tool (least squares on the logarithms; b near
# 1 is linear) and a plot of the times, bench/size_series.svg.
# Texts of more than 1,048,576 lines are compared in the Linux view (fcomp /L): the
# DOS view refuses them. The last column of the series says which view ran.
# SIZES overrides the sizes (e.g. SIZES="10000 100000 1000000" for the short series);
# SKIP_LARGE names pairs left out above 1,048,576 lines (e.g. SKIP_LARGE="ONE16 ZERO16"
# when one tool takes minutes on them there): they show "-" at those sizes and are
# neither generated nor run.
# Usage: [RUNS=n] [SIZES=...] [SKIP_LARGE=...] bench/tools/size_series.sh FCOMP [WORK_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fcomp=$(readlink -f "$1")
work=${2:-/tmp/fcomp-sizes}
runs=${RUNS:-3}
mkdir -p "$work"
out="$work/series.tsv"
printf 'lines\tpair\ttool\tseconds\tlisting_bytes\tview\n' > "$out"
sizes=${SIZES:-10000 30000 100000 300000 1000000 3000000 10000000}
skip_large=${SKIP_LARGE:-}
all_pairs="IDENT CHG MOVE UNREL SLOW ONE16 ZERO16"
best() {  # prints the fastest wall time of $runs runs of the command
  local best=""
  for _ in $(seq "$runs"); do
    local start end t
    start=$(date +%s.%N)
    "$@" > "$work/out.txt" 2>/dev/null < /dev/null || true  # a file, as a listing would go
    end=$(date +%s.%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.4f", b - a}')
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}
for lines in $sizes; do
  dir="$work/$lines"
  mkdir -p "$dir"
  view=dos
  view_option=()
  pairs=$all_pairs
  if [ "$lines" -gt 1048576 ]; then
    view=linux
    view_option=(/L)
    for skipped in $skip_large; do pairs=$(echo " $pairs " | sed "s/ $skipped / /"); done
  fi
  wanted=$(echo $pairs | tr ' ' ',')
  missing=0
  for pair in $pairs; do [ -f "$dir/${pair}2.TXT" ] || missing=1; done
  [ "$missing" = 0 ] || python3 "$here/gen_pairs.py" "$dir" "$lines" $((lines / 1000 + 1)) "$wanted"
  cd "$dir"
  for pair in $all_pairs; do
    if [[ " $pairs " != *" $pair "* ]]; then
      printf '%s\t%s\t%s\t-\t-\t%s\n' "$lines" "$pair" diff "$view" >> "$out"
      printf '%s\t%s\t%s\t-\t-\t%s\n' "$lines" "$pair" fcomp "$view" >> "$out"
      continue
    fi
    t=$(best diff "${pair}1.TXT" "${pair}2.TXT")
    printf '%s\t%s\tdiff\t%s\t%s\t%s\n' "$lines" "$pair" "$t" "$(wc -c < "$work/out.txt")" "$view" >> "$out"
    t=$(best "$fcomp" "${view_option[@]}" "${pair}1.TXT" "${pair}2.TXT")
    printf '%s\t%s\tfcomp\t%s\t%s\t%s\n' "$lines" "$pair" "$t" "$(wc -c < "$work/out.txt")" "$view" >> "$out"
  done
  cd - > /dev/null
done
python3 "$here/plot_series.py" "$out" "$here/../size_series.svg"
