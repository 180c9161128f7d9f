#!/usr/bin/env bash
# Two generated trees of FILES files (1% changed: same size with other bytes, other
# size, a few removed and added), compared by `diff -rq` and by `fcomp /L /R /D`: wall
# time (fastest of RUNS runs of each, taken in turns in the same run), peak memory from
# /usr/bin/time, their ratios, and a check that fcomp names the same differing files
# as diff -rq.
# Usage: [RUNS=n] [FILES=n] bench/tools/trees_against_diff.sh FCOMP_BINARY [WORK_DIR]
# The trees are made under WORK_DIR (default /tmp/fcomp-trees) and kept for later runs
# of the same FILES; WORK_DIR/results.tsv holds the figures.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fcomp=$(readlink -f "$1")
work=${2:-/tmp/fcomp-trees}
runs=${RUNS:-7}
files=${FILES:-50000}
mkdir -p "$work"
if [ ! -f "$work/expected.txt" ] || [ "$(cat "$work/files" 2>/dev/null)" != "$files" ]; then
  python3 "$here/gen_trees.py" "$work" "$files"
  echo "$files" > "$work/files"
fi
cd "$work"

# One run: prints "seconds kilobytes" (wall time from the clock around /usr/bin/time).
once() {
  local start end m
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o time.txt "$@" > out.txt 2>/dev/null < /dev/null || true
  end=$(date +%s.%N)
  m=$(tail -n 1 time.txt)
  awk -v a="$start" -v b="$end" -v m="$m" 'BEGIN{printf "%.3f %s\n", b - a, m}'
}

best_dt="" best_dm="" best_ft="" best_fm=""
for _ in $(seq "$runs"); do
  read -r t m < <(once diff -rq T1 T2)
  if [ -z "$best_dt" ] || awk "BEGIN{exit !($t < $best_dt)}"; then best_dt=$t; best_dm=$m; fi
  read -r t m < <(once "$fcomp" /L /R /D T1 T2)
  if [ -z "$best_ft" ] || awk "BEGIN{exit !($t < $best_ft)}"; then best_ft=$t; best_fm=$m; fi
done

# The differing files each tool names, as paths relative to the trees' roots.
{ diff -rq T1 T2 || true; } | sed -E -e 's#^Files T1/(.*) and T2/.* differ$#\1#' \
  -e 's#^Only in T[12]: #ONLY #' -e 's#^Only in T[12]/(.*): (.*)$#\1/\2#' \
  -e 's#^ONLY ##' | sort > diff_names.txt
{ "$fcomp" /L /R /D /W400 T1 T2 || true; } | awk 'NR > 2 && !/^-+\+-+$/ {
    for (i = 1; i < NF; ++i) if ($i ~ /^[0-9][0-9]:[0-9][0-9]$/) print $(i + 1) }' |
  sort -u > fcomp_names.txt
if cmp -s diff_names.txt fcomp_names.txt; then same=yes; else same=no; fi

printf 'tool\tseconds\tpeak_kb\ttime_ratio\tmemory_ratio\n' > results.tsv
printf 'diff -rq\t%s\t%s\t1\t1\n' "$best_dt" "$best_dm" >> results.tsv
printf 'fcomp /L /R /D\t%s\t%s\t%s\t%s\n' "$best_ft" "$best_fm" \
  "$(awk -v a="$best_ft" -v b="$best_dt" 'BEGIN{printf "%.2f", a / b}')" \
  "$(awk -v a="$best_fm" -v b="$best_dm" 'BEGIN{printf "%.2f", a / b}')" >> results.tsv
cat results.tsv
echo "files $files, fastest of $runs runs; same differing files named: $same" \
  "($(wc -l < diff_names.txt) by diff -rq, $(wc -l < fcomp_names.txt) by fcomp)"
[ "$same" = yes ]
