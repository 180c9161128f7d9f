#!/usr/bin/env bash
# The cost of fcomp and GNU diff against the input size: each pair of gen_pairs.py at
# 10,000 to 1,000,000 lines, the fastest of RUNS runs (default 3) of each tool, then a
# fit of time = a * lines^b per pair and tool (least squares on the logarithms; b near
# 1 is linear) and a plot of the times, bench/size_series.svg.
# Usage: [RUNS=n] bench/tools/size_series.sh FCOMP [WORK_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fcomp=$(readlink -f "$1")
work=${2:-/tmp/fcomp-sizes}
runs=${RUNS:-3}
mkdir -p "$work"
out="$work/series.tsv"
printf 'lines\tpair\ttool\tseconds\tlisting_bytes\n' > "$out"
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
for lines in 10000 30000 100000 300000 1000000; do
  dir="$work/$lines"
  mkdir -p "$dir"
  [ -f "$dir/ZERO162.TXT" ] || python3 "$here/gen_pairs.py" "$dir" "$lines" $((lines / 1000 + 1))
  cd "$dir"
  for pair in IDENT CHG MOVE UNREL SLOW ONE16 ZERO16; do
    t=$(best diff "${pair}1.TXT" "${pair}2.TXT")
    printf '%s\t%s\tdiff\t%s\t%s\n' "$lines" "$pair" "$t" "$(wc -c < "$work/out.txt")" >> "$out"
    t=$(best "$fcomp" "${pair}1.TXT" "${pair}2.TXT")
    printf '%s\t%s\tfcomp\t%s\t%s\n' "$lines" "$pair" "$t" "$(wc -c < "$work/out.txt")" >> "$out"
  done
  cd - > /dev/null
done
python3 "$here/plot_series.py" "$out" "$here/../size_series.svg"
