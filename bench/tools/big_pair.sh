#!/usr/bin/env bash
# The Linux view on a large pair against GNU diff, and how it scales: the CHG pair of
# gen_pairs.py (1% of the lines changed) at SMALL lines (default 1,000,000) and at
# LARGE lines (default 10,000,000, about 450 MB a file), generated into WORK_DIR (kept
# for later runs, never committed). For each size and tool the fastest of RUNS runs
# (default 3) of `fcomp /L A B > out` and `diff A B > out`: wall time from the clock
# around /usr/bin/time, peak memory (maximum resident set) from it. Prints a table:
# per size the seconds, the peak KiB, the ratios of fcomp to diff, and fcomp's
# nanoseconds and bytes of peak memory per line, then the growth from SMALL to LARGE
# per line (1.00: exactly linear).
# Usage: [RUNS=n] [SMALL=lines] [LARGE=lines] bench/tools/big_pair.sh FCOMP [WORK_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fcomp=$(readlink -f "$1")
work=${2:-/tmp/fcomp-big}
runs=${RUNS:-3}
small=${SMALL:-1000000}
large=${LARGE:-10000000}
mkdir -p "$work"

# Prints "seconds kilobytes" of the fastest of $runs runs; the listing goes to a file.
measure() {
  local best_t="" best_m=""
  for _ in $(seq "$runs"); do
    local start end t m
    start=$(date +%s.%N)
    /usr/bin/time -f "%M" -o "$work/time.txt" "$@" > "$work/out.txt" 2>/dev/null < /dev/null || true
    end=$(date +%s.%N)
    m=$(tail -n 1 "$work/time.txt")
    t=$(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.3f", b - a}')
    if [ -z "$best_t" ] || awk "BEGIN{exit !($t < $best_t)}"; then best_t=$t; best_m=$m; fi
  done
  echo "$best_t $best_m"
}

out="$work/big_pair.tsv"
printf 'lines\tfile_bytes\tdiff_s\tdiff_kb\tfcomp_s\tfcomp_kb\ttime_ratio\tmemory_ratio\tns_per_line\tbytes_per_line\tlisting_bytes\n' > "$out"
for lines in "$small" "$large"; do
  dir="$work/$lines"
  mkdir -p "$dir"
  [ -f "$dir/CHG2.TXT" ] || python3 "$here/gen_pairs.py" "$dir" "$lines" 1 CHG
  read -r dt dm < <(measure diff "$dir/CHG1.TXT" "$dir/CHG2.TXT")
  read -r ft fm < <(measure "$fcomp" /L "$dir/CHG1.TXT" "$dir/CHG2.TXT")
  listed=$(wc -c < "$work/out.txt")
  awk -v n="$lines" -v size="$(stat -c %s "$dir/CHG1.TXT")" -v dt="$dt" -v dm="$dm" \
      -v ft="$ft" -v fm="$fm" -v listed="$listed" \
    'BEGIN{printf "%d\t%d\t%.3f\t%d\t%.3f\t%d\t%.3f\t%.3f\t%.1f\t%.1f\t%d\n",
           n, size, dt, dm, ft, fm, ft/dt, fm/dm, ft*1e9/n, fm*1024/n, listed}' >> "$out"
done
column -t "$out"
awk -F'\t' 'NR==2{t=$9; m=$10} NR==3{printf "per line, %s lines against %s: time %.2f, memory %.2f\n", $1, n, $9/t, $10/m} NR==2{n=$1}' "$out"
